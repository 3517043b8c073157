// Damaged copies of real maps: every run ends cleanly, with exit status 0 or
// with "ERROR: " and status 1, never with a crash (and, in the sanitizer
// build, never with a sanitizer report, which aborts the run). The table at
// the end also pins which of these each damage leads to, and what comes out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <set>
#include <string>
#include <vector>

#include "img/map.hpp"
#include "support/command.hpp"
#include "support/img_builder.hpp"
#include "support/osm_reader.hpp"
#include "vector/walk/map_walker.hpp"

namespace {

void expectCleanRun(const std::string& path, const std::string& what)
{
    CommandResult r = runVextrel({"--input", path, "--inspect", "--all-levels", "--contours"});
    if (r.status == 0) return;
    EXPECT_EQ(r.status, 1) << what << "\n" << r.err;
    size_t last = r.err.rfind("ERROR: ");
    EXPECT_TRUE(last != std::string::npos && r.err.find('\n', last) == r.err.size() - 1) << what << "\n" << r.err;
}

TEST(DamagedInput, TruncatedMapsFailCleanly)
{
    TempDir dir;
    for (const char* map : {"features.img", "four-tiles.img"}) {
        std::string bytes = readFile(testMap(map));
        const size_t size = bytes.size();
        for (size_t cut : {size_t(0), size_t(100), size_t(2047), size_t(2048), size_t(0x600 + 512), size_t(4096),
                           size / 4, size / 3, size / 2, 2 * size / 3, size - 512, size - 1}) {
            writeFile(dir / "cut.img", bytes.substr(0, cut));
            expectCleanRun(dir / "cut.img", std::string(map) + " cut at " + std::to_string(cut));
        }
    }
}

// What a run does with the file, in process (a spawn per damaged copy would
// take minutes): read the directory and headers, then walk every map.
void readAndWalk(const std::string& path)
{
    MapSet set;
    set.open(path);
    set.parse();
    vector_export::Options options;
    options.allLevels = options.contours = true;
    vector_export::Stats stats;
    const vector_export::Curation curation;
    for (const Map& map : set.maps) vector_export::processMap(map, nullptr, stats, options, curation, nullptr);
}

TEST(DamagedInput, FlippedBytesFailCleanlyOrConvert)
{
    TempDir dir;
    std::ostringstream quiet;
    std::streambuf* err = std::cerr.rdbuf(quiet.rdbuf());
    size_t failures = 0, runs = 0;
    for (const char* map : {"features.img", "four-tiles.img"}) {
        const std::string bytes = readFile(testMap(map));
        writeFile(dir / "flip.img", bytes);
        std::fstream file(dir / "flip.img", std::ios::in | std::ios::out | std::ios::binary);
        auto patch = [&](size_t at, char value) {
            file.seekp(std::streamoff(at));
            file.put(value);
            file.flush();
        };
        // Every 5th byte, inverted and with its high bit set, so that every
        // header, table and record area of these small files is hit.
        for (size_t at = 0; at < bytes.size(); at += 5) {
            for (char value : {char(~bytes[at]), char(bytes[at] | 0x80)}) {
                patch(at, value);
                ++runs;
                try {
                    readAndWalk(dir / "flip.img");
                } catch (const std::runtime_error&) {
                    ++failures;
                }
            }
            patch(at, bytes[at]);
        }
    }
    std::cerr.rdbuf(err);
    EXPECT_GT(failures, 0u);
    EXPECT_LT(failures, runs);
}

// ---- The damaged-file table --------------------------------------------
//
// Each case damages one structure the way a download, a card or a hostile
// compiler could, runs a whole conversion and states what the run does with
// it: it fails (exit status 1, a final "ERROR: " line, no OSM file), it skips
// the damaged map with a warning and goes on with the others, or it converts
// what it can (exit status 0 and a well-formed OSM file holding what the
// case names). The whole standard error is pinned, so a run that hides a
// failure, or drops what it could still read, fails its case. A hang is
// killed by runVextrel and fails the case too.

using imgtest::Bytes;
using imgtest::entryOf;
using imgtest::ImgBuilder;
using imgtest::MapContent;
using imgtest::subfileAt;
using imgtest::TreSubdivision;

std::string asText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

void put32(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char(value >> (8 * i));
}

void put16(std::string& bytes, size_t at, uint16_t value)
{
    bytes[at] = char(value);
    bytes[at + 1] = char(value >> 8);
}

// The u32 at `at` of a real image.
uint32_t get32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | uint8_t(bytes[at + size_t(i)]);
    return value;
}

