// --routing on maps mkgmap compiled with --route in its default style: the
// routing attributes of every road, and every turn restriction the maps
// store, against the generated inputs (see data/make-routing.awk).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <set>

#include "img/map.hpp"
#include "img/routing_tables.hpp"
#include "support/command.hpp"
#include "support/osm_reader.hpp"
#include "vector/stage/store.hpp"
#include "vector/tags/routing_tags.hpp"
#include "vector/walk/turn_restrictions.hpp"

using namespace vector_export;

namespace {

// The generated inputs stay beside the maps.
OsmData input(const std::string& part)
{
    return parseOsm(readFile(std::string(VEXTREL_MAPS) + "/routing-" + part + ".osm"));
}

std::string text(const std::vector<std::pair<std::string, std::string>>& tags)
{
    std::string out;
    for (const auto& [k, v] : tags) out += (out.empty() ? "" : " ") + k + "=" + v;
    return out;
}

bool osmiumAccepts(const std::string& command, const std::string& path)
{
    return runShell("osmium " + command + " '" + path + "' >/dev/null 2>&1").status == 0;
}

TEST(Routing, EveryRoadGetsItsAttributes)
{
    // The road's name, its type, class and speed, and the tags after the
    // name, as mkgmap's default style compiles the input's tags.
    struct Road {
        const char* name;
        const char* type;
        int roadClass, speed;
        const char* tags;
    } roads[] = {
        {"Road motorway", "0x1", 4, 6, "highway=motorway oneway=yes"},
        {"Road motorway_link", "0x9", 4, 2, "highway=motorway_link oneway=yes"},
        {"Road trunk", "0x2", 4, 5, "highway=primary"},
        {"Road trunk_link", "0x9", 4, 2, "highway=motorway_link"},
        {"Road primary", "0x3", 3, 4, "highway=secondary"},
        {"Road primary_link", "0x8", 3, 1, "highway=motorway_link"},
        {"Road secondary", "0x4", 2, 3, "highway=tertiary"},
        {"Road secondary_link", "0x8", 2, 1, "highway=motorway_link"},
        {"Road tertiary", "0x5", 1, 3, "highway=unclassified"},
        {"Road tertiary_link", "0x8", 1, 1, "highway=motorway_link"},
        {"Road unclassified", "0x6", 0, 3, "highway=residential"},
        {"Road residential", "0x6", 0, 2, "highway=residential"},
        {"Road service", "0x7", 0, 2, "highway=service"},
        {"Road living_street", "0x6", 0, 1, "highway=residential"},
        {"Road road", "0x6", 0, 1, "highway=residential"},
        {"Road track", "0xa", 0, 1, "highway=track surface=unpaved"},
        {"Road footway", "0x16", 0, 0, "highway=path motor_vehicle=no bicycle=no"},
        {"Road pedestrian", "0x16", 0, 0, "highway=path motor_vehicle=no bicycle=no"},
        {"Road steps", "0x16", 0, 0, "highway=path motor_vehicle=no bicycle=no"},
        // The line table gives 0x11 no highway value, so nothing is implied.
        {"Road cycleway", "0x11", 0, 1, "motor_vehicle=no foot=no"},
        {"Road path", "0x16", 0, 0, "highway=path motor_vehicle=no surface=unpaved"},
        {"Road bridleway", "0x7", 0, 0, "highway=service access=no surface=unpaved"},
        {"With toll=yes", "0x6", 0, 2, "highway=residential toll=yes"},
        {"With motor_vehicle=no", "0x6", 0, 2, "highway=residential motor_vehicle=no"},
        {"With motorcar=no", "0x6", 0, 2, "highway=residential motorcar=no"},
        {"With vehicle=no", "0x6", 0, 2, "highway=residential motor_vehicle=no bicycle=no"},
        {"With bicycle=no", "0x6", 0, 2, "highway=residential bicycle=no"},
        {"With foot=no", "0x6", 0, 2, "highway=residential foot=no"},
        {"With hgv=no", "0x6", 0, 2, "highway=residential hgv=no"},
        {"With psv=no", "0x6", 0, 2, "highway=residential bus=no taxi=no"},
        {"With bus=no", "0x6", 0, 2, "highway=residential bus=no"},
        {"With taxi=no", "0x6", 0, 2, "highway=residential taxi=no"},
        {"With goods=no", "0x6", 0, 2, "highway=residential goods=no"},
        {"With emergency=no", "0x6", 0, 2, "highway=residential emergency=no"},
        {"With access=no", "0x6", 0, 2, "highway=residential access=no"},
        {"With access=private", "0x6", 0, 2, "highway=residential access=no"},
        {"With access=no;bicycle=yes", "0x6", 0, 2, "highway=residential motor_vehicle=no foot=no"},
        {"With access=destination", "0x6", 0, 2, "highway=residential access=destination"},
        {"With access=delivery", "0x6", 0, 2, "highway=residential access=destination"},
        {"With surface=unpaved", "0x6", 0, 2, "highway=residential surface=unpaved"},
        {"With surface=gravel", "0x6", 0, 2, "highway=residential surface=unpaved"},
        {"With oneway=yes", "0x6", 0, 2, "highway=residential oneway=yes"},
        {"With oneway=-1", "0x6", 0, 2, "highway=residential oneway=yes"},
        {"With motorroad=yes", "0x2", 4, 4, "highway=primary foot=no bicycle=no"},
        {"Toll Primary", "0x3", 3, 4, "highway=secondary toll=yes hgv=no bicycle=no"},
        {"Unpaved Track", "0xa", 0, 1, "highway=track surface=unpaved access=destination"},
        // The compiler splits the closed roundabout in two; its highway
        // value is its road class's.
        {"Round Place", "0xc", 0, 1, "highway=unclassified junction=roundabout oneway=yes"},
        {"Ferry Road West", "0x6", 0, 2, "highway=residential"},
        {"Ferry Line", "0x1a", 3, 0, "route=ferry toll=yes"},
        {"Ferry Road East", "0x6", 0, 2, "highway=residential"},
        {"Long Road", "0x6", 0, 2, "highway=residential"},
        {"Far West", "0x6", 0, 2, "highway=residential"},
        {"Far East", "0x6", 0, 2, "highway=residential"},
    };
    Converted out = convert("routing-roads.img", {"--routing"});
    ASSERT_EQ(out.result.status, 0) << out.result.err;
    std::set<std::string> listed;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        listed.insert(road.name);
        std::vector<const OsmWay*> ways = waysNamed(out.osm, road.name);
        ASSERT_FALSE(ways.empty());
        char head[200];
        std::snprintf(head, sizeof head,
                      "garmin:type=%s garmin:road_class=%d garmin:road_speed=%d garmin:feature=polyline name=%s ",
                      road.type, road.roadClass, road.speed, road.name);
        for (const OsmWay* way : ways) EXPECT_EQ(text(way->tags), head + std::string(road.tags));
    }
    // Every road of the input is in the table, and so is every way.
    for (const OsmWay& way : input("roads").ways) EXPECT_EQ(listed.count(tagValue(way.tags, "name")), 1u);
    for (const OsmWay& way : out.osm.ways) EXPECT_EQ(listed.count(tagValue(way.tags, "name")), 1u);

