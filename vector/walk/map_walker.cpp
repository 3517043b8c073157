/*
 * Walks the subdivisions of one map and turns their records into stored points, lines and areas,
 * with counts and manifest rows on the way. processMap chooses the levels to read and fills a
 * Walk, the state that the decoders share; it must set the walk's current subdivision before
 * handing over any bytes. Classic data is first cut into sections: points are read here, while
 * shapes go to decodeShapes. Extended data goes to extendedPoints or decodeShapes. Points of both
 * forms end in emitPoi, which fixes the name, counts, tags and stores. Turn restrictions follow
 * the last subdivision, and endMap comes after them.
 */
#include "vector/walk/map_walker.hpp"

#include <cmath>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "img/bytes.hpp"
#include "img/poi_properties.hpp"
#include "vector/common/e7.hpp"
#include "vector/common/interrupt.hpp"
#include "vector/curation/csv.hpp"
#include "vector/curation/name_fixes.hpp"
#include "vector/curation/poi_overrides.hpp"
#include "vector/stage/store.hpp"
#include "vector/tags/names.hpp"
#include "vector/tags/poi_tags.hpp"
#include "vector/walk/extended_points.hpp"
#include "vector/walk/geometry.hpp"
#include "vector/walk/turn_restrictions.hpp"

namespace vector_export {

namespace {

// The longest run of bytes read at once, 8 MiB; a longer or empty extended section is skipped, as
// is longer classic data.
constexpr uint32_t maxRange = 0x800000;
constexpr int commitInterval = 60;

} // namespace

// Points on the edge of the box count as inside, and without a box nothing is outside.
bool outsideBox(const Options& options, double lon, double lat)
{
    return options.hasBbox &&
           (lon < options.west || lon > options.east || lat < options.south || lat > options.north);
}

// Reads two signed 16-bit offsets, longitude first, so four bytes must be readable at `field`.
// Each is shifted left by the subdivision's shift and added to its centre: an offset of -3 with
// shift 2 lies 12 units below the centre.
Position pointAt(const Subdivision& sub, const uint8_t* field)
{
    int32_t x = wrapAdd(sub.lonCenter, wrapShl(s16(field), sub.shift));
    int32_t y = wrapAdd(sub.latCenter, wrapShl(s16(field + 2), sub.shift));
    return {unitsToDegrees(x), unitsToDegrees(y)};
}

// Bit 0x400000 says which table the low 22 bits point into: 0x400123 is looked up with
// poiLabel(0x123), 0x000123 with label(0x123). Bit 0x800000 is the subtype flag of classic points
// and is masked off here.
std::string pointName(const Map& map, uint32_t field)
{
    return field & 0x400000 ? map.poiLabel(field & 0x3FFFFF) : map.label(field & 0x3FFFFF);
}

// Tests the same bit as pointName. A field that holds a plain label offset gives none, and emitPoi
// then adds no address or phone tags.
std::optional<uint32_t> pointProperties(uint32_t field)
{
    if (!(field & 0x400000)) return std::nullopt;
    return field & 0x3FFFFF;
}

namespace {

void classicPoints(Walk& walk, const std::vector<uint8_t>& data, size_t at, size_t end)
{
    // The difference is unsigned, so `at` must never pass `end`; the length test before each
    // advance keeps that true for nine-byte records too.
    while (end - at >= 8) {
        const uint8_t* record = data.data() + at;
        uint32_t field = u24(record + 1);
        bool hasSubtype = field & 0x800000;
        size_t length = hasSubtype ? 9 : 8;
        if (end - at < length) break;
        // Advancing before the box test lets `continue` move on to the next record.
        at += length;
        // The first byte is the high half of the code and the subtype the low half: 0x66 with
        // subtype 0x16 gives 0x6616, without one 0x6600.
        int type = record[0] * 256 + (hasSubtype ? record[8] : 0);
        Position p = pointAt(*walk.subdivision, record + 4);
        if (outsideBox(walk.options, p.lon, p.lat)) continue;
        emitPoi(walk, type, p.lon, p.lat, pointName(walk.map, field), false, pointProperties(field));
    }
}

// The classic data of a subdivision holds up to four sections (points,
// indexed points, polylines, polygons) behind a table of their starts.
struct Section {
    uint8_t kind;
    size_t start, end;
};

// The table holds a 16-bit start for each present section but the first, which begins right behind
// the table. With flags 0x50, points and polylines are present: the table takes 2 bytes, points
// run from 2 to the start it holds, and polylines from there to the end of the data.
std::vector<Section> classicSections(const Subdivision& sub, const std::vector<uint8_t>& data)
{
    static const uint8_t kinds[4] = {0x10, 0x20, 0x40, 0x80};
    uint8_t present[4];
    size_t n = 0;
    for (uint8_t kind : kinds)
        if (sub.flags & kind) present[n++] = kind;
    if (n == 0 || data.size() < 2 * (n - 1)) return {};
    size_t starts[4];
    starts[0] = 2 * (n - 1);
    for (size_t i = 1; i < n; ++i) {
        starts[i] = u16(data.data() + 2 * (i - 1));
        // One start that runs backwards or past the data voids the whole table, so callers can
        // rely on start <= end <= data.size().
        if (starts[i] < starts[i - 1] || starts[i] > data.size()) return {};
    }
    if (starts[0] > data.size()) return {};
    std::vector<Section> sections;
    for (size_t i = 0; i < n; ++i)
        sections.push_back(Section{present[i], starts[i], i + 1 < n ? starts[i + 1] : data.size()});
    return sections;
}

void classicData(Walk& walk, const std::vector<uint8_t>& data)
{
    for (const Section& section : classicSections(*walk.subdivision, data)) {
        switch (section.kind) {
        case 0x10:
        case 0x20: classicPoints(walk, data, section.start, section.end); break;
        case 0x40: decodeShapes(walk, data, section.start, section.end, true, false); break;
        case 0x80: decodeShapes(walk, data, section.start, section.end, false, false); break;
        }
    }
}

// The names of the indexed points of a subdivision, in record order; none
// when its data cannot be read.
std::vector<std::string> indexedPointNames(const Map& map, const View& rgn, const Subdivision& sub)
{
    std::vector<std::string> names;
    if (sub.rgnStart > sub.rgnEnd || sub.rgnEnd - sub.rgnStart > maxRange) return names;
    std::vector<uint8_t> data;
    try {
        data = rgn.get(sub.rgnStart, sub.rgnEnd - sub.rgnStart);
    } catch (const std::runtime_error&) {
        // A failed read costs only these names; cityNames then keeps the name in the city record
        // itself.
        return names;
    }
    for (const Section& section : classicSections(sub, data)) {
        if (section.kind != 0x20) continue;
        for (size_t at = section.start; section.end - at >= 8;) {
            const uint32_t field = u24(&data[at + 1]);
            const size_t length = field & 0x800000 ? 9 : 8;
            if (section.end - at < length) break;
            // Empty names are kept as well, because cityNames picks a name by its position in this
            // list.
            names.push_back(pointName(map, field));
            at += length;
        }
    }
    return names;
}

// The names of the map's cities: those of its LBL city table, by label or
// by the indexed point that names the city.
std::vector<std::string> cityNames(const Map& map, const View& rgn)
{
    std::vector<std::string> names;
    // Names already read, by subdivision number, so that several cities in one subdivision cost a
    // single read.
    std::map<uint16_t, std::vector<std::string>> points;
    for (const CityRecord& city : cityRecords(map)) {
        std::string name = city.name;
        // Subdivision and point numbers count from 1, and subdivision 0 means none: subdivision 3,
        // point 2 is the second name of map.subdivisions[2]. A number out of range leaves the
        // record's own name in place.
        if (city.subdivision != 0 && city.subdivision <= map.subdivisions.size()) {
            auto found = points.find(city.subdivision);
            if (found == points.end())
                found = points.emplace(city.subdivision,
                                       indexedPointNames(map, rgn, map.subdivisions[city.subdivision - 1]))
                            .first;
            if (city.point >= 1 && city.point <= found->second.size()) name = found->second[city.point - 1];
        }
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}

// Writes a line to standard error in one write, which first clears a
// progress line drawn on a terminal.
void printLine(const Options& options, const std::string& line)
{
    std::cerr << (options.progress ? "\r\x1b[K" + line : line);
}

void commit(Store* store)
{
    if (store) store->commit();
}

} // namespace

void processMap(const Map& map, Store* store, Stats& stats, const Options& options, const Curation& curation,
                std::ostream* manifest)
{
    int finest = -1;
    for (const Level& level : map.levels) finest = std::max(finest, int(level.bits));
    std::map<int, uint64_t> routeBytes;
    for (const Subdivision& sub : map.subdivisions) routeBytes[sub.bits] += sub.extLength[extLines];
    // Extended data is read from the level with the most bytes of extended lines, which need not
    // be the finest. With 5000 bytes at 20 bits, 9000 at 22 and none at 24, classic data comes
    // from 24 and extended data from 22. A tie goes to the lower bit count, as the map is in
    // ascending order and the test is strict; with no such bytes the finest level stays.
    int routeBits = finest;
    uint64_t best = 0;
    for (const auto& [bits, bytes] : routeBytes)
        if (bytes > best) best = bytes, routeBits = bits;

    std::ostringstream line;
    line << "  map " << map.name << " finest=" << finest << " extended-route-bpc=" << routeBits << " ";
    for (const auto& [bits, bytes] : routeBytes)
        if (bytes != 0) line << bits << ":" << bytes / 1024 << "KiB ";
    line << "\n";
    printLine(options, line.str());

    // The map must have an RGN section, since the result is dereferenced untested.
    const View& rgn = *map.section("RGN");
    Walk walk{map, store, stats, options, curation, manifest};
    // decodeShapes compares road labels with these names only under the details option. Both sides
    // must be tidied alike, or a city's label would stay among a road's other names.
    if (options.details) {
        for (const std::string& city : cityNames(map, rgn))
            walk.cities.insert(options.tidyNames ? tidyName(city) : city);
    }
    // Declared outside the condition because walk.network points into it until the loop ends.
    std::optional<RoadNetwork> network;
    if (options.routing && store) {
        network = readRoadNetwork(map, finest);
        if (network->tables.damaged != 0) {
            printLine(options, "Warning: map " + map.name + ": damaged routing data, " +
                                   std::to_string(network->tables.damaged) + " part(s) skipped\n");
        }
        walk.network = &*network;
        // The container reader has said what it lost; this says what that
        // costs the routing.
        std::string lost;
        for (const std::string& type : map.lost)
            if (type == "NET" || type == "NOD") lost += (lost.empty() ? "" : ", ") + type;
        if (!lost.empty())
            printLine(options, "Warning: map " + map.name + ": routing data unreadable (" + lost +
                                   " lost): no road class, no turn restriction\n");
    }
    for (size_t i = 0; i < map.subdivisions.size(); ++i) {
        checkInterrupt();
        const Subdivision& sub = map.subdivisions[i];
        walk.subdivision = &sub;
        if (store) store->origin.bits = sub.bits;
        // Tests the subdivision's bounds only. Points are tested again one by one, but
        // decodeShapes makes no such test, so a shape that crosses the box is passed on whole.
        if (options.hasBbox && (sub.west > options.east || sub.east < options.west || sub.south > options.north ||
                                sub.north < options.south))
            continue;
        bool classic = false, extended = false;
        if (options.allLevels) {
            classic = extended = true;
        } else if (sub.bits == finest) {
            classic = true;
            extended = routeBits == finest;
        } else if (sub.bits == routeBits) {
            extended = true;
        } else {
            continue;
        }
        if (classic && sub.rgnStart <= sub.rgnEnd && sub.rgnEnd - sub.rgnStart <= maxRange)
            classicData(walk, rgn.get(sub.rgnStart, sub.rgnEnd - sub.rgnStart));
        if (extended) {
            for (int kind : {extAreas, extLines, extPoints}) {
                uint32_t length = sub.extLength[kind];
                if (length < 1 || length > maxRange) continue;
                std::vector<uint8_t> data = rgn.get(sub.extStart[kind], length);
                if (kind == extPoints) extendedPoints(walk, data);
                else decodeShapes(walk, data, 0, data.size(), kind == extLines, true);
            }
        }
        // Skipped subdivisions do not get here, so more than commitInterval of them may pass
        // between two commits.
        if (i % commitInterval == 0) commit(store);
    }
    // Runs after the loop, when storeRoad has been given the roads this walk keeps. A network is
    // read only when there is a store, so `store` is not null here.
    if (network) storeRestrictions(*store, *network);
    if (store) store->endMap();
    // Nobody looks this map's labels up again; on containers of thousands of
    // tiles the caches of converted maps would otherwise add up.
    map.releaseCaches();
}

namespace {

// The name of a POI after the name fixes and --tidy-names. A fix is looked
// up by the map's name, and when tidying by the tidied one too, which the
// manifest of such a run shows.
std::string poiName(const Walk& walk, int type, double lon, double lat, const std::string& name)
{
    // The lookup takes latitude before longitude, the reverse of this function's own order.
    std::string fixed = resolveNameFix(walk.map.name, type, lat, lon, name);
    if (!walk.options.tidyNames) return fixed;
    // An unchanged name means that the raw spelling found no fix that alters it, so the tidied
    // spelling is tried.
    if (fixed == name) fixed = resolveNameFix(walk.map.name, type, lat, lon, tidyName(name));
    return tidyName(fixed);
}

} // namespace

// Counting, sampling and the manifest row come before the tags are tested, so a POI that the
// configuration drops still shows up in the reports.
void emitPoi(Walk& walk, int type, double lon, double lat, const std::string& name, bool extended,
             std::optional<uint32_t> properties)
{
    const std::string& mapName = walk.map.name;
    std::string fixed = poiName(walk, type, lon, lat, name);
    ++walk.stats.rawPOIs;
    PoiTypeInfo& info = walk.stats.poiTypes[type];
    ++info.count;
    if (!fixed.empty()) ++info.named;
    if (!walk.options.suggestRules.empty()) countNameWords(info, fixed);
    addSample(info, Sample{mapName, fixed, lat, lon}, walk.options.poiExamples);
    std::optional<Tags> tags = configuredPoi(walk.curation, type, fixed);
    if (walk.manifest) {
        std::ostream& out = *walk.manifest;
        out << csvQuote(mapName) << ',' << csvQuote(extended ? "extended" : "classic") << ',' << csvQuote(code(type))
            << ',' << formatE7(roundE7(lat)) << ',' << formatE7(roundE7(lon)) << ',' << csvQuote(fixed) << '\n';
    }
    if (!tags) return;
    const bool inRange = std::isfinite(lon) && std::isfinite(lat) && std::fabs(lon) <= 180 && std::fabs(lat) <= 90;
    // Adds 0 or 1. It stands before the store test, so a run without a store counts the same
    // points as written.
    info.written += inRange;
    if (!walk.store) return;
    // Details go in before "garmin:mapset" because the order of the tags is the order of the
    // output.
    if (walk.options.details && properties) addDetailTags(*tags, poiDetails(walk.map, *properties));
    if (!mapName.empty()) tags->emplace_back("garmin:mapset", mapName);
    if (inRange) walk.store->poi(lon, lat, makeTags(*tags));
}

} // namespace vector_export