// A real map with one change.
std::function<std::string()> realMap(const char* name, std::function<void(std::string&)> change)
{
    return [=] {
        std::string bytes = readFile(testMap(name));
        change(bytes);
        return bytes;
    };
}

// A classic point with a label field (bit 22: POI properties record).
Bytes pointWithLabel(uint32_t field)
{
    return {0x2A, uint8_t(field), uint8_t(field >> 8), uint8_t((field >> 16) | 0x80), 0, 0, 0, 0, 0};
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// types.img with byte `offset` of its first TYP polygon record, which holds
// `was` there, set to `value`. That record is the quarry's (0x0d, solid by
// day and by night): its label block starts at byte 7, 0x25 (18 bytes
// follow), then "04 Quarry 00 01 Carrière 00".
std::function<std::string()> typesPolygon(size_t offset, uint8_t was, uint8_t value)
{
    return realMap("types.img", [=](std::string& b) {
        const size_t typ = subfileAt(b, "TYP");
        const size_t at = typ + get32(b, typ + 0x27) + offset;
        if (uint8_t(b[at]) != was) throw std::runtime_error("types.img: the quarry's TYP record has moved");
        b[at] = char(value);
    });
}

// A hand-made map 33000001 with points at `offsets` into its RGN data and
// the label "Ok" at offset 1; `patch` changes the finished image.
std::function<std::string()> handMade(std::vector<uint32_t> offsets, Bytes rgn,
                                      std::function<void(MapContent&)> change = {},
                                      std::function<void(std::string&)> patch = {})
{
    return [=] {
        MapContent map;
        map.lbl = imgtest::LblContent{};
        imgtest::addLabel(map.lbl->labels, "Ok");
        map.rgn.classic = rgn;
        map.tre.levels = {imgtest::TreLevel{0, 24, uint16_t(offsets.size())}};
        for (uint32_t offset : offsets) map.tre.subdivisions.push_back(TreSubdivision{offset, 0x10, 0, 0, 100, 100, {}});
        if (change) change(map);
        ImgBuilder img;
        img.addMap("33000001", map);
        std::string bytes = asText(img.image());
        if (patch) patch(bytes);
        return bytes;
    };
}

// What the table's runs print around the map lines.
const std::string hand = "Maps=1 TYP icons=0 jobs=1\n  map 33000001 finest=24 extended-route-bpc=24 \n";
const std::string rila = "Maps=1 TYP icons=0 jobs=1\n  map 30000001 finest=24 extended-route-bpc=24 24:0KiB \n";
const std::string turns = "Maps=1 TYP icons=0 jobs=1\n  map 80000002 finest=24 extended-route-bpc=24 \n";
const std::string turnsDamaged = turns + "Warning: map 80000002: damaged routing data, 1 part(s) skipped\n";
const std::string sofia = "Maps=1 TYP icons=0 jobs=1\n  map 12510001 finest=24 extended-route-bpc=24 \n";
const std::string typMap = "  map 50000001 finest=24 extended-route-bpc=24 24:0KiB \n";
const std::string typesRun = "Maps=1 TYP icons=4 jobs=1\n  map 90000001 finest=24 extended-route-bpc=24 24:0KiB \n";
const std::string noMaps =
    "ERROR: No readable unlocked TRE/RGN maps found. May be unsupported NT variant, locked, or malformed IMG.\n";
std::string tile(int n) { return "  map 4100000" + std::to_string(n) + " finest=24 extended-route-bpc=24 24:0KiB \n"; }
std::string finished(int maps, int lines, int areas, int pois, int types, int parseStops = 0)
{
    return "Finished " + std::to_string(maps) + " maps; lines=" + std::to_string(lines) +
           " areas=" + std::to_string(areas) + " rawPOIs=" + std::to_string(pois) +
           " uniquePOItypes=" + std::to_string(types) + " parseStops=" + std::to_string(parseStops) +
           " extendedOutsideBounds=0\n";
}
const std::string wrote = "Wrote out.osm\n";

const std::vector<std::string> tableArgs = {"--input", "damaged.img", "--output", "out.osm", "--all-levels",
                                            "--contours"};

// The OSM file of the undamaged test map, converted like the table's cases
// (with the `extra` options).
std::string cleanConversion(const std::string& map, const std::vector<std::string>& extra = {})
{
    static std::map<std::vector<std::string>, std::string> done;
    std::vector<std::string> args = tableArgs;
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<std::string> key = args;
    key.push_back(map);
    auto known = done.find(key);
    if (known != done.end()) return known->second;
    TempDir dir;
    writeFile(dir / "damaged.img", readFile(testMap(map)));
    CommandResult r = runVextrel(args, dir.path());
    if (r.status != 0) throw std::runtime_error(map + " does not convert: " + r.err);
    return done[key] = readFile(dir / "out.osm");
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The text without any tag of `key`.
std::string withoutTag(std::string text, const std::string& key)
{
    const std::string open = "<tag k=\"" + key + "\" v=\"";
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at))
        text.erase(at, text.find("/>", at) + 2 - at);
    return text;
}