    // "oneway" means the order of the points: the compiler turns the road
    // of oneway=-1 round.
    const OsmData in = input("roads");
    for (const char* name : {"With oneway=yes", "With oneway=-1"}) {
        SCOPED_TRACE(name);
        const OsmWay& from = *wayNamed(in, name);
        const OsmWay& to = *wayNamed(out.osm, name);
        ASSERT_EQ(to.refs.size(), from.refs.size());
        const bool reversed = std::string(name) == "With oneway=-1";
        const OsmNode& first = in.node(reversed ? from.refs.back() : from.refs.front());
        EXPECT_EQ(out.osm.node(to.refs.front()).lat, first.lat);
        EXPECT_EQ(out.osm.node(to.refs.front()).lon, first.lon);
    }
}

// The flag adds tags, ways split at via nodes and relations, and gives the
// roundabout the highway value of its road class, and nothing else; with
// --details as well, a road is one-way once.
TEST(Routing, WithoutTheFlagNothingChanges)
{
    Converted plain = convert("routing-roads.img");
    Converted routing = convert("routing-roads.img", {"--routing"});
    Converted both = convert("routing-roads.img", {"--routing", "--details"});
    for (const Converted* c : {&plain, &routing, &both}) ASSERT_EQ(c->result.status, 0) << c->result.err;
    std::vector<std::string> plainLines = splitLines(plain.result.err), routingLines = splitLines(routing.result.err);
    ASSERT_EQ(plainLines.size(), routingLines.size());
    EXPECT_EQ(std::vector<std::string>(plainLines.begin(), plainLines.end() - 1),
              std::vector<std::string>(routingLines.begin(), routingLines.end() - 1));
    EXPECT_EQ(plain.text.find("garmin:road_class"), std::string::npos);
    EXPECT_EQ(plain.text.find("<relation"), std::string::npos);
    static const std::regex added(
        R"re(<tag k="(garmin:road_class|garmin:road_speed|toll|access|motor_vehicle|motorcar|bus|taxi|hgv|goods|emergency|foot|bicycle|junction|surface|route|oneway)" v="[^"]*"/>|<relation .*</relation>\n)re");
    EXPECT_NE(routing.text, plain.text);
    static const std::regex roundabout(R"re((v="Round Place"/><tag k="highway" v=")residential)re");
    EXPECT_EQ(std::regex_replace(routing.text, added, ""),
              std::regex_replace(std::regex_replace(plain.text, roundabout, "$1unclassified"), added, ""));
    EXPECT_EQ(both.text, routing.text);
}

