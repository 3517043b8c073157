// Whole roads under --rebuild: a road the compiler stored twice, once with
// more tags, comes back once with the fuller tags; no way holds a segment
// twice; and every way of a turn restriction still ends at its via node,
// none a loop back to it. On hand-made pieces, on whole-roads.img, and on
// the city map mkgmap r2328 compiled (tests/data/realmaps, see SOURCES.md
// there), whose output Routino's planetsplitter reads as well as the plain
// conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/command.hpp"
#include "support/osm_reader.hpp"
#include "vector/rebuild/twins.hpp"
#include "vector/rebuild/way_runs.hpp"

using namespace vector_export;

namespace {

// ---- Twins among hand-made pieces -------------------------------------------

// Groups by number: lines 0 to 3 and 7 to 8, areas 4 to 6, each with the
// tags given (group 7 at another level).
struct HandGroup {
    bool area;
    int bits;
    const char* tags;
};
const HandGroup handGroups[] = {
    {false, 24, "<tag k=\"highway\" v=\"residential\"/>"},
    {false, 24, "<tag k=\"highway\" v=\"residential\"/><tag k=\"oneway\" v=\"yes\"/>"},
    {false, 24, "<tag k=\"highway\" v=\"residential\"/><tag k=\"maxspeed\" v=\"30\"/>"},
    {false, 24, "<tag k=\"highway\" v=\"service\"/>"},
    {true, 24, "<tag k=\"building\" v=\"yes\"/>"},
    {true, 24, "<tag k=\"name\" v=\"Hall\"/><tag k=\"building\" v=\"yes\"/>"},
    {true, 24, "<tag k=\"landuse\" v=\"retail\"/>"},
    {false, 22, "<tag k=\"highway\" v=\"residential\"/><tag k=\"oneway\" v=\"yes\"/>"},
    {false, 24,
     "<tag k=\"oneway\" v=\"yes\"/><tag k=\"maxspeed\" v=\"30\"/><tag k=\"highway\" v=\"residential\"/>"},
};

struct HandPiece {
    uint32_t group;
    std::vector<uint32_t> vertices;
};

RebuildInput inputOf(const std::vector<HandPiece>& pieces)
{
    RebuildInput input;
    for (const HandGroup& hand : handGroups) {
        WayGroup group;
        group.area = hand.area;
        group.bits = hand.bits;
        const auto key = input.groupIndex.emplace(std::string(5, char('0' + input.groups.size())) + hand.tags,
                                                  uint32_t(input.groups.size()));
        group.key = &key.first->first;
        input.groups.push_back(group);
    }
    for (const HandPiece& hand : pieces) {
        Piece piece;
        piece.group = hand.group;
        piece.first = input.vertices.size();
        piece.count = uint32_t(hand.vertices.size());
        input.vertices.append(hand.vertices.begin(), hand.vertices.end());
        input.pieces.push_back(piece);
    }
    return input;
}

// The twins as text: "piece=fuller", separated by spaces.
std::string describe(const std::vector<TwinPiece>& twins)
{
    std::string text;
    for (const TwinPiece& twin : twins)
        text += (text.empty() ? "" : " ") + std::to_string(twin.piece) + "=" + std::to_string(twin.fuller);
    return text;
}

TEST(RebuildTwins, FindsPiecesThatAnotherOfTheSameShapeTagsMoreFully)
{
    const struct {
        const char* name;
        std::vector<HandPiece> pieces;
        std::vector<uint32_t> leftOut;
        const char* twins;
    } cases[] = {
        {"a road once more with oneway", {{0, {1, 2, 3}}, {1, {1, 2, 3}}}, {}, "0=1"},
        {"the fuller first, the other the other way round", {{1, {1, 2, 3}}, {0, {3, 2, 1}}}, {}, "1=0"},
        {"the fullest takes the others, whatever the order of its tags", {{8, {1, 2, 3}}, {1, {1, 2, 3}}, {2, {1, 2, 3}}, {0, {1, 2, 3}}}, {},
         "1=0 2=0 3=0"},
        {"a value that differs: two roads", {{0, {1, 2, 3}}, {3, {1, 2, 3}}}, {}, ""},
        {"each adds a tag of its own: two roads", {{1, {1, 2, 3}}, {2, {1, 2, 3}}}, {}, ""},
        {"with each of those, the earliest of the most tags", {{1, {1, 2, 3}}, {2, {1, 2, 3}}, {0, {1, 2, 3}}}, {},
         "2=0"},
        {"another level", {{0, {1, 2, 3}}, {7, {1, 2, 3}}}, {}, ""},
        {"another vertex", {{0, {1, 2, 3}}, {1, {1, 2, 4}}}, {}, ""},
        {"a piece left out already", {{0, {1, 2, 3}}, {1, {1, 2, 3}}}, {1}, ""},
        {"a building once named, from another start", {{4, {1, 2, 3, 4, 1}}, {5, {3, 4, 1, 2, 3}}}, {}, "0=1"},
        {"a building and a landuse of one outline", {{4, {1, 2, 3, 4, 1}}, {6, {1, 2, 3, 4, 1}}}, {}, ""},
        {"a line and an area of the same vertices", {{0, {1, 2, 3, 1}}, {5, {1, 2, 3, 1}}}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(findTwins(inputOf(c.pieces), c.leftOut)), c.twins);
    }
}

// A relation member naming a twin names the piece written instead.
TEST(RebuildTwins, MembersNameThePieceWritten)
{
    RebuildInput input = inputOf({{0, {1, 2, 3}}, {3, {3, 4}}, {1, {3, 2, 1}}});
    input.relations.push_back(StagedRelation{0,
                                             {{RelationMember::Type::way, 0, "from"},
                                              {RelationMember::Type::node, 0, "via"},
                                              {RelationMember::Type::way, 1, "to"}},
                                             ""});
    referToFuller(input, findTwins(input, {}));
    std::vector<int64_t> refs;
    for (const RelationMember& member : input.relations[0].members) refs.push_back(member.ref);
    EXPECT_EQ(refs, (std::vector<int64_t>{2, 0, 1}));
}

// ---- The runs a joined line is written as -----------------------------------

std::string runsOf(const std::vector<uint32_t>& vertices, bool oneway)
{
    std::string text;
    for (const auto& [begin, end] : wayRuns(vertices.data(), vertices.size(), oneway))
        text += (text.empty() ? "" : " ") + std::to_string(begin) + "-" + std::to_string(end);
    return text;
}

TEST(WayRuns, NoRunHoldsASegmentTwice)
{
    std::vector<uint32_t> long3000;
    for (uint32_t v = 0; v < 3000; ++v) long3000.push_back(v);
    long3000.push_back(2998);
    const struct {
        const char* name;
        std::vector<uint32_t> vertices;
        bool oneway;
        const char* runs;
    } cases[] = {
        {"a line", {1, 2, 3}, false, "0-3"},
        {"a ring", {1, 2, 3, 1}, false, "0-4"},
        {"a ring through one point twice", {1, 2, 3, 1, 4, 5, 1}, false, "0-7"},
        {"out to a spike and on", {1, 2, 3, 2, 4}, false, "0-3 2-5"},
        {"out and back: the way back left out", {1, 2, 1}, false, "0-2"},
        {"one-way out and back: both ways", {1, 2, 1}, true, "0-2 1-3"},
        {"twice round a ring", {1, 2, 3, 1, 2, 3, 1}, false, "0-4"},
        {"twice round a one-way ring", {1, 2, 3, 1, 2, 3, 1}, true, "0-4"},
        {"round a one-way ring and back", {1, 2, 3, 1, 3, 2, 1}, true, "0-4 3-7"},
        {"round a ring and back", {1, 2, 3, 1, 3, 2, 1}, false, "0-4"},
        {"back over a part, then on", {1, 2, 3, 4, 3, 2, 5}, false, "0-4 3-7"},
        {"a run of the most nodes, then back one step", long3000, false, "0-2000 1999-3000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runsOf(c.vertices, c.oneway), c.runs);
    }
}

// ---- Converted maps -----------------------------------------------------------

using TagList = std::vector<std::pair<std::string, std::string>>;

// True when every tag of `a` is among those of `b`.
bool tagsWithin(const TagList& a, const TagList& b)
{
    return std::all_of(a.begin(), a.end(),
                       [&](const auto& tag) { return std::find(b.begin(), b.end(), tag) != b.end(); });
}

// Pairs of tagged ways over the same nodes (in either order) whose tags one
// holds all of the other's, as "id=id". The untagged ways of multipolygons
// are left aside.
std::vector<std::string> twinWays(const OsmData& osm)
{
    std::map<std::vector<int64_t>, std::vector<const OsmWay*>> byNodes;
    for (const OsmWay& way : osm.ways) {
        if (way.tags.empty()) continue;
        std::vector<int64_t> key = way.refs, back(way.refs.rbegin(), way.refs.rend());
        byNodes[std::min(key, back)].push_back(&way);
    }
    std::vector<std::string> out;
    for (const auto& [nodes, ways] : byNodes)
        for (size_t i = 0; i < ways.size(); ++i)
            for (size_t j = i + 1; j < ways.size(); ++j)
                if (tagsWithin(ways[i]->tags, ways[j]->tags) || tagsWithin(ways[j]->tags, ways[i]->tags))
                    out.push_back(std::to_string(ways[i]->id) + "=" + std::to_string(ways[j]->id));
    return out;
}

// The restrictions with a "from" or "to" way that does not start or end at
// the via node, or does both, as "relation:role".
std::vector<std::string> waysAwayFromTheirVia(const OsmData& osm)
{
    std::map<int64_t, const OsmWay*> ways;
    for (const OsmWay& way : osm.ways) ways[way.id] = &way;
    std::vector<std::string> out;
    for (const OsmRelation& relation : osm.relations) {
        if (tagValue(relation.tags, "type") != "restriction") continue;
        const auto via = std::find_if(relation.members.begin(), relation.members.end(),
                                      [](const OsmMember& m) { return m.type == "node" && m.role == "via"; });
        if (via == relation.members.end()) continue;
        for (const OsmMember& member : relation.members) {
            if (member.type != "way" || (member.role != "from" && member.role != "to")) continue;
            const OsmWay& way = *ways.at(member.ref);
            const bool first = way.refs.front() == via->ref, last = way.refs.back() == via->ref;
            if (first == last) out.push_back(std::to_string(relation.id) + ":" + member.role);
        }
    }
    return out;
}

TEST(WholeRoads, TheFixtureComesBackWhole)
{
    const std::vector<std::string> rebuild{"--rebuild", "--routing"};
    for (bool rebuilt : {false, true}) {
        SCOPED_TRACE(rebuilt ? "--rebuild" : "plain");
        Converted out = convert("whole-roads.img", rebuilt ? rebuild : std::vector<std::string>{"--routing"});
        ASSERT_EQ(out.result.status, 0) << out.result.err;
        EXPECT_EQ(waysAwayFromTheirVia(out.osm), std::vector<std::string>());
        EXPECT_EQ(waysRepeatingASegment(out.osm), std::vector<int64_t>());
        if (!rebuilt) {
            // What the map holds: both twins.
            EXPECT_EQ(twinWays(out.osm).size(), 2u);
            continue;
        }
        EXPECT_EQ(twinWays(out.osm), std::vector<std::string>());
        // Twin Street once, one-way; Twin Hall once, named.
        const std::vector<const OsmWay*> street = waysNamed(out.osm, "Twin Street");
        ASSERT_EQ(street.size(), 1u);
        EXPECT_EQ(tagValue(street[0]->tags, "oneway"), "yes");
        EXPECT_EQ(waysNamed(out.osm, "Twin Hall").size(), 1u);
        EXPECT_EQ(std::count_if(out.osm.ways.begin(), out.osm.ways.end(),
                                [](const OsmWay& way) { return tagValue(way.tags, "building") == "yes"; }),
                  1);
        // Back Lane as it was given, each way ending where they overlap.
        EXPECT_EQ(waysNamed(out.osm, "Back Lane").size(), 2u);
        // Ring Road's ways meet again at their far ends, and stay two.
        EXPECT_EQ(waysNamed(out.osm, "Ring Road").size(), 2u);
        EXPECT_NE(out.result.err.find("Repaired: 0 made valid, 0 split at pinch points, 2 duplicates left out"),
                  std::string::npos)
            << out.result.err;
    }
}

// The report says what each twin left out gave way to.
TEST(WholeRoads, TheReportListsTheTwinsLeftOut)
{
    TempDir dir;
    CommandResult r = runVextrel({"--input", testMap("whole-roads.img"), "--output", dir / "out.osm", "--rebuild",
                                  "--routing", "--rebuild-report", dir / "repairs.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Each at the first vertex of the piece left out: Twin Street's without
    // oneway, the building without a name.
    EXPECT_EQ(readFile(dir / "repairs.csv"),
              "map,feature,kind,code,lat,lon,what\n"
              "\"85400001\",line,duplicate,\"0x6\",46.0010004,10.0009918,"
              "\"the same vertices as a line of map 85400001 with more tags; left out\"\n"
              "\"85400001\",area,duplicate,\"0x13\",46.0079956,10.0070000,"
              "\"the same ring as an area of map 85400001 with more tags; left out\"\n");
}

// The options the city maps are converted with for routers.
const std::vector<std::string> routerOptions{"--all-encodings", "--standard-tags", "--details", "--routing"};

std::vector<std::string> withRebuild()
{
    std::vector<std::string> options = routerOptions;
    options.push_back("--rebuild");
    return options;
}

TEST(WholeRoads, TheOlderCitysRoadsComeBackWhole)
{
    const std::string map = realMap("routable-mkgmap-r2328.img");
    ASSERT_TRUE(fileExists(map)) << missingRealMap(map);
    Converted out = convert(map, withRebuild());
    ASSERT_EQ(out.result.status, 0) << out.result.err;
    // Three buildings stored once with their names and once without, and
    // two roads that left a restriction's via node and met again.
    EXPECT_EQ(twinWays(out.osm), std::vector<std::string>());
    EXPECT_EQ(waysRepeatingASegment(out.osm), std::vector<int64_t>());
    EXPECT_EQ(waysAwayFromTheirVia(out.osm), std::vector<std::string>());
}

// What planetsplitter logs of a file in its error log, with the numbers
// taken out, each message with how often.
std::map<std::string, int> planetsplitterLog(const std::string& osm)
{
    TempDir dir;
    CommandResult r = runShell("cd '" + dir.path() + "' && planetsplitter --loggable --errorlog --dir=. --tmpdir=. '" +
                               osm + "' >/dev/null 2>&1 && sed 's/[0-9][0-9]*/N/g' error.log");
    EXPECT_EQ(r.status, 0);
    std::map<std::string, int> out;
    for (const std::string& line : splitLines(r.out)) ++out[line];
    return out;
}

// Routino takes every restriction of the rebuilt city: none has a via node
// off the end of a way, it misses no way that the plain conversion does not
// miss (the city's roundabouts without a highway tag and its ways of
// access=no, which it does not route on), and no way holds a segment twice.
TEST(WholeRoads, RoutinoTakesTheRebuiltCitysRestrictions)
{
    if (runShell("command -v planetsplitter >/dev/null 2>&1").status != 0)
        GTEST_SKIP() << "planetsplitter is not installed (Debian package routino, which scripts/setup installs)";
    const std::string map = realMap("routable-mkgmap-r2328.img");
    ASSERT_TRUE(fileExists(map)) << missingRealMap(map);
    Converted plain = convert(map, routerOptions);
    ASSERT_EQ(plain.result.status, 0) << plain.result.err;
    Converted rebuilt = convert(map, withRebuild());
    ASSERT_EQ(rebuilt.result.status, 0) << rebuilt.result.err;
    const std::map<std::string, int> before = planetsplitterLog(plain.dir / "out.osm");
    const std::map<std::string, int> after = planetsplitterLog(rebuilt.dir / "out.osm");
    const std::string missingWay = "Turn Relation N contains Way N that does not exist in the Routino database.";
    ASSERT_NE(before.count(missingWay), 0u);
    EXPECT_EQ(after.count(missingWay) ? after.at(missingWay) : 0, before.at(missingWay));
    for (const auto& [message, count] : after) {
        EXPECT_EQ(message.find("is not at the end of"), std::string::npos) << count << " x " << message;
        EXPECT_EQ(message.find("in way N is duplicated"), std::string::npos) << count << " x " << message;
    }
}

} // namespace