// The names of the tagged nodes (POIs) in file order, "" for none.
std::vector<std::string> poiNames(const OsmData& osm)
{
    std::vector<std::string> names;
    for (const OsmNode& node : osm.nodes)
        if (!node.tags.empty()) names.push_back(tagValue(node.tags, "name"));
    return names;
}

using OutputCheck = std::function<void(const std::string& osm)>;

// The output is byte for byte the one of the undamaged map.
OutputCheck sameAsClean(const std::string& map)
{
    return [=](const std::string& osm) { EXPECT_EQ(osm, cleanConversion(map)); };
}

// The POIs of a hand-made map, all at 0, 0 and of type 0x2a00.
OutputCheck handMadePois(std::vector<std::string> names)
{
    return [=](const std::string& osm) {
        OsmData data = parseOsm(osm);
        EXPECT_EQ(poiNames(data), names);
        EXPECT_TRUE(data.ways.empty());
        for (const OsmNode& node : data.nodes) EXPECT_EQ(tagValue(node.tags, "garmin:type"), "0x2a00");
    };
}

// The routing data of routing-turns.img, in the image: NOD1, its one table
// (which its first node names) and the table's first restriction record.
struct TurnsTable {
    size_t nod, nod1, table, restrictions;
};

// Position in the image of byte `offset` of the first subfile of `type`,
// through its block list.
size_t subfileByte(const std::string& image, const std::string& type, size_t offset)
{
    const size_t blockSize = size_t(1) << (uint8_t(image[0x61]) + uint8_t(image[0x62]));
    const size_t entry = entryOf(image, type) + 0x20 + 2 * (offset / blockSize);
    return (uint8_t(image[entry]) | uint8_t(image[entry + 1]) << 8) * blockSize + offset % blockSize;
}

TurnsTable turnsTable(const std::string& image)
{
    auto byte = [&](size_t offset) { return uint8_t(image[subfileByte(image, "NOD", offset)]); };
    auto word = [&](size_t offset) { return uint32_t(byte(offset) | byte(offset + 1) << 8 | byte(offset + 2) << 16 | byte(offset + 3) << 24); };
    const size_t nod1 = word(0x15);
    const size_t table = nod1 + ((size_t(byte(nod1)) + 1) << 6);
    // Flags, centre, Table A and B counts, the tables, a 1-byte Table C length.
    const size_t restrictions = table + 9 + 5 * byte(table + 7) + 3 * byte(table + 8) + 1;
    return {0, nod1, table, restrictions};
}

// routing-turns.img with the bytes at NOD offsets changed by `change`, which
// gets the table and a writer of one byte.
std::function<std::string()> turnsMap(std::function<void(const TurnsTable&, const std::function<void(size_t, uint8_t)>&)> change)
{
    return realMap("routing-turns.img", [change](std::string& b) {
        change(turnsTable(b), [&](size_t offset, uint8_t value) { b[subfileByte(b, "NOD", offset)] = char(value); });
    });
}

// The routed conversion of routing-turns.img with `count` of its relations
// left (the first record's, from the way "V0.0", among them or not): every
// road keeps its routing tags, and Bollard Lane is split at its bollard
// (on the finest level) only when the restrictions through it are left.
OutputCheck routedTurns(size_t count, bool first, bool bollard)
{
    return [=](const std::string& osm) {
        OsmData data = parseOsm(osm);
        const OsmData plain = parseOsm(cleanConversion("routing-turns.img"));
        EXPECT_EQ(data.relations.size(), count);
        EXPECT_EQ(data.ways.size(), plain.ways.size() + (bollard ? 1 : 0));
        EXPECT_EQ(waysNamed(data, "Bollard Lane").size(), waysNamed(plain, "Bollard Lane").size() + (bollard ? 1 : 0));
        for (const OsmWay& way : data.ways) {
            if (!tagValue(way.tags, "highway").empty()) {
                EXPECT_NE(tagValue(way.tags, "garmin:road_class"), "");
            }
        }
        bool found = false;
        for (const OsmRelation& relation : data.relations)
            for (const OsmWay& way : data.ways)
                if (way.id == relation.members.front().ref && tagValue(way.tags, "name") == "V0.0") found = true;
        EXPECT_EQ(found, first);
    };
}

