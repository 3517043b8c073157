// --rebuild on the area maps mkgmap compiled: areas it cut along subdivision
// and tile borders, and rings it ran out to their holes and back, come back
// as the input's shapes, valid, as closed ways or multipolygons; areas that
// only touch at a corner, or differ in their tags, stay apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/command.hpp"
#include "support/map_units.hpp"
#include "support/osm_reader.hpp"
#include "vector/rebuild/dissolve.hpp"

namespace {

using Tags = std::vector<std::pair<std::string, std::string>>;

// An area of an OSM file: a tagged closed way, or a multipolygon relation
// with its member ways joined into rings.
struct Area {
    std::string name;
    Tags tags;  // a relation's without its "type"
    std::vector<Path> outers, inners;
    std::vector<std::vector<int64_t>> outerRefs, innerRefs;  // the rings as node ids
};

// Joins member ways that follow each other into closed rings; a ring that
// does not close is kept as it is, for the comparison to fail on.
void joinRings(const OsmData& osm, const std::vector<const OsmWay*>& ways, std::vector<Path>& rings,
               std::vector<std::vector<int64_t>>& refs)
{
    std::vector<int64_t> ring;
    for (const OsmWay* way : ways) {
        if (ring.empty()) {
            ring = way->refs;
        } else {
            ring.insert(ring.end(), way->refs.begin() + 1, way->refs.end());
        }
        if (ring.size() > 1 && ring.front() == ring.back()) {
            refs.push_back(ring);
            ring.clear();
        }
    }
    if (!ring.empty()) refs.push_back(ring);
    for (const std::vector<int64_t>& r : refs) {
        Path p;
        for (int64_t id : r) p.push_back(position(osm.node(id)));
        rings.push_back(p);
    }
}

std::vector<Area> areasOf(const OsmData& osm)
{
    std::map<int64_t, const OsmWay*> byId;
    for (const OsmWay& way : osm.ways) byId[way.id] = &way;
    std::vector<Area> out;
    for (const OsmWay& way : osm.ways) {
        if (way.tags.empty() || way.refs.size() < 4 || way.refs.front() != way.refs.back()) continue;
        Area area{tagValue(way.tags, "name"), way.tags, {path(osm, way)}, {}, {way.refs}, {}};
        out.push_back(area);
    }
    for (const OsmRelation& relation : osm.relations) {
        if (tagValue(relation.tags, "type") != "multipolygon") continue;
        Area area;
        area.name = tagValue(relation.tags, "name");
        for (const auto& tag : relation.tags)
            if (tag.first != "type") area.tags.push_back(tag);
        std::vector<const OsmWay*> outer, inner;
        for (const OsmMember& member : relation.members)
            (member.role == "inner" ? inner : outer).push_back(byId.at(member.ref));
        joinRings(osm, outer, area.outers, area.outerRefs);
        joinRings(osm, inner, area.inners, area.innerRefs);
        out.push_back(area);
    }
    return out;
}

std::vector<const Area*> named(const std::vector<Area>& areas, const std::string& name)
{
    std::vector<const Area*> out;
    for (const Area& area : areas)
        if (area.name == name) out.push_back(&area);
    return out;
}

// Whether every ring of `in` has its own ring in `out`.
bool sameRings(const std::vector<Path>& out, const std::vector<Path>& in)
{
    if (out.size() != in.size()) return false;
    std::vector<bool> used(out.size(), false);
    for (const Path& ring : in) {
        bool found = false;
        for (size_t k = 0; k < out.size() && !found; ++k)
            if (!used[k] && outlines(out[k], ring, 24)) used[k] = found = true;
        if (!found) return false;
    }
    return true;
}

bool sameShape(const Area& out, const Area& in)
{
    return sameRings(out.outers, in.outers) && sameRings(out.inners, in.inners);
}

// GEOS's verdict on an area of one outer ring, empty when it is valid.
std::string invalidity(const OsmData& osm, const Area& area)
{
    auto ring = [&](const std::vector<int64_t>& refs) {
        vector_export::Ring out;
        for (int64_t id : refs) {
            const OsmNode& node = osm.node(id);
            out.push_back({int32_t(std::llround(node.lon * 1e7)), int32_t(std::llround(node.lat * 1e7))});
        }
        return out;
    };
    if (area.outerRefs.size() != 1) return "not one outer ring";
    vector_export::RebuiltPolygon polygon{ring(area.outerRefs[0]), {}};
    for (const std::vector<int64_t>& inner : area.innerRefs) polygon.inners.push_back(ring(inner));
    return vector_export::invalidityReason({polygon});
}

struct AreaMap {
    std::string map;
    std::string input;  // every tile's file holds every area that reaches into the tile, whole
    std::string rebuilt;  // the "Rebuilt:" line of standard error
    std::string repaired;  // the line after it, if any, before the "Wrote" line
    std::vector<std::string> multipolygons;  // the names of the areas written as relations
};

TEST(RebuildAreasEndToEnd, AreasComeBackAsTheInputShapes)
{
    const std::vector<AreaMap> cases{
        {"areas.img", "areas.osm",
         "Rebuilt: nodes 2556 -> 2544, lines 0 -> 0, areas 36 -> 10 (3 multipolygons, 0 empty left out)",
         "Repaired: 2 made valid, 1 split at pinch points, 0 duplicates left out, 0 empty left out",
         {"Two Pond Park", "Island Lake", "Round Wood"}},
        {"area-tiles.img", "area-tile1.osm",
         // The tiles' way nodes, each tile on its own: a position on a tile
         // border counts once for each tile that holds it.
         "Rebuilt: nodes 49 -> 41, lines 0 -> 0, areas 5 -> 2 (1 multipolygons, 0 empty left out)", "",
         {"Border Lake"}},
    };
    for (const AreaMap& c : cases) {
        SCOPED_TRACE(c.map);
        const std::vector<Area> in = areasOf(parseOsm(readFile(testMap(c.input))));
        Converted plain = convert(c.map);
        ASSERT_EQ(plain.result.status, 0) << plain.result.err;
        Converted rebuilt = convert(c.map, {"--rebuild"});
        ASSERT_EQ(rebuilt.result.status, 0) << rebuilt.result.err;
        const std::vector<std::string> err = splitLines(rebuilt.result.err);
        ASSERT_GE(err.size(), 3u);
        if (c.repaired.empty()) {
            EXPECT_EQ(err[err.size() - 2], c.rebuilt);
        } else {
            EXPECT_EQ(err[err.size() - 3], c.rebuilt);
            EXPECT_EQ(err[err.size() - 2], c.repaired);
        }

        const std::vector<Area> out = areasOf(rebuilt.osm);
        EXPECT_EQ(out.size(), in.size());
        std::vector<std::string> relations;
        for (const OsmRelation& relation : rebuilt.osm.relations) {
            ASSERT_FALSE(relation.tags.empty());
            EXPECT_EQ(relation.tags.front(), (std::pair<std::string, std::string>{"type", "multipolygon"}));
            relations.push_back(tagValue(relation.tags, "name"));
        }
        EXPECT_EQ(relations, c.multipolygons);
        // Round Wood's 2,400 points come as member ways that the OSM API
        // would take.
        for (const OsmWay& way : rebuilt.osm.ways) EXPECT_LE(way.refs.size(), 2000u);
        for (const Area& area : in) {
            SCOPED_TRACE(area.name);
            const std::vector<const Area*> candidates = named(out, area.name);
            EXPECT_EQ(candidates.size(), named(in, area.name).size());
            ASSERT_FALSE(candidates.empty());
            EXPECT_TRUE(std::any_of(candidates.begin(), candidates.end(),
                                    [&](const Area* o) { return sameShape(*o, area); }));
            // The tags of the pieces the plain run writes.
            ASSERT_NE(wayNamed(plain.osm, area.name), nullptr);
            EXPECT_EQ(candidates.front()->tags, wayNamed(plain.osm, area.name)->tags);
            for (const Area* o : candidates) EXPECT_EQ(invalidity(rebuilt.osm, *o), "");
        }

        // osmium builds a polygon of every area and stops on the first
        // geometry it finds broken.
        const std::string file = rebuilt.dir / "out.osm";
        EXPECT_EQ(runShell("osmium check-refs -r '" + file + "' >/dev/null 2>&1").status, 0);
        EXPECT_EQ(runShell("osmium fileinfo -e '" + file + "' >/dev/null 2>&1").status, 0);
        CommandResult geojson = runShell("osmium export -E --geometry-types polygon -f geojsonseq '" + file + "'");
        ASSERT_EQ(geojson.status, 0) << geojson.err;
        EXPECT_EQ(splitLines(geojson.out).size(), in.size());
        for (const Area& area : in) {
            const std::string name = "\"name\":\"" + area.name + "\"";
            size_t count = 0;
            for (const std::string& line : splitLines(geojson.out))
                if (line.find(name) != std::string::npos && line.find("Polygon") != std::string::npos) ++count;
            EXPECT_EQ(count, named(in, area.name).size()) << area.name;
        }
    }
}

TEST(RebuildAreasEndToEnd, TheSameFilesForEveryNumberOfWorkers)
{
    TempDir dir;
    for (const std::string format : {"osm", "osm.pbf"}) {
        SCOPED_TRACE(format);
        std::string first;
        for (const char* jobs : {"1", "2", "4", "1", "2", "4"}) {
            SCOPED_TRACE(jobs);
            const std::string out = dir / "out." + format;
            std::filesystem::remove(out);
            CommandResult r =
                runVextrel({"--input", testMap("area-tiles.img"), "--output", out, "--rebuild", "--jobs", jobs});
            ASSERT_EQ(r.status, 0) << r.err;
            const std::vector<std::string> err = splitLines(r.err);
            ASSERT_GE(err.size(), 2u);
            EXPECT_EQ(err[err.size() - 2],
                      "Rebuilt: nodes 49 -> 41, lines 0 -> 0, areas 5 -> 2 (1 multipolygons, 0 empty left out)");
            EXPECT_EQ(runShell("osmium check-refs -r '" + out + "' >/dev/null 2>&1").status, 0);
            if (first.empty()) {
                first = readFile(out);
                continue;
            }
            EXPECT_TRUE(readFile(out) == first);
        }
    }
}

// Wedges of one forest that meet only at one point, as mkgmap leaves them
// (rounded to its grid, neighbours stored as one ring through the point,
// cut at subdivision borders): each comes back a triangle of its own
// through the one node of that point, valid, the same for any number of
// workers.
TEST(RebuildAreasEndToEnd, WedgesMeetingAtOnePointComeBackApart)
{
    TempDir dir;
    std::string first;
    for (const char* jobs : {"1", "2", "4"}) {
        SCOPED_TRACE(jobs);
        const std::string out = dir / "out.osm";
        std::filesystem::remove(out);
        CommandResult r = runVextrel({"--input", testMap("wedges.img"), "--output", out, "--rebuild", "--jobs", jobs});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> err = splitLines(r.err);
        ASSERT_GE(err.size(), 3u);
        EXPECT_EQ(err[err.size() - 3],
                  "Rebuilt: nodes 401 -> 401, lines 0 -> 0, areas 199 -> 200 (0 multipolygons, 0 empty left out)");
        EXPECT_EQ(err[err.size() - 2],
                  "Repaired: 0 made valid, 1 split at pinch points, 0 duplicates left out, 0 empty left out");
        if (first.empty()) first = readFile(out);
        else EXPECT_TRUE(readFile(out) == first);
    }
    const OsmData osm = parseOsm(first);
    const std::vector<Area> areas = areasOf(osm);
    ASSERT_EQ(areas.size(), 200u);
    EXPECT_TRUE(osm.relations.empty());
    std::map<int64_t, size_t> wedgesThrough;
    for (const Area& area : areas) {
        EXPECT_EQ(invalidity(osm, area), "");
        ASSERT_EQ(area.outerRefs.size(), 1u);
        EXPECT_EQ(area.outerRefs[0].size(), 4u);
        for (size_t i = 0; i + 1 < area.outerRefs[0].size(); ++i) ++wedgesThrough[area.outerRefs[0][i]];
    }
    // One node in every wedge, every other in one.
    ASSERT_EQ(wedgesThrough.size(), 401u);
    size_t centres = 0;
    for (const auto& [node, count] : wedgesThrough) {
        if (count == 200) ++centres;
        else EXPECT_EQ(count, 1u);
    }
    EXPECT_EQ(centres, 1u);
}

// A ring on which GEOS's make-valid returns an invalid result (a hole
// outside its shell): the run goes on with one warning that names the map,
// the code and the ring's first position, and writes the ring's loops made
// valid on the E7 grid, the triangle the bad result held as a hole among
// them.
TEST(RebuildAreasEndToEnd, AnAreaGeosFailsOnIsMadeValidOnTheGridWithAWarning)
{
    TempDir dir;
    const std::string out = dir / "out.osm";
    CommandResult r = runVextrel({"--input", testMap("sliver.img"), "--output", out, "--rebuild"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "Maps=1 TYP icons=0 jobs=1\n"
              "  map 85200001 finest=24 extended-route-bpc=24 \n"
              "Finished 1 maps; lines=0 areas=2 rawPOIs=0 uniquePOItypes=0 parseStops=0 extendedOutsideBounds=0\n"
              "Warning: map 85200001: area 0x17 at -0.0008583,-0.0008583: GEOS: make valid: Hole lies outside "
              "shell[45490 45490]; made valid on the E7 grid\n"
              "Rebuilt: nodes 8 -> 12, lines 0 -> 0, areas 1 -> 4 (0 multipolygons, 0 empty left out)\n"
              "Wrote " + out + "\n");
    const std::string tags = "<tag k=\"garmin:type\" v=\"0x17\"/><tag k=\"name\" v=\"Sliver Park\"/>"
                             "<tag k=\"leisure\" v=\"park\"/></way>\n";
    EXPECT_EQ(readFile(out),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<osm version=\"0.6\" generator=\"vextrel-core-0.6\" upload=\"never\">\n"
              "<bounds minlat=\"-0.0021458\" minlon=\"-0.0021458\" maxlat=\"0.0064373\" maxlon=\"0.0064373\"/>\n"
              "<node id=\"1\" version=\"1\" lat=\"-0.0008583\" lon=\"-0.0008583\"></node>\n"
              "<node id=\"2\" version=\"1\" lat=\"-0.0007024\" lon=\"-0.0004369\"></node>\n"
              "<node id=\"3\" version=\"1\" lat=\"-0.0006437\" lon=\"-0.0004721\"></node>\n"
              "<node id=\"4\" version=\"1\" lat=\"-0.0006089\" lon=\"-0.0003732\"></node>\n"
              "<node id=\"5\" version=\"1\" lat=\"-0.0003985\" lon=\"-0.0003985\"></node>\n"
              "<node id=\"6\" version=\"1\" lat=\"0.0034332\" lon=\"-0.0008583\"></node>\n"
              "<node id=\"7\" version=\"1\" lat=\"-0.0008583\" lon=\"-0.0003433\"></node>\n"
              "<node id=\"8\" version=\"1\" lat=\"-0.0006758\" lon=\"-0.0003652\"></node>\n"
              "<node id=\"9\" version=\"1\" lat=\"0.0007296\" lon=\"0.0034332\"></node>\n"
              "<node id=\"10\" version=\"1\" lat=\"0.0008583\" lon=\"0.0008583\"></node>\n"
              "<node id=\"11\" version=\"1\" lat=\"0.0045490\" lon=\"0.0045490\"></node>\n"
              "<node id=\"12\" version=\"1\" lat=\"0.0013733\" lon=\"0.0008583\"></node>\n"
              "<way id=\"1\" version=\"1\"><nd ref=\"1\"/><nd ref=\"2\"/><nd ref=\"3\"/><nd ref=\"4\"/>"
              "<nd ref=\"5\"/><nd ref=\"6\"/><nd ref=\"1\"/>" + tags +
              "<way id=\"2\" version=\"1\"><nd ref=\"2\"/><nd ref=\"7\"/><nd ref=\"8\"/><nd ref=\"2\"/>" + tags +
              "<way id=\"3\" version=\"1\"><nd ref=\"4\"/><nd ref=\"8\"/><nd ref=\"9\"/><nd ref=\"4\"/>" + tags +
              "<way id=\"4\" version=\"1\"><nd ref=\"10\"/><nd ref=\"11\"/><nd ref=\"12\"/><nd ref=\"10\"/>" +
                  tags + "</osm>\n");
    const OsmData osm = parseOsm(readFile(out));
    for (const Area& area : areasOf(osm)) EXPECT_EQ(invalidity(osm, area), "");
    EXPECT_EQ(runShell("osmium check-refs -r '" + out + "' >/dev/null 2>&1").status, 0);
    CommandResult geojson = runShell("osmium export -E --geometry-types polygon -f geojsonseq '" + out + "'");
    ASSERT_EQ(geojson.status, 0) << geojson.err;
    EXPECT_EQ(splitLines(geojson.out).size(), 4u);
}

// Twice the area of a ring of OSM nodes, in E7 units squared.
double ringArea(const OsmData& osm, const std::vector<int64_t>& refs)
{
    double sum = 0;
    for (size_t i = 0; i + 1 < refs.size(); ++i) {
        const OsmNode& a = osm.node(refs[i]);
        const OsmNode& b = osm.node(refs[i + 1]);
        sum += std::llround(a.lon * 1e7) * double(std::llround(b.lat * 1e7)) -
               std::llround(b.lon * 1e7) * double(std::llround(a.lat * 1e7));
    }
    return std::fabs(sum);
}

// mkgmap's background polygon of every subdivision has no tag but its code
// and never reaches the output; a rule that tags it makes it an area, and
// the rebuild dissolves its nine pieces, which meet along the subdivision
// borders, into one area of their whole surface.
TEST(RebuildAreasEndToEnd, PiecesTaggedByARuleAreDissolvedTogether)
{
    TempDir rules;
    writeFile(rules / "areas.csv", "code,name_contains,mode,tags,note\n0x4b,,append,landuse=grass,background\n");
    Converted plain = convert("areas.img", {"--area-overrides", rules / "areas.csv"});
    ASSERT_EQ(plain.result.status, 0) << plain.result.err;
    Converted rebuilt = convert("areas.img", {"--area-overrides", rules / "areas.csv", "--rebuild"});
    ASSERT_EQ(rebuilt.result.status, 0) << rebuilt.result.err;
    const std::vector<std::string> err = splitLines(rebuilt.result.err);
    ASSERT_GE(err.size(), 2u);
    EXPECT_EQ(err.front(), "Loaded 1 area override rules from " + (rules / "areas.csv"));
    EXPECT_EQ(err[err.size() - 3],
              "Rebuilt: nodes 2568 -> 2556, lines 0 -> 0, areas 45 -> 11 (3 multipolygons, 0 empty left out)");
    EXPECT_EQ(err[err.size() - 2], "Repaired: 2 made valid, 1 split at pinch points, 0 duplicates left out, 0 empty left out");

    auto backgrounds = [](const OsmData& osm) {
        std::vector<const OsmWay*> out;
        for (const OsmWay& way : osm.ways)
            if (tagValue(way.tags, "garmin:type") == "0x4b") out.push_back(&way);
        return out;
    };
    const std::vector<const OsmWay*> pieces = backgrounds(plain.osm), whole = backgrounds(rebuilt.osm);
    ASSERT_EQ(pieces.size(), 9u);
    ASSERT_EQ(whole.size(), 1u);
    const Tags tags{{"garmin:type", "0x4b"}, {"landuse", "grass"}};
    EXPECT_EQ(whole[0]->tags, tags);
    const Area area{"", tags, {path(rebuilt.osm, *whole[0])}, {}, {whole[0]->refs}, {}};
    EXPECT_EQ(invalidity(rebuilt.osm, area), "");
    double surface = 0;
    for (const OsmWay* piece : pieces) {
        EXPECT_EQ(piece->tags, tags);
        surface += ringArea(plain.osm, piece->refs);
    }
    EXPECT_EQ(ringArea(rebuilt.osm, whole[0]->refs), surface);
}

} // namespace