// ---- Turn restrictions ---------------------------------------------------

struct Position {
    double lat, lon;
    bool operator==(const Position& o) const { return lat == o.lat && lon == o.lon; }
};

std::string describe(const Position& p)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.7f,%.7f", p.lat, p.lon);
    return text;
}

Position at(const OsmNode& node) { return {node.lat, node.lon}; }

// "FROM > VIA > TO KIND [except=...]", VIA being the via node's position or
// the names of the via ways.
std::string describe(const std::string& from, const std::string& via, const std::string& to,
                     const std::string& kind, const std::string& except)
{
    return from + " > " + via + " > " + to + " " + kind + (except.empty() ? "" : " except=" + except);
}


bool endsAt(const OsmWay& way, int64_t node) { return way.refs.front() == node || way.refs.back() == node; }

// The restrictions of a converted file, described; every one is checked to
// be well made: from and to ways end at the via node, or at the ends of the
// chain of via ways.
std::multiset<std::string> restrictionsOf(const OsmData& osm)
{
    std::map<int64_t, const OsmWay*> ways;
    for (const OsmWay& way : osm.ways) ways[way.id] = &way;
    auto wayWithId = [&](const OsmData&, int64_t id) -> const OsmWay* {
        auto found = ways.find(id);
        return found == ways.end() ? nullptr : found->second;
    };
    std::multiset<std::string> out;
    for (const OsmRelation& relation : osm.relations) {
        SCOPED_TRACE("relation " + std::to_string(relation.id));
        EXPECT_EQ(tagValue(relation.tags, "type"), "restriction");
        const std::vector<OsmMember>& m = relation.members;
        if (m.size() < 3 || m.front().role != "from" || m.back().role != "to") {
            ADD_FAILURE() << "members";
            continue;
        }
        const OsmWay* from = wayWithId(osm, m.front().ref);
        const OsmWay* to = wayWithId(osm, m.back().ref);
        if (!from || !to || m.front().type != "way" || m.back().type != "way") {
            ADD_FAILURE() << "from or to";
            continue;
        }
        std::string via;
        if (m.size() == 3 && m[1].type == "node" && m[1].role == "via") {
            EXPECT_TRUE(endsAt(*from, m[1].ref));
            EXPECT_TRUE(endsAt(*to, m[1].ref));
            via = describe(at(osm.node(m[1].ref)));
        } else {
            // Ways in order, each starting where the one before ended.
            const OsmWay* previous = from;
            int64_t joint = 0;
            for (size_t i = 1; i + 1 < m.size() && previous; ++i) {
                const OsmWay* way = m[i].type == "way" && m[i].role == "via" ? wayWithId(osm, m[i].ref) : nullptr;
                if (!way) {
                    ADD_FAILURE() << "via way";
                    break;
                }
                const bool forward = endsAt(*previous, way->refs.front());
                EXPECT_TRUE(forward || endsAt(*previous, way->refs.back()));
                joint = forward ? way->refs.back() : way->refs.front();
                via += (i > 1 ? " > " : "") + tagValue(way->tags, "name");
                previous = way;
            }
            EXPECT_TRUE(endsAt(*to, joint));
        }
        out.insert(describe(tagValue(from->tags, "name"), via, tagValue(to->tags, "name"),
                            tagValue(relation.tags, "restriction"), tagValue(relation.tags, "except")));
    }
    return out;
}