// The maps whose features the OSM file holds, by their "garmin:mapset".
OutputCheck mapsets(std::set<std::string> expected)
{
    return [=](const std::string& osm) {
        std::set<std::string> found;
        const std::string key = "k=\"garmin:mapset\" v=\"";
        for (size_t at = osm.find(key); at != std::string::npos; at = osm.find(key, at + 1)) {
            const size_t begin = at + key.size();
            found.insert(osm.substr(begin, osm.find('"', begin) - begin));
        }
        EXPECT_EQ(found, expected);
    };
}

struct DamageCase {
    const char* what;
    std::function<std::string()> bytes;
    // The whole standard error, which states the outcome: the run fails
    // (status 1, a final "ERROR: " line, no OSM file), skips a map ("Warning:
    // skip map", the other maps deciding the rest) or converts (status 0, a
    // well-formed OSM file).
    std::string err;
    OutputCheck output = {};    // what the OSM file holds, when the run writes one
    std::vector<std::string> extra = {};
};

TEST(DamagedInput, TableOfDamagesEndsCleanly)
{
    const Bytes point = pointWithLabel(1);
    // A classic road whose last longitude delta continues (value 2^(n-1))
    // into bits that leave no room for its latitude.
    const Bytes shortRoad = {0x06, 0, 0, 0, 0, 0, 0, 0, 2, 0x11, 0x20, 0x22};
    const std::string typFinished = finished(1, 14, 9, 13, 10) + wrote;
    const std::string typesFinished = finished(1, 8, 13, 9, 5) + wrote;
    const std::string turnsFinished = finished(1, 86, 4, 1, 1) + wrote;
    const DamageCase cases[] = {
        // Container: block lists and sizes. A subfile that the directory
        // cannot give whole leaves its map out without a word.
        {"RGN block past the end of the file",
         realMap("features.img", [](std::string& b) { put16(b, entryOf(b, "RGN") + 0x20, 0xFFFE); }),
         "Warning: skip map 30000001: lost RGN (0 of 636 bytes before the end of the file)\n" + noMaps},
        {"TRE block list ends past the file",
         realMap("features.img", [](std::string& b) { put16(b, entryOf(b, "TRE") + 0x22, 0x7FFF); }),
         "Warning: skip map 30000001: lost TRE (512 of 824 bytes before the end of the file)\n" + noMaps},
        {"subfile size far beyond its blocks",
         realMap("features.img", [](std::string& b) { put32(b, entryOf(b, "RGN") + 0x0C, 0x7FFFFFFF); }),
         "Warning: skip map 30000001: lost RGN (1024 of 2147483647 bytes in the directory)\n" + noMaps},
        // The file ends 100 bytes into the third tile's RGN (block 26 of
        // 512 bytes): its TRE and LBL, the fourth tile and the sort table
        // lie beyond. Each name that loses a subfile says so once.
        {"a container cut short",
         realMap("four-tiles.img", [](std::string& b) { b.resize(26 * 512 + 100); }),
         "Warning: skip map 41000003: lost LBL (0 of 434 bytes before the end of the file), TRE (0 of 768 bytes "
         "before the end of the file)\n"
         "Warning: 00006324: lost SRT (0 of 912 bytes before the end of the file)\n"
         "Warning: skip map 41000004: lost LBL (0 of 424 bytes before the end of the file), RGN (0 of 288 bytes "
         "before the end of the file), TRE (0 of 768 bytes before the end of the file)\n"
         "Maps=2 TYP icons=0 jobs=1\n" +
             tile(1) + tile(2) + finished(2, 7, 10, 4, 4) + wrote,
         mapsets({"41000001", "41000002"})},
        // The real five-tile map (tests/data/realmaps, SOURCES.md) cut
        // within the first tile's NET: that tile converts without NET and
        // NOD, the other four, the address index and the sort table lie past
        // the end.
        {"a real container cut short",
         [] { return readFile(::realMap("city-utf8-2019.img")).substr(0, 151519); },
         "Warning: map 63240001: lost NET (48640 of 94114 bytes before the end of the file), NOD (0 of 193977 "
         "bytes before the end of the file)\n"
         "Warning: 00005607: lost MDR (0 of 22103 bytes before the end of the file), SRT (0 of 102485 bytes before "
         "the end of the file)\n"
         "Warning: skip map 63240002: lost LBL (0 of 17447 bytes before the end of the file), NET (0 of 118694 "
         "bytes before the end of the file), NOD (0 of 255022 bytes before the end of the file), RGN (0 of 97969 "
         "bytes before the end of the file), TRE (0 of 1019 bytes before the end of the file)\n"
         "Warning: skip map 63240003: lost LBL (0 of 15118 bytes before the end of the file), NET (0 of 105424 "
         "bytes before the end of the file), NOD (0 of 223386 bytes before the end of the file), RGN (0 of 93908 "
         "bytes before the end of the file), TRE (0 of 940 bytes before the end of the file)\n"
         "Warning: skip map 63240004: lost LBL (0 of 11244 bytes before the end of the file), NET (0 of 87323 "
         "bytes before the end of the file), NOD (0 of 190285 bytes before the end of the file), RGN (0 of 72995 "
         "bytes before the end of the file), TRE (0 of 769 bytes before the end of the file)\n"
         "Warning: skip map 63240005: lost LBL (0 of 19383 bytes before the end of the file), NET (0 of 112740 "
         "bytes before the end of the file), NOD (0 of 238360 bytes before the end of the file), RGN (0 of 94444 "
         "bytes before the end of the file), TRE (0 of 957 bytes before the end of the file)\n"
         "Warning: MAKEGMAP: lost MPS (0 of 475 bytes before the end of the file)\n"
         "Maps=1 TYP icons=0 jobs=1\n  map 63240001 finest=22 extended-route-bpc=22 \n" +
             finished(1, 4145, 139, 234, 14) + wrote,
         mapsets({"63240001"})},
        // 512 zero bytes over the first tile's RGN header from its data
        // offset on: read from there every subdivision decoded garbage (249
        // POI types of 14). Its data is read from the header's end instead;
        // the extended lines and points, whose offsets are zero too, and the
        // first subdivisions, zeroed, are lost.
        {"RGN header zeroed from its data offset on",
         realMap("mid.img",
                 [](std::string& b) { b.replace(subfileAt(b, "RGN", "60000001") + 0x0C, 512, 512, '\0'); }),
         "Warning: map 60000001: RGN header damaged: data offset 0 inside its 125-byte header, read from its end; "
         "extended lines, points lost (their offsets lie inside the header)\n"
         "Maps=2 TYP icons=0 jobs=1\n  map 60000001 finest=24 extended-route-bpc=24 \n"
         "  map 60000002 finest=24 extended-route-bpc=24 24:8KiB \n" +
             finished(2, 743, 158, 2351, 14, 2) + wrote,
         mapsets({"60000001", "60000002"})},
        // 4 KiB of the directory, from the second tile's TRE entry on, swapped
        // with data: eight entries unreadable before the sort table's.
        {"a directory damaged",
         realMap("four-tiles.img", [](std::string& b) {
             const std::string directory = b.substr(0x1000, 0x1000);
             b.replace(0x1000, 0x1000, b.substr(0x3000, 0x1000));
             b.replace(0x3000, 0x1000, directory);
         }),
         "Warning: directory damaged: 8 entries unreadable; the subfiles they list are lost\n"
         "Warning: skip map 41000002: no TRE\n"
         "Maps=1 TYP icons=0 jobs=1\n" +
             tile(1) + finished(1, 4, 5, 2, 2) + wrote,
         mapsets({"41000001"})},
        // The file ends where NET begins: the map converts as one without
        // routing data, and --routing says what it cannot write.
        {"NET and NOD cut off",
         realMap("routing-turns.img", [](std::string& b) { b.resize(subfileAt(b, "NET")); }),
         "Warning: map 80000002: lost NET (0 of 952 bytes before the end of the file), NOD (0 of 2048 bytes before "
         "the end of the file)\n" +
             turns +
             "Warning: map 80000002: routing data unreadable (NET, NOD lost): no road class, no turn restriction\n" +
             turnsFinished,
         [](const std::string& osm) {
             // Without NET the roads have no names either.
             const OsmData data = parseOsm(osm);
             EXPECT_EQ(data.relations.size(), 0u);
             EXPECT_EQ(data.ways.size(), parseOsm(cleanConversion("routing-turns.img")).ways.size());
             for (const OsmWay& way : data.ways) {
                 EXPECT_EQ(tagValue(way.tags, "garmin:road_class"), "");
                 EXPECT_EQ(tagValue(way.tags, "name"), "");
             }
         },
         {"--routing"}},
        // An LBL without its signature counts as none: every feature stays,
        // without names; the reserve area, which has nothing but its name
        // and type, is dropped like any such area.
        {"LBL blocks are the RGN blocks",
         realMap("features.img", [](std::string& b) {
             b.replace(entryOf(b, "LBL") + 0x20, 480, b.substr(entryOf(b, "RGN") + 0x20, 480));
         }),
         rila + finished(1, 15, 9, 13, 10) + wrote,
         [](const std::string& osm) {
             OsmData data = parseOsm(osm);
             EXPECT_EQ(poiNames(data), std::vector<std::string>(13, ""));
             std::vector<std::string> types, clean;
             for (const OsmWay& way : data.ways) {
                 EXPECT_EQ(tagValue(way.tags, "name"), "");
                 types.push_back(tagValue(way.tags, "garmin:type"));
             }
             for (const OsmWay& way : parseOsm(cleanConversion("features.img")).ways)
                 if (tagValue(way.tags, "garmin:type") != "0x10f04") clean.push_back(tagValue(way.tags, "garmin:type"));
             EXPECT_EQ(types, clean);
         }},
        // The name reaches the output with each bad byte replaced.
        {"map name bytes that are not UTF-8",
         realMap("features.img", [](std::string& b) {
             for (size_t at = 0x600; at + 512 <= b.size() && b[at] == 1; at += 512)
                 b.replace(at + 1, 4, "\xCD\xCF\xCF\xD0");
         }),
         "Maps=1 TYP icons=0 jobs=1\n  map \xCD\xCF\xCF\xD0" "0001 finest=24 extended-route-bpc=24 24:0KiB \n" +
             finished(1, 15, 9, 13, 10) + wrote,
         [](const std::string& osm) {
             const std::string replaced = "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "0001";
             EXPECT_EQ(osm, replaceAll(cleanConversion("features.img"), "v=\"30000001\"", "v=\"" + replaced + "\""));
         }},
        {"directory end past the file",
         realMap("four-tiles.img", [](std::string& b) { put32(b, 0x40C, 0xFFFFFFFF); }),
         "Maps=4 TYP icons=0 jobs=1\n" + tile(1) + tile(2) + tile(3) + tile(4) + finished(4, 15, 19, 8, 8) + wrote,
         sameAsClean("four-tiles.img")},
        // Map headers: one map of four, or the only one, cannot be decoded.
        {"subdivision table of one map of four cut short",
         realMap("four-tiles.img", [](std::string& b) { put32(b, subfileAt(b, "TRE", "41000002") + 0x2D, 14); }),
         "Warning: skip map 41000002: short TRE subdivision table\nMaps=3 TYP icons=0 jobs=1\n" + tile(1) + tile(3) +
             tile(4) + finished(3, 12, 14, 6, 6) + wrote,
         [](const std::string& osm) {
             OsmData data = parseOsm(osm);
             EXPECT_EQ(poiNames(data), (std::vector<std::string>{"Alpha Church", "Alpha Inn", "Charlie Hotel",
                                                                 "Charlie Pharmacy", "Delta Post", "Delta Museum"}));
             for (const char* road : {"Alpha Road", "Charlie Street", "Delta Road"})
                 EXPECT_NE(wayNamed(data, road), nullptr) << road;
             EXPECT_EQ(wayNamed(data, "Bravo Road"), nullptr);
         }},
        {"level table of the only map past its subfile",
         realMap("features.img", [](std::string& b) { put32(b, subfileAt(b, "TRE") + 0x25, 0x7FFFFFFF); }),
         "Warning: skip map 30000001: unexpected TRE level/subdivision size\n" + noMaps},
        // TRE: subdivision ranges. A range ends where the next one starts.
        {"three subdivisions over the same bytes", handMade({0, 0, 0}, join({point, point})),
         hand + finished(1, 0, 0, 2, 1) + wrote, handMadePois({"Ok", "Ok"})},
        {"subdivision ranges descending", handMade({9, 0}, join({point, point})),
         hand + finished(1, 0, 0, 2, 1) + wrote, handMadePois({"Ok", "Ok"})},
        // The first range runs 16 MiB, past the 8 MiB a subdivision may
        // hold, so the walk passes over it and its one point is not read,
        // without a warning or a count. A range of up to 8 MiB past the data
        // fails the run instead (next case).
        {"subdivision range past the RGN data", handMade({0, 0xFFFFFF}, point),
         hand + finished(1, 0, 0, 0, 0) + wrote, handMadePois({})},
        {"RGN data length past the subfile",
         handMade({0}, point, {}, [](std::string& b) { put32(b, subfileAt(b, "RGN") + 0x19, 0x1000); }),
         hand + "ERROR: Invalid Garmin section read\n"},
        {"short geometry bitstream in a classic road",
         handMade({0}, shortRoad, [](MapContent& m) { m.tre.subdivisions[0].flags = 0x40; }),
         hand + "ERROR: short Garmin geometry bitstream\n"},
        // The extended ranges wrap into the RGN header and the classic
        // point: the areas' 16 bytes stop the decoder, the point stays.
        {"extended table offsets past the end",
         handMade({0}, point,
                  [](MapContent& m) {
                      m.tre.extended = true;
                      m.tre.subdivisions[0].ext = {0xFFFFFFF0u, 0x7FFFFFFFu, 0xFFFFFFFFu};
                  }),
         hand + finished(1, 0, 0, 1, 1, 1) + wrote, handMadePois({"Ok"})},
        // LBL and NET: offsets past the end. A label field beyond the data
        // gives no name; a damaged area fails the run at its first read.
        {"label offsets past the end",
         handMade({0}, join({pointWithLabel(0x3FFFFF), pointWithLabel(0x400000 | 0x3FFFFF), pointWithLabel(0x3FFFFE)})),
         hand + finished(1, 0, 0, 3, 1) + wrote, handMadePois({"", "", ""})},
        {"label area past the subfile",
         realMap("features.img", [](std::string& b) { put32(b, subfileAt(b, "LBL") + 0x19, 0xFFFFFFF0u); }),
         rila + "ERROR: Invalid Garmin section read\n"},
        {"label area starting past the subfile",
         realMap("features.img", [](std::string& b) { put32(b, subfileAt(b, "LBL") + 0x15, 0xFFFFFF00u); }),
         rila + "ERROR: Invalid Garmin section read\n"},
        {"POI properties past the subfile",
         realMap("cp1251.img", [](std::string& b) {
             put32(b, subfileAt(b, "LBL") + 0x57, 0x7FFFFFF0u);
             put32(b, subfileAt(b, "LBL") + 0x5B, 0x7FFFFFF0u);
         }),
         sofia + "ERROR: Invalid Garmin section read\n"},
        {"NET area past the subfile",
         realMap("features.img", [](std::string& b) {
             put32(b, subfileAt(b, "NET") + 0x15, 0xFFFFFF00u);
             put32(b, subfileAt(b, "NET") + 0x19, 0xFFFFFFFFu);
         }),
         rila + "ERROR: Invalid Garmin section read\n"},
        // TYP: section offsets past the end. A section that cannot be read
        // gives no styles; the map itself converts unchanged.
        {"TYP point data past the end",
         realMap("typ.img", [](std::string& b) { put32(b, subfileAt(b, "TYP") + 0x17, 0xFFFFFF00u); }),
         "Maps=1 TYP icons=0 jobs=1\nExported 0 TYP icons to icons\n" + typMap + typFinished,
         sameAsClean("typ.img"), {"--icons-dir", "icons"}},
        {"TYP point index past the end",
         realMap("typ.img", [](std::string& b) {
             put32(b, subfileAt(b, "TYP") + 0x33, 0x7FFFFFFFu);
             put32(b, subfileAt(b, "TYP") + 0x37 + 2, 0xFFFFu);
         }),
         "Maps=1 TYP icons=0 jobs=1\nExported 0 TYP icons to icons\n" + typMap + typFinished,
         sameAsClean("typ.img"), {"--icons-dir", "icons"}},
        {"TYP line data and index past the end",
         realMap("typ.img", [](std::string& b) {
             put32(b, subfileAt(b, "TYP") + 0x1F, 0xFFFFFFF0u);
             put32(b, subfileAt(b, "TYP") + 0x3D, 0xFFFFFFF0u);
         }),
         "Maps=1 TYP icons=4 jobs=1\n" + typMap + typFinished,
         [](const std::string& osm) { EXPECT_EQ(osm, withoutTag(cleanConversion("typ.img"), "colour")); }},
        // The reader never uses the length, only the offset.
        {"TYP point data length wraps past 32 bits",
         realMap("typ.img", [](std::string& b) { put32(b, subfileAt(b, "TYP") + 0x1B, 0xFFFFFFFFu); }),
         "Maps=1 TYP icons=4 jobs=1\nExported 4 TYP icons to icons\n" + typMap + typFinished,
         sameAsClean("typ.img"), {"--icons-dir", "icons"}},
        // TYP labels: a damaged label block loses its labels, which nothing
        // the conversion prints or writes uses; the run goes on as for the
        // clean map.
        {"TYP label block longer than its record", typesPolygon(7, 0x25, 0xFF), typesRun + typesFinished,
         sameAsClean("types.img")},
        {"TYP label without its terminator", typesPolygon(25, 0x00, 'x'), typesRun + typesFinished,
         sameAsClean("types.img")},
        {"TYP label with a byte its code page does not define", typesPolygon(9, 'Q', 0x81),
         typesRun + typesFinished, sameAsClean("types.img")},
        {"TYP code page unknown",
         realMap("types.img", [](std::string& b) { put16(b, subfileAt(b, "TYP") + 0x15, 0xFFFF); }),
         typesRun + typesFinished, sameAsClean("types.img")},
        // NOD, with --routing: what cannot be read gives no routing data,
        // with one warning for the map; the rest converts as without it.
        // Without its one table, the map converts as without the flag.
        {"NOD1 area past the NOD subfile",
         turnsMap([](const TurnsTable&, const auto& set) { set(0x1C, 0xFF); }),
         turnsDamaged + turnsFinished, sameAsClean("routing-turns.img"), {"--routing"}},
        {"first node's table past NOD1",
         turnsMap([](const TurnsTable& t, const auto& set) { set(t.nod1, 0xFF); }),
         turnsDamaged + turnsFinished, sameAsClean("routing-turns.img"), {"--routing"}},
        {"Table C length field widened past NOD1",
         turnsMap([](const TurnsTable& t, const auto& set) { set(t.table, 0x03); }),
         turnsDamaged + turnsFinished, sameAsClean("routing-turns.img"), {"--routing"}},
        // One record left out.
        {"restriction node pointer before NOD1",
         turnsMap([](const TurnsTable& t, const auto& set) { set(t.restrictions + 4, 0xFF); }),
         turnsDamaged + turnsFinished, routedTurns(20, false, true), {"--routing"}},
        {"restriction node pointer past Table B",
         turnsMap([](const TurnsTable& t, const auto& set) { set(t.restrictions + 4, 0x00); }),
         turnsDamaged + turnsFinished, routedTurns(20, false, true), {"--routing"}},
        {"restriction road index past Table A",
         turnsMap([](const TurnsTable& t, const auto& set) { set(t.restrictions + 9, 0xFE); }),
         turnsDamaged + turnsFinished, routedTurns(20, false, true), {"--routing"}},
        // Table C ends at its first record that cannot be read: the roads
        // keep their tags, the records before it stay.
        {"Table C length cuts its second record",
         turnsMap([](const TurnsTable& t, const auto& set) { set(t.restrictions - 1, 16); }),
         turnsDamaged + turnsFinished, routedTurns(1, true, false), {"--routing"}},
        {"restriction record of another layout",
         turnsMap([](const TurnsTable& t, const auto& set) { set(t.restrictions, 0x07); }),
         turnsDamaged + turnsFinished, routedTurns(0, false, false), {"--routing"}},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The pinned standard error decides the status: a run ends either
        // with "Wrote" or with "ERROR: ".
        const std::vector<std::string> lines = splitLines(c.err);
        const bool failing = !lines.empty() && lines.back().rfind("ERROR: ", 0) == 0;
        ASSERT_EQ(failing, !c.output) << "a run that writes a file states what the file holds";

        TempDir dir;
        writeFile(dir / "damaged.img", c.bytes());
        std::vector<std::string> args = tableArgs;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        CommandResult r = runVextrel(args, dir.path());
        EXPECT_EQ(r.err, c.err);
        if (failing) {
            EXPECT_EQ(r.status, 1);
            EXPECT_FALSE(fileExists(dir / "out.osm"));
            continue;
        }
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(std::system(("osmium fileinfo -e " + dir / "out.osm" + " > /dev/null 2>&1").c_str()), 0);
        c.output(readFile(dir / "out.osm"));
    }
}

} // namespace
