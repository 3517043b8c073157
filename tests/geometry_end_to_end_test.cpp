// Positions and vertices of the geometry maps, which mkgmap compiled from one
// generated input at finest levels of 24, 22 and 20 bits, checked against
// that input level by level; and the nodes that ways share where they meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

#include "support/command.hpp"
#include "support/map_units.hpp"
#include "support/osm_reader.hpp"

namespace {

// The point of a level's grid nearest to `u`; the inputs keep off the
// halfway points.
int64_t onGrid(int64_t u, int bits)
{
    const int64_t step = int64_t(1) << (24 - bits);
    return (u + step / 2) / step * step;
}

Units onGrid(Units u, int bits) { return {onGrid(u.first, bits), onGrid(u.second, bits)}; }

bool onLevelGrid(const Path& p, int bits)
{
    return std::all_of(p.begin(), p.end(), [&](Units u) { return onGrid(u, bits) == u; });
}

// Whether `out` follows `in`: each output vertex within one unit of the level
// of an input vertex, in input order, and with `whole` every input vertex
// there. mkgmap starts a ring at another of its corners but keeps its
// direction, so a ring may start anywhere.
bool follows(Path out, Path in, int bits, bool whole)
{
    const bool ring = in.front() == in.back();
    if (ring) {
        if (out.size() < 2 || out.front() != out.back()) return false;
        in.pop_back();
        out.pop_back();
    }
    for (size_t start = 0; start < (ring ? in.size() : 1); ++start) {
        Path turned = in;
        std::rotate(turned.begin(), turned.begin() + long(start), turned.end());
        size_t at = 0;
        bool matched = true;
        for (const Units& vertex : out) {
            while (at < turned.size() && !near(vertex, turned[at], bits)) ++at;
            if (at == turned.size()) {
                matched = false;
                break;
            }
            ++at;
        }
        if (matched && (!whole || out.size() == turned.size())) return true;
    }
    return false;
}

const OsmData& input()
{
    static const OsmData osm = parseOsm(readFile(testMap("geometry.osm")));
    return osm;
}

// One conversion and the levels it reads: a plain run reads the finest
// level of each map; --all-levels also the 22- and 20-bit copies of the
// 24-bit map (its 18-bit level, mkgmap's top one, holds no feature).
const struct Reading {
    const char* map;
    std::vector<std::string> args;
    std::vector<int> levels;
} runs[] = {
    {"geometry-24.img", {}, {24}},
    {"geometry-22.img", {}, {22}},
    {"geometry-20.img", {}, {20}},
    {"geometry-24.img", {"--all-levels"}, {24, 22, 20}},
};

std::string describe(const Reading& run) { return std::string(run.map) + (run.args.empty() ? "" : " " + run.args[0]); }

TEST(GeometryEndToEnd, PoisLandOnTheNearestPointOfTheLevelGrid)
{
    // mkgmap rounds a POI to the nearest point of the level's grid (the
    // subdivision centres lie on it), whichever side of the centre.
    for (const Reading& run : runs) {
        Converted c = convert(run.map, run.args);
        ASSERT_EQ(c.result.status, 0) << describe(run) << ": " << c.result.err;
        size_t pois = 0;
        for (const OsmNode& n : input().nodes) {
            std::string name = tagValue(n.tags, "name");
            if (name.empty()) continue;
            std::multiset<Units> expected, found;
            for (int bits : run.levels) expected.insert(onGrid(position(n), bits));
            for (const OsmNode& o : c.osm.nodes)
                if (tagValue(o.tags, "name") == name) found.insert(position(o));
            EXPECT_EQ(found, expected) << describe(run) << ": " << name;
            pois += found.size();
        }
        EXPECT_EQ(pois, 8 * run.levels.size()) << describe(run);
    }
}

TEST(GeometryEndToEnd, WaysFollowTheirInputWithinOneUnitOfTheirLevel)
{
    for (const Reading& run : runs) {
        Converted c = convert(run.map, run.args);
        ASSERT_EQ(c.result.status, 0) << describe(run) << ": " << c.result.err;
        EXPECT_EQ(c.osm.ways.size(), input().ways.size() * run.levels.size()) << describe(run);
        for (const OsmWay& w : input().ways) {
            const std::string name = tagValue(w.tags, "name");
            std::vector<const OsmWay*> found = waysNamed(c.osm, name);
            ASSERT_EQ(found.size(), run.levels.size()) << describe(run) << ": " << name;
            // Each copy belongs to the level on whose grid its vertices lie
            // and follows the input within that level's unit; every level has
            // one copy.
            std::vector<size_t> order(found.size());
            std::iota(order.begin(), order.end(), 0);
            bool matched = false;
            do {
                matched = true;
                for (size_t i = 0; i < found.size() && matched; ++i) {
                    Path p = path(c.osm, *found[order[i]]);
                    int bits = run.levels[i];
                    matched = onLevelGrid(p, bits) && follows(p, path(input(), w), bits, false);
                }
            } while (!matched && std::next_permutation(order.begin(), order.end()));
            EXPECT_TRUE(matched) << describe(run) << ": " << name;
        }
    }
}

TEST(GeometryEndToEnd, FinestLevelKeepsEveryVertex)
{
    // mkgmap keeps every point at 24 bits when no three are in line.
    Converted c = convert("geometry-24.img");
    ASSERT_EQ(c.result.status, 0) << c.result.err;
    for (const OsmWay& w : input().ways) {
        const std::string name = tagValue(w.tags, "name");
        const OsmWay* out = wayNamed(c.osm, name);
        ASSERT_NE(out, nullptr) << name;
        EXPECT_EQ(out->refs.size(), w.refs.size()) << name;
        EXPECT_TRUE(follows(path(c.osm, *out), path(input(), w), 24, true)) << name;
    }
}

TEST(GeometryEndToEnd, LongShapesComeBackWhole)
{
    // Bitstreams longer than a one-byte length holds: the classic road and
    // wood take the two-byte length (at 24 bits 339 and 266 bytes, the road
    // 259 at 22 bits), the trail the extended two-byte form at every level
    // (239, 179 and 135 bytes). A length read short would cut the shape and
    // read the rest of its stream as further records.
    for (const Reading& run : runs) {
        if (!run.args.empty()) continue;
        const char* map = run.map;
        const int bits = run.levels[0];
        Converted c = convert(map);
        ASSERT_EQ(c.result.status, 0) << map << ": " << c.result.err;
        EXPECT_EQ(finishedLine(c.result.err), "Finished 1 maps; lines=6 areas=3 rawPOIs=8 uniquePOItypes=8 parseStops=0 "
                                          "extendedOutsideBounds=0")
            << map;
        for (const char* name : {"Long Road", "Long Trail", "Comb Wood"}) {
            const OsmWay* out = wayNamed(c.osm, name);
            ASSERT_NE(out, nullptr) << map << ": " << name;
            EXPECT_TRUE(follows(path(c.osm, *out), path(input(), *wayNamed(input(), name)), bits, true))
                << map << ": " << name << ", " << out->refs.size() << " vertices";
        }
    }
}

std::set<int64_t> common(const OsmWay& a, const OsmWay& b)
{
    std::set<int64_t> x(a.refs.begin(), a.refs.end()), out;
    for (int64_t ref : b.refs)
        if (x.count(ref)) out.insert(ref);
    return out;
}

TEST(GeometryEndToEnd, WaysShareTheNodesWhereTheyMeet)
{
    // features.img: mkgmap splits the roundabout where the boulevard joins
    // it; both halves end on the same two nodes, and the boulevard's last
    // node is one of them.
    Converted features = convert("features.img");
    ASSERT_EQ(features.result.status, 0) << features.result.err;
    std::vector<const OsmWay*> halves = waysNamed(features.osm, "Кръгово");
    ASSERT_EQ(halves.size(), 2u);
    std::set<int64_t> ends{halves[0]->refs.front(), halves[0]->refs.back()};
    EXPECT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends, (std::set<int64_t>{halves[1]->refs.front(), halves[1]->refs.back()}));
    const OsmWay* boulevard = wayNamed(features.osm, "булевард Христо Ботев");
    ASSERT_NE(boulevard, nullptr);
    EXPECT_EQ(ends.count(boulevard->refs.back()), 1u);

    // The geometry maps at every finest level: Side Street ends on Main
    // Street's third node; Elm and Oak Street cross between their vertices
    // and share none.
    for (const Reading& run : runs) {
        if (!run.args.empty()) continue;
        const char* map = run.map;
        Converted c = convert(map);
        ASSERT_EQ(c.result.status, 0) << map << ": " << c.result.err;
        const OsmWay* main = wayNamed(c.osm, "Main Street");
        const OsmWay* side = wayNamed(c.osm, "Side Street");
        const OsmWay* elm = wayNamed(c.osm, "Elm Street");
        const OsmWay* oak = wayNamed(c.osm, "Oak Street");
        ASSERT_TRUE(main && side && elm && oak) << map;
        ASSERT_EQ(main->refs.size(), 4u) << map;
        EXPECT_EQ(common(*main, *side), std::set<int64_t>{main->refs[2]}) << map;
        EXPECT_EQ(side->refs.back(), main->refs[2]) << map;
        EXPECT_TRUE(common(*elm, *oak).empty()) << map;
    }
}

} // namespace