// The restrictions the compiler stores for the input's relations: each
// no_* as it is, each only_* as a no_* for every other way at its via node.
// The kind of such a no_* comes from the directions of the arms, which run
// along the axes in the grids.
std::multiset<std::string> storedRestrictions(const OsmData& in)
{
    std::map<int64_t, const OsmWay*> ways;
    for (const OsmWay& way : in.ways) ways[way.id] = &way;
    // The unit vector along the axis nearest to the way's first step away
    // from `node`.
    auto arm = [&](const OsmWay& way, int64_t node) {
        const bool front = way.refs.front() == node;
        const OsmNode& a = in.node(node);
        const OsmNode& b = in.node(front ? way.refs[1] : way.refs[way.refs.size() - 2]);
        const double dx = (b.lon - a.lon) * std::cos(a.lat / 57.29578), dy = b.lat - a.lat;
        return std::abs(dx) > std::abs(dy) ? std::pair<int, int>{dx > 0 ? 1 : -1, 0}
                                           : std::pair<int, int>{0, dy > 0 ? 1 : -1};
    };
    std::multiset<std::string> out;
    for (const OsmRelation& relation : in.relations) {
        const OsmWay& from = *ways.at(relation.members[0].ref);
        const OsmMember& viaMember = relation.members[1];
        const OsmWay& to = *ways.at(relation.members[2].ref);
        const std::string kind = tagValue(relation.tags, "restriction");
        const std::string except = tagValue(relation.tags, "except");
        if (viaMember.type == "way") {
            out.insert(describe(tagValue(from.tags, "name"), tagValue(ways.at(viaMember.ref)->tags, "name"),
                                tagValue(to.tags, "name"), kind, except));
            continue;
        }
        const std::string via = describe(at(in.node(viaMember.ref)));
        if (kind.rfind("no_", 0) == 0) {
            out.insert(describe(tagValue(from.tags, "name"), via, tagValue(to.tags, "name"), kind, except));
            continue;
        }
        auto [ix, iy] = arm(from, viaMember.ref);
        for (const OsmWay& other : in.ways) {
            if (&other == &to || !endsAt(other, viaMember.ref)) continue;
            auto [ox, oy] = arm(other, viaMember.ref);
            // Coming in against the from arm's direction.
            const int cross = -ix * oy + iy * ox;
            const std::string turn = ox == -ix && oy == -iy ? "no_straight_on"
                                     : ox == ix && oy == iy ? "no_u_turn"
                                     : cross > 0            ? "no_left_turn"
                                                            : "no_right_turn";
            out.insert(describe(tagValue(from.tags, "name"), via, tagValue(other.tags, "name"), turn, except));
        }
    }
    return out;
}

// The bollard of the turns map: its road of three points around it, which
// the compiler adds, cannot be passed but by bicycle (and on foot), either
// way. It is split at the bollard.
std::multiset<std::string> bollardRestrictions(const OsmData& in)
{
    for (const OsmNode& node : in.nodes)
        if (tagValue(node.tags, "barrier") == "bollard") {
            const std::string turn = describe("Bollard Lane", describe(at(node)), "Bollard Lane", "no_straight_on", "bicycle");
            return {turn, turn};
        }
    return {};
}

std::multiset<std::string> joined(std::initializer_list<std::multiset<std::string>> sets)
{
    std::multiset<std::string> all;
    for (const auto& set : sets) all.insert(set.begin(), set.end());
    return all;
}

