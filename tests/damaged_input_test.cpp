// Damaged copies of real maps: every run ends cleanly, with exit status 0 or
// with "ERROR: " and status 1, never with a crash (and, in the sanitizer
// build, never with a sanitizer report, which aborts the run).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "img/map.hpp"
#include "support/command.hpp"
#include "support/img_builder.hpp"
#include "vector/map_walker.hpp"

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
    for (const Map& map : set.maps) vector_export::processMap(map, nullptr, stats, options, nullptr);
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
// compiler could, and runs a whole conversion: it either succeeds with an OSM
// file an XML parser takes, or fails with one final "ERROR: " line and no
// OSM file. A hang is killed by runVextrel and fails the case.

using imgtest::Bytes;
using imgtest::ImgBuilder;
using imgtest::MapContent;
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

// Position of the first directory entry of a subfile type in a real image.
size_t entryOf(const std::string& image, const std::string& type)
{
    for (size_t at = 0x600; at + 512 <= image.size(); at += 512)
        if (image[at] == 1 && image.compare(at + 9, 3, type) == 0) return at;
    throw std::runtime_error("no " + type + " entry");
}

// Position of a subfile's first byte in a real image.
size_t subfileAt(const std::string& image, const std::string& type)
{
    size_t blockSize = size_t(1) << (uint8_t(image[0x61]) + uint8_t(image[0x62]));
    size_t entry = entryOf(image, type);
    return (uint8_t(image[entry + 0x20]) | uint8_t(image[entry + 0x21]) << 8) * blockSize;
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

// A hand-made map with points at `offsets` into its RGN data.
std::function<std::string()> handMade(std::vector<uint32_t> offsets, Bytes rgn,
                                      std::function<void(MapContent&)> change = {})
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
        return asText(img.image());
    };
}

struct DamageCase {
    const char* what;
    std::function<std::string()> bytes;
    std::vector<std::string> extra = {};
};

TEST(DamagedInput, TableOfDamagesEndsCleanly)
{
    const Bytes point = pointWithLabel(1);
    const DamageCase cases[] = {
        // Container: block lists and sizes.
        {"RGN block past the end of the file",
         realMap("features.img", [](std::string& b) { put16(b, entryOf(b, "RGN") + 0x20, 0xFFFE); })},
        {"TRE block list ends past the file",
         realMap("features.img", [](std::string& b) { put16(b, entryOf(b, "TRE") + 0x22, 0x7FFF); })},
        {"LBL blocks are the RGN blocks",
         realMap("features.img", [](std::string& b) {
             b.replace(entryOf(b, "LBL") + 0x20, 480, b.substr(entryOf(b, "RGN") + 0x20, 480));
         })},
        {"subfile size far beyond its blocks",
         realMap("features.img", [](std::string& b) { put32(b, entryOf(b, "RGN") + 0x0C, 0x7FFFFFFF); })},
        {"map name bytes that are not UTF-8",
         realMap("features.img", [](std::string& b) {
             for (size_t at = 0x600; at + 512 <= b.size() && b[at] == 1; at += 512) b.replace(at + 1, 4, "\xCD\xCF\xCF\xD0");
         })},
        {"directory end past the file", realMap("four-tiles.img", [](std::string& b) { put32(b, 0x40C, 0xFFFFFFFF); })},
        // TRE: subdivision ranges.
        {"three subdivisions over the same bytes", handMade({0, 0, 0}, join({point, point}))},
        {"subdivision ranges descending", handMade({9, 0}, join({point, point}))},
        {"subdivision range past the RGN data", handMade({0, 0xFFFFFF}, point)},
        {"RGN data length past the subfile",
         handMade({0}, point, [](MapContent& m) { m.rgn.classic.resize(9); }),
         {}},
        {"extended table offsets past the end",
         handMade({0}, point, [](MapContent& m) {
             m.tre.extended = true;
             m.tre.subdivisions[0].ext = {0xFFFFFFF0u, 0x7FFFFFFFu, 0xFFFFFFFFu};
         })},
        // LBL and NET: offsets past the end.
        {"label offsets past the end",
         handMade({0}, join({pointWithLabel(0x3FFFFF), pointWithLabel(0x400000 | 0x3FFFFF), pointWithLabel(0x3FFFFE)}))},
        {"label area past the subfile",
         realMap("features.img", [](std::string& b) { put32(b, subfileAt(b, "LBL") + 0x19, 0xFFFFFFF0u); })},
        {"label area starting past the subfile",
         realMap("features.img", [](std::string& b) { put32(b, subfileAt(b, "LBL") + 0x15, 0xFFFFFF00u); })},
        {"POI properties past the subfile",
         realMap("cp1251.img", [](std::string& b) {
             put32(b, subfileAt(b, "LBL") + 0x57, 0x7FFFFFF0u);
             put32(b, subfileAt(b, "LBL") + 0x5B, 0x7FFFFFF0u);
         })},
        {"NET area past the subfile",
         realMap("features.img", [](std::string& b) {
             put32(b, subfileAt(b, "NET") + 0x15, 0xFFFFFF00u);
             put32(b, subfileAt(b, "NET") + 0x19, 0xFFFFFFFFu);
         })},
        // TYP: section offsets past the end.
        {"TYP point data past the end",
         realMap("typ.img", [](std::string& b) { put32(b, subfileAt(b, "TYP") + 0x17, 0xFFFFFF00u); }),
         {"--icons-dir", "icons"}},
        {"TYP point index past the end",
         realMap("typ.img", [](std::string& b) {
             put32(b, subfileAt(b, "TYP") + 0x33, 0x7FFFFFFFu);
             put32(b, subfileAt(b, "TYP") + 0x37 + 2, 0xFFFFu);
         }),
         {"--icons-dir", "icons"}},
        {"TYP line data and index past the end",
         realMap("typ.img", [](std::string& b) {
             put32(b, subfileAt(b, "TYP") + 0x1F, 0xFFFFFFF0u);
             put32(b, subfileAt(b, "TYP") + 0x3D, 0xFFFFFFF0u);
         })},
        {"TYP point data length wraps past 32 bits",
         realMap("typ.img", [](std::string& b) { put32(b, subfileAt(b, "TYP") + 0x1B, 0xFFFFFFFFu); }),
         {"--icons-dir", "icons"}},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeFile(dir / "damaged.img", c.bytes());
        std::vector<std::string> args = {"--input", "damaged.img", "--output", "out.osm", "--all-levels", "--contours"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        CommandResult r = runVextrel(args, dir.path());
        if (r.status == 0) {
            EXPECT_EQ(std::system(("osmium fileinfo -e " + dir / "out.osm" + " > /dev/null 2>&1").c_str()), 0);
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.err;
        size_t last = r.err.rfind("ERROR: ");
        EXPECT_TRUE(last != std::string::npos && r.err.find('\n', last) == r.err.size() - 1) << r.err;
        EXPECT_FALSE(fileExists(dir / "out.osm")) << r.err;
    }
}

} // namespace