TEST(Routing, EveryStoredRestrictionComesBackOnce)
{
    const OsmData turns = input("turns"), roads = input("roads");
    struct Case {
        const char* map;
        std::multiset<std::string> expected;
    } cases[] = {
        {"routing-turns.img", joined({storedRestrictions(turns), bollardRestrictions(turns)})},
        {"routing-roads.img", storedRestrictions(roads)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        Converted out = convert(c.map, {"--routing"});
        ASSERT_EQ(out.result.status, 0) << out.result.err;
        EXPECT_EQ(restrictionsOf(out.osm), c.expected);
        EXPECT_TRUE(osmiumAccepts("check-refs -r", out.dir / "out.osm"));
    }
    // The turns map stores its restriction over a way twice, and the
    // three prohibitions of each only_* once.
    EXPECT_EQ(cases[0].expected.size(), 13u + 3 * 2 + 2);
    EXPECT_EQ(cases[0].expected.count("V0.3 > H3.1 > V1.3 no_u_turn"), 1u);
}

// A road that passes through a via node is split there; its pieces keep
// every tag and together follow the road.
TEST(Routing, ARoadThroughAViaNodeIsSplitThere)
{
    const OsmData in = input("turns");
    Converted plain = convert("routing-turns.img");
    Converted out = convert("routing-turns.img", {"--routing"});
    ASSERT_EQ(out.result.status, 0) << out.result.err;
    std::vector<const OsmWay*> before = waysNamed(plain.osm, "Bollard Lane"), after = waysNamed(out.osm, "Bollard Lane");
    ASSERT_EQ(before.size(), 3u);
    ASSERT_EQ(after.size(), 4u);
    // The pieces by their points, each piece on from where the one before
    // ends.
    std::vector<Position> whole, pieces;
    for (const OsmWay* way : before)
        for (int64_t ref : way->refs)
            if (whole.empty() || !(whole.back() == at(plain.osm.node(ref)))) whole.push_back(at(plain.osm.node(ref)));
    for (const OsmWay* way : after)
        for (int64_t ref : way->refs)
            if (pieces.empty() || !(pieces.back() == at(out.osm.node(ref)))) pieces.push_back(at(out.osm.node(ref)));
    EXPECT_EQ(pieces, whole);
    Position bollard{};
    for (const OsmNode& node : in.nodes)
        if (tagValue(node.tags, "barrier") == "bollard") bollard = at(node);
    int ends = 0;
    for (const OsmWay* way : after) {
        ends += at(out.osm.node(way->refs.front())) == bollard || at(out.osm.node(way->refs.back())) == bollard;
        for (const OsmWay* piece : after) {
            if (way != piece && tagValue(way->tags, "garmin:road_speed") == tagValue(piece->tags, "garmin:road_speed")) {
                EXPECT_EQ(way->tags, piece->tags);
            }
        }
    }
    EXPECT_EQ(ends, 2);
}

// Three tiles in one gmapsupp, the grid among them with its 2,304 input
// restrictions: one worker or two, with --rebuild too (which joins no line
// where a restriction's members meet), every restriction comes back, in
// every output format.
TEST(Routing, TilesOfAGmapsuppConvertAlike)
{
    const OsmData turns = input("turns"), roads = input("roads"), grid = input("grid");
    const std::multiset<std::string> expected = joined(
        {storedRestrictions(turns), bollardRestrictions(turns), storedRestrictions(roads), storedRestrictions(grid)});
    EXPECT_EQ(expected.size(), 3094u);
    const std::vector<std::string> runs[] = {{"--jobs", "1"}, {"--jobs", "2"}, {"--jobs", "2", "--rebuild"}};
    for (const std::vector<std::string>& run : runs) {
        std::vector<std::string> options{"--routing"};
        options.insert(options.end(), run.begin(), run.end());
        SCOPED_TRACE(run.size() == 2 ? run[1] : run[1] + " " + run[2]);
        Converted out = convert("routing-tiles.img", options);
        ASSERT_EQ(out.result.status, 0) << out.result.err;
        EXPECT_EQ(restrictionsOf(out.osm), expected);
        EXPECT_TRUE(osmiumAccepts("check-refs -r", out.dir / "out.osm"));
        const std::string pbf = out.dir / "out.osm.pbf";
        std::vector<std::string> args{"--input", testMap("routing-tiles.img"), "--output", pbf};
        args.insert(args.end(), options.begin(), options.end());
        CommandResult r = runVextrel(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(runShell("osmium fileinfo -e -g data.count.relations '" + pbf + "'").out, "3094\n");
        EXPECT_TRUE(osmiumAccepts("check-refs -r", pbf));
    }
}

// The restrictions of a converted file that name one way twice.
size_t restrictionsNamingAWayTwice(const OsmData& osm)
{
    size_t count = 0;
    for (const OsmRelation& relation : osm.relations) {
        std::set<int64_t> ways;
        size_t members = 0;
        for (const OsmMember& member : relation.members) {
            if (member.type != "way") continue;
            ways.insert(member.ref);
            ++members;
        }
        count += ways.size() != members;
    }
    return count;
}

// Roads of one name that leave a junction with a u-turn ban and meet again
// at their far ends: directly, through a third way of that name, or beyond
// a via way. The rebuild joins lines of the same tags, but never the ways of
// one restriction: each keeps a "from" and a "to" that differ, and all its
// ways still meet where the map says.
TEST(Routing, RoadsThatMeetAgainKeepTheirRestrictionsApart)
{
    const std::multiset<std::string> expected = storedRestrictions(input("loops"));
    ASSERT_EQ(expected.size(), 3u);
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--routing"}, std::vector<std::string>{"--routing", "--rebuild"}}) {
        SCOPED_TRACE(options.back());
        Converted out = convert("routing-loops.img", options);
        ASSERT_EQ(out.result.status, 0) << out.result.err;
        EXPECT_EQ(restrictionsOf(out.osm), expected);
        EXPECT_EQ(restrictionsNamingAWayTwice(out.osm), 0u);
        EXPECT_TRUE(osmiumAccepts("check-refs -r", out.dir / "out.osm"));
        // Joined elsewhere: the compiler cut Ring Lane's 300 points in two,
        // and the rebuild joins the piece beyond the cut to the "to" way.
        EXPECT_EQ(waysNamed(out.osm, "Ring Lane").size(), options.size() == 1 ? 3u : 2u);
        for (const char* name : {"Loop Street", "Fork Road"}) EXPECT_EQ(waysNamed(out.osm, name).size(), 2u);
    }
}

// A city map that mkgmap r2328 (2012) compiled, from tests/data/realmaps (see
// SOURCES.md there): its routing tables end otherwise than today's, and its
// roads and restrictions come back whole. Its NET1 holds 3,996 road records,
// every one routable and naming one polyline of the finest level, which the
// plain conversion writes as a way; with --routing the ways of roads through
// a via node are split there, each piece a road with attributes.
TEST(Routing, AMapOfAnOlderCompilerConvertsWhole)
{
    const std::string map = realMap("routable-mkgmap-r2328.img");
    ASSERT_TRUE(fileExists(map)) << missingRealMap(map);
    auto count = [](const OsmData& osm, const std::string& key) {
        return size_t(std::count_if(osm.ways.begin(), osm.ways.end(),
                                    [&](const OsmWay& way) { return !tagValue(way.tags, key).empty(); }));
    };
    Converted plain = convert(map);
    ASSERT_EQ(plain.result.status, 0) << plain.result.err;
    Converted out = convert(map, {"--routing"});
    ASSERT_EQ(out.result.status, 0) << out.result.err;
    EXPECT_EQ(out.result.err.find("damaged routing data"), std::string::npos) << out.result.err;
    const size_t splits = out.osm.ways.size() - plain.osm.ways.size();
    EXPECT_EQ(count(out.osm, "garmin:road_class"), 3996 + splits);
    EXPECT_EQ(count(out.osm, "garmin:road_speed"), 3996 + splits);
    // Every road of the map is a highway in the built-in tags.
    EXPECT_EQ(count(out.osm, "highway"), 3996 + splits);
    EXPECT_EQ(count(plain.osm, "highway"), 3996u);

    // Every record, each a restriction whose ways meet at its via node.
    EXPECT_EQ(restrictionsOf(out.osm).size(), 352u);
    EXPECT_EQ(restrictionsNamingAWayTwice(out.osm), 0u);
    EXPECT_TRUE(osmiumAccepts("check-refs -r", out.dir / "out.osm"));
    const std::string pbf = out.dir / "out.osm.pbf";
    CommandResult r = runVextrel({"--input", map, "--output", pbf, "--routing"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(runShell("osmium fileinfo -e -g data.count.relations '" + pbf + "'").out, "352\n");
    EXPECT_TRUE(osmiumAccepts("check-refs -r", pbf));

    // Rebuilt, too: where two roads of one of its restrictions meet again,
    // they stay apart. The multipolygons of its areas are left aside.
    Converted rebuilt = convert(map, {"--routing", "--rebuild"});
    ASSERT_EQ(rebuilt.result.status, 0) << rebuilt.result.err;
    OsmData turns = rebuilt.osm;
    turns.relations.erase(std::remove_if(turns.relations.begin(), turns.relations.end(),
                                         [](const OsmRelation& relation) {
                                             return tagValue(relation.tags, "type") != "restriction";
                                         }),
                          turns.relations.end());
    EXPECT_EQ(restrictionsOf(turns), restrictionsOf(out.osm));
    EXPECT_EQ(restrictionsNamingAWayTwice(turns), 0u);
    EXPECT_TRUE(osmiumAccepts("check-refs -r", rebuilt.dir / "out.osm"));
}

// The roundabouts of the older compiler's city map (tests/data/realmaps, see
// SOURCES.md there), line code 0x0c, nine polylines of road classes 2
// (five), 1 and 0 (two each), four of them members of turn restrictions:
// with the standard table or the network each is a highway of its class
// (of none known, "unclassified"), which routers and highway filters take;
// without either they keep the built-in "residential".
TEST(Routing, RoundaboutsTakeTheirHighwayFromTheirRoadClass)
{
    const std::string map = realMap("routable-mkgmap-r2328.img");
    ASSERT_TRUE(fileExists(map)) << missingRealMap(map);
    const std::multiset<std::string> byClass = {"secondary", "secondary", "secondary", "secondary",   "secondary",
                                                "tertiary",  "tertiary",  "unclassified", "unclassified"};
    auto nine = [](const std::string& highway) {
        std::multiset<std::string> all;
        for (int i = 0; i < 9; ++i) all.insert(highway);
        return all;
    };
    const struct {
        std::vector<std::string> options;
        std::multiset<std::string> highways;
        size_t restricted;  // roundabout ways restrictions name
    } cases[] = {
        {{"--standard-tags", "--routing"}, byClass, 4},
        {{"--routing"}, byClass, 4},
        {{"--standard-tags"}, nine("unclassified"), 0},
        {{}, nine("residential"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        Converted out = convert(map, c.options);
        ASSERT_EQ(out.result.status, 0) << out.result.err;
        std::multiset<std::string> highways;
        std::map<int64_t, const OsmWay*> ways;
        for (const OsmWay& way : out.osm.ways) {
            ways[way.id] = &way;
            if (tagValue(way.tags, "garmin:type") != "0xc" || tagValue(way.tags, "garmin:feature") != "polyline")
                continue;
            highways.insert(tagValue(way.tags, "highway"));
            // The network makes every roundabout one-way.
            if (!tagValue(way.tags, "garmin:road_class").empty()) {
                EXPECT_EQ(tagValue(way.tags, "oneway"), "yes");
            }
        }
        EXPECT_EQ(highways, c.highways);
        // Every way a restriction names is a highway, the roundabout too.
        std::set<int64_t> restricted;
        for (const OsmRelation& relation : out.osm.relations)
            for (const OsmMember& member : relation.members) {
                if (member.type != "way") continue;
                const OsmWay& way = *ways.at(member.ref);
                EXPECT_NE(tagValue(way.tags, "highway"), "") << way.id;
                if (tagValue(way.tags, "garmin:type") == "0xc") restricted.insert(way.id);
            }
        EXPECT_EQ(restricted.size(), c.restricted);
    }
}

// ---- The parts on their own ------------------------------------------------

// Every table of every routing map reads whole: each road of the network
// (house-number roads too), each restriction record (the grid's with Table
// B nodes and two-byte Table C lengths, the long road's with 16-bit node
// offsets), and those of the city map an older compiler laid out otherwise
// (tests/data/realmaps, see SOURCES.md there).
TEST(Routing, TheTablesOfTheTestMapsReadWhole)
{
    const std::string older = realMap("routable-mkgmap-r2328.img");
    struct Case {
        std::string path;
        size_t maps;
        size_t roads, restrictions;
    } cases[] = {
        {testMap("routing-roads.img"), 1, 54, 1},
        {testMap("routing-turns.img"), 1, 43, 22},
        {testMap("routing-tiles.img"), 3, 54 + 43 + 4900, 1 + 22 + 3072},
        {testMap("details-route.img"), 1, 2, 0},  // two streets; the brook is no road
        {testMap("features.img"), 1, 0, 0},  // NET without NOD
        // Its NET1 holds 3,996 records, every one routable.
        {older, 1, 3996, 352},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.path == older) {
            ASSERT_TRUE(fileExists(older)) << missingRealMap(older);
        }
        MapSet set;
        set.open(c.path);
        set.parse();
        ASSERT_EQ(set.maps.size(), c.maps);
        size_t roads = 0, restrictions = 0;
        for (const Map& map : set.maps) {
            RoutingTables tables = readRoutingTables(map);
            EXPECT_EQ(tables.damaged, 0u);
            roads += tables.roads.size();
            restrictions += tables.restrictions.size();
        }
        EXPECT_EQ(roads, c.roads);
        EXPECT_EQ(restrictions, c.restrictions);
    }

    // On the older map, six roads without a NET1 record have entries whose
    // NET1 pointer is 0, as if they were the road whose record opens NET1: a
    // one-way road of speed 1 open to all, by its own entry and its NOD2
    // record; theirs deny all but pedestrians.
    MapSet set;
    set.open(older);
    set.parse();
    const RoutingTables tables = readRoutingTables(set.maps.at(0));
    ASSERT_EQ(tables.roads.count(0), 1u);
    const RoadRouting& first = tables.roads.at(0);
    EXPECT_EQ(first.roadClass, 0);
    EXPECT_EQ(first.speed, 1);
    EXPECT_TRUE(first.oneWay);
    EXPECT_EQ(first.denied, 0);
}

TEST(Routing, TheTurnComesFromTheBearings)
{
    struct Case {
        double into, outOf;
        const char* kind;
    } cases[] = {
        {0, 0, "no_straight_on"},     {0, 29.9, "no_straight_on"},  {0, -29.9, "no_straight_on"},
        {0, 30, "no_right_turn"},     {0, -30, "no_left_turn"},     {0, 90, "no_right_turn"},
        {0, 270, "no_left_turn"},     {0, 150, "no_right_turn"},    {0, 150.1, "no_u_turn"},
        {0, 180, "no_u_turn"},        {0, -180, "no_u_turn"},       {350, 10, "no_straight_on"},
        {10, 350, "no_straight_on"},  {-170, 170, "no_straight_on"}, {170, -100, "no_right_turn"},
        {-90, 180, "no_left_turn"},
    };
    for (const Case& c : cases) EXPECT_EQ(restrictionKind(c.into, c.outOf), c.kind) << c.into << " " << c.outOf;
}

TEST(Routing, ExemptClassesBecomeExcept)
{
    struct Case {
        uint8_t exempt;
        const char* value;
    } cases[] = {
        {0, ""},
        {vehicle::bicycle, "bicycle"},
        {vehicle::bus | vehicle::taxi, "psv"},
        {vehicle::bus, "bus"},
        {vehicle::taxi, "taxi"},
        {vehicle::bicycle | vehicle::truck, "bicycle;hgv"},
        // What the compiler writes for restriction:hgv=*: all but trucks.
        {vehicle::car | vehicle::bus | vehicle::taxi | vehicle::delivery | vehicle::bicycle,
         "bicycle;motorcar;goods;psv"},
        // Foot and emergency vehicles have no value of their own.
        {vehicle::foot | vehicle::emergency, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(exceptValue(c.exempt), c.value) << int(c.exempt);
}

TEST(Routing, APolylineIsSplitAtTheVertexNearestEachViaNode)
{
    const std::vector<NodePosition> line = {{0, 0}, {10, 0}, {20, 0}, {21, 0}, {30, 0}};
    struct Case {
        std::vector<NodePosition> vias;
        int32_t tolerance;
        std::vector<size_t> cuts;
    } cases[] = {
        {{{10, 0}}, 1, {1}},
        {{{20, 1}}, 1, {2}},
        {{{20, 2}}, 1, {}},          // too far
        {{{21, 0}, {10, 0}}, 1, {1, 3}},
        {{{20, 0}, {20, 0}}, 1, {2}},
        {{{21, 0}}, 4, {3}},         // the nearest of two within reach
        {{{0, 0}, {30, 0}}, 1, {}},  // the ends
        {{{15, 0}}, 4, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(splitIndexes(line, c.vias, c.tolerance), c.cuts);
}

TEST(Routing, AttributesBecomeTagsUnlessTheHighwayImpliesThem)
{
    const uint8_t motor =
        vehicle::car | vehicle::bus | vehicle::taxi | vehicle::truck | vehicle::delivery | vehicle::emergency;
    struct Case {
        const char* highway;
        RoadRouting road;
        const char* tags;
    } cases[] = {
        {"residential", {}, ""},
        {"residential", {2, 5, true, false, 0, false, false, RoadCategory::none}, "toll=yes"},
        {"residential", {0, 0, false, false, vehicle::all, true, false, RoadCategory::none}, "access=no"},
        {"residential", {0, 0, false, false, motor, true, false, RoadCategory::none},
         "access=destination motor_vehicle=no"},
        {"residential", {0, 0, false, false, motor | vehicle::foot, false, false, RoadCategory::none},
         "motor_vehicle=no foot=no"},
        {"residential", {0, 0, false, false, vehicle::truck | vehicle::delivery | vehicle::emergency, false, false,
                         RoadCategory::none},
         "hgv=no goods=no emergency=no"},
        {"motorway", {0, 0, false, false, vehicle::foot | vehicle::bicycle | vehicle::bus, false, false,
                      RoadCategory::none},
         "bus=no"},
        {"footway", {0, 0, false, false, vehicle::all & ~vehicle::foot, false, false, RoadCategory::none}, ""},
        {"footway", {0, 0, false, false, vehicle::all, false, false, RoadCategory::none}, "access=no"},
        {"cycleway", {0, 0, false, false, motor | vehicle::foot, false, false, RoadCategory::none}, "foot=no"},
        {"residential", {0, 0, false, false, 0, false, false, RoadCategory::roundabout}, "junction=roundabout"},
        {"track", {0, 0, false, false, 0, false, false, RoadCategory::unpaved}, "surface=unpaved"},
        {"", {0, 0, false, false, 0, false, false, RoadCategory::ferry}, "route=ferry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tags);
        Tags tags{{"garmin:type", "0x6"}, {"garmin:feature", "polyline"}};
        tag(tags, "highway", c.highway);
        Tags expected = tags;
        addRoutingTags(tags, c.road);
        expected.insert(expected.begin() + 1, {{"garmin:road_class", std::to_string(c.road.roadClass)},
                                               {"garmin:road_speed", std::to_string(c.road.speed)}});
        std::string added = text(Tags(tags.begin() + ptrdiff_t(expected.size()), tags.end()));
        EXPECT_EQ(Tags(tags.begin(), tags.begin() + ptrdiff_t(expected.size())), expected);
        EXPECT_EQ(added, c.tags);
    }
    // A key the type's tags hold already stays as it is.
    Tags ferry{{"garmin:type", "0x1b"}, {"route", "ferry"}, {"junction", "roundabout"}, {"surface", "unpaved"}};
    const Tags before = ferry;
    for (RoadCategory category : {RoadCategory::ferry, RoadCategory::roundabout, RoadCategory::unpaved}) {
        ferry = before;
        RoadRouting road;
        road.category = category;
        addRoutingTags(ferry, road);
        EXPECT_EQ(ferry.size(), before.size() + 2);
    }
}

TEST(Routing, StagedMembersReadBack)
{
    using Type = RelationMember::Type;
    const std::vector<RelationMember> members = {
        {Type::way, 12, "from"}, {Type::node, 5, "via"}, {Type::relation, 999999999999999999, "to"}};
    const std::string text = relationMembers(members);
    EXPECT_EQ(text, "w12@from,n5@via,r999999999999999999@to");
    const std::vector<RelationMember> back = parseRelationMembers(text, 10000000000);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].ref, 10000000012);
    EXPECT_EQ(back[1].type, Type::node);
    EXPECT_EQ(back[2].role, "to");
    EXPECT_TRUE(parseRelationMembers("").empty());
    for (const char* bad : {"x1@from", "w@from", "w12from", "w1x@a", "w1234567890123456789@a", "@", "w1@a,,w2@b"})
        EXPECT_EQ(errorOf([&] { parseRelationMembers(bad); }), "Bad relation members in stage") << bad;
}

} // namespace
