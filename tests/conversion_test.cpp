// End-to-end conversions of maps compiled by mkgmap from the OSM inputs in
// tests/data/osm, checked against those inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include "support/command.hpp"
#include "support/osm_reader.hpp"
#include "support/stage_reader.hpp"
#include "vector/common/e7.hpp"
#include "vector/output/xml_text.hpp"

namespace {

const double mapUnit = 360.0 / 16777216.0;
const double tolerance = mapUnit + 1e-7;  // one map unit, plus the 7-decimal output

std::string input(const std::string& name) { return std::string(VEXTREL_DATA) + "/osm/" + name; }

bool near(double a, double b) { return std::fabs(a - b) <= tolerance; }

int osmium(const std::string& args) { return std::system(("osmium " + args + " > /dev/null 2>&1").c_str()); }

TEST(Conversion, EveryNamedInputFeatureComesBackInPlace)
{
    for (const char* map : {"features.img", "cp1251.img", "latin1.img"}) {
        std::string source = std::string(map) == "features.img" ? "features.osm"
                             : std::string(map) == "cp1251.img" ? "cp1251.osm"
                                                                 : "latin1.osm";
        Converted c = convert(map, {"--contours"});
        ASSERT_EQ(c.result.status, 0) << map << c.result.err;
        OsmData in = parseOsm(readFile(input(source)));
        for (const OsmNode& n : in.nodes) {
            std::string name = tagValue(n.tags, "name");
            if (name.empty()) continue;
            std::string label = name;
            if (tagValue(n.tags, "natural") == "peak" && !tagValue(n.tags, "ele").empty())
                label += " (" + tagValue(n.tags, "ele") + ")";
            const OsmNode* out = poiNamed(c.osm, label);
            ASSERT_NE(out, nullptr) << map << ": POI " << label;
            EXPECT_TRUE(near(out->lat, n.lat) && near(out->lon, n.lon)) << map << ": POI " << label;
        }
        for (const OsmWay& w : in.ways) {
            std::string name = tagValue(w.tags, "name");
            if (tagValue(w.tags, "contour") == "elevation") name = tagValue(w.tags, "ele");
            if (name.empty()) continue;
            const OsmWay* out = wayNamed(c.osm, name);
            ASSERT_NE(out, nullptr) << map << ": way " << name;
            // Every output vertex is one of the input vertices, and the ends stay.
            for (int64_t ref : out->refs) {
                const OsmNode& o = c.osm.node(ref);
                bool found = std::any_of(w.refs.begin(), w.refs.end(), [&](int64_t r) {
                    return near(in.node(r).lat, o.lat) && near(in.node(r).lon, o.lon);
                });
                EXPECT_TRUE(found) << map << ": way " << name << " vertex " << o.lat << "," << o.lon;
            }
            // mkgmap keeps every vertex of these ways. It splits the
            // roundabout of features.img in two where the boulevard joins,
            // and each split repeats one node.
            std::vector<const OsmWay*> pieces = waysNamed(c.osm, name);
            size_t vertices = 0;
            for (const OsmWay* piece : pieces) vertices += piece->refs.size();
            EXPECT_EQ(vertices, w.refs.size() + pieces.size() - 1) << map << ": way " << name;
            // Rings may start anywhere; open ways keep their first vertex.
            if (w.refs.front() == w.refs.back()) continue;
            const OsmNode& first = in.node(w.refs.front());
            EXPECT_TRUE(near(c.osm.node(out->refs.front()).lat, first.lat) &&
                        near(c.osm.node(out->refs.front()).lon, first.lon))
                << map << ": way " << name;
        }
    }
}

TEST(Conversion, OsmToolsAcceptTheOutput)
{
    Converted c = convert("features.img", {"--contours"});
    ASSERT_EQ(c.result.status, 0);
    EXPECT_EQ(osmium("fileinfo -e " + c.dir / "out.osm"), 0);
    EXPECT_EQ(osmium("check-refs " + c.dir / "out.osm"), 0);
    Converted four = convert("four-tiles.img", {"--jobs", "4"});
    ASSERT_EQ(four.result.status, 0);
    EXPECT_EQ(osmium("check-refs " + four.dir / "out.osm"), 0);
    EXPECT_EQ(osmium("fileinfo -e " + four.dir / "out.osm"), 0);
}

TEST(Conversion, TagsFollowTheTypeTables)
{
    Converted c = convert("features.img", {"--contours"});
    ASSERT_EQ(c.result.status, 0);
    const struct {
        const char* name;
        bool way;
        const char* tags;
    } expected[] = {
        {"Кръгово", true,
         "garmin:type=0xc;garmin:feature=polyline;name=Кръгово;highway=residential;junction=roundabout;"},
        {"Искър", true, "garmin:type=0x1f;garmin:feature=polyline;name=Искър;waterway=river;"},
        {"Смрадливото езеро", true, "garmin:type=0x3c;name=Смрадливото езеро;natural=water;"},
        {"Борова гора", true, "garmin:type=0x50;name=Борова гора;natural=wood;"},
        {"2300", true, "garmin:type=0x22;garmin:feature=polyline;name=2300;contour=elevation;"},
        {"Червена пътека", true,
         "garmin:type=0x10e00;garmin:feature=extended_polyline;name=Червена пътека;highway=path;foot=yes;"
         "trailblazed=yes;garmin:route_overlay=yes;"},
        {"Резерват Рила", true, "garmin:type=0x10f04;name=Резерват Рила;"},
        {"Vrah (2376)", false,
         "garmin:type=0x6616;garmin:feature=poi;name=Vrah (2376);natural=peak;ele=2376;garmin:mapset=30000001;"},
        {"Malak Vrah", false, "garmin:type=0x6616;garmin:feature=poi;name=Malak Vrah;natural=peak;"
                              "garmin:mapset=30000001;"},
        {"1250", false, "garmin:type=0x6600;garmin:feature=poi;name=1250;ele=1250;garmin:legend=triangulation;"
                        "garmin:mapset=30000001;"},
        {"Ресторант Рила", false, "garmin:type=0x6501;garmin:feature=poi;name=Ресторант Рила;"
                                  "garmin:legend=restaurant;amenity=restaurant;garmin:mapset=30000001;"},
        {"Църква Св. Никола", false, "garmin:type=0x2c0b;garmin:feature=poi;name=Църква Св. Никола;"
                                     "garmin:legend=church;amenity=place_of_worship;garmin:mapset=30000001;"},
        {"Спирка Център", false, "garmin:type=0x640e;garmin:feature=poi;name=Спирка Център;"
                                 "garmin:legend=bus_stop_station;highway=bus_stop;garmin:mapset=30000001;"},
        {"Къмпинг Бор", false, "garmin:type=0x12b05;garmin:feature=poi;name=Къмпинг Бор;tourism=camp_site;"
                               "garmin:mapset=30000001;"},
        {"Банкомат", false, "garmin:type=0x2f06;garmin:feature=poi;name=Банкомат;garmin:mapset=30000001;"},
    };
    for (const auto& e : expected) {
        if (e.way) {
            const OsmWay* w = wayNamed(c.osm, e.name);
            ASSERT_NE(w, nullptr) << e.name;
            EXPECT_EQ(tagsOf(w->tags), e.tags);
        } else {
            const OsmNode* n = poiNamed(c.osm, e.name);
            ASSERT_NE(n, nullptr) << e.name;
            EXPECT_EQ(tagsOf(n->tags), e.tags);
        }
    }
    // The unnamed 0x04 area has a single tag and is not stored; areas are rings.
    for (const OsmWay& w : c.osm.ways) {
        EXPECT_NE(tagValue(w.tags, "garmin:type"), "0x4");
        if (tagValue(w.tags, "garmin:feature").empty()) {
            EXPECT_EQ(w.refs.front(), w.refs.back());
        }
    }
}

TEST(Conversion, FileTextAndStandardError)
{
    Converted c = convert("features.img");
    ASSERT_EQ(c.result.status, 0);
    EXPECT_EQ(c.result.err, "Maps=1 TYP icons=0 jobs=1\n"
                            "  map 30000001 finest=24 extended-route-bpc=24 24:0KiB \n"
                            "Finished 1 maps; lines=11 areas=5 rawPOIs=13 uniquePOItypes=10 parseStops=0 "
                            "extendedOutsideBounds=0\n"
                            "Wrote " + c.dir / "out.osm" + "\n");
    EXPECT_EQ(c.text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<osm version=\"0.6\" generator=\"vextrel-core-0.6\" upload=\"never\">\n",
                           0),
              0u);
    EXPECT_EQ(c.text.substr(c.text.size() - 7), "</osm>\n");
    const std::regex node("<node id=\"[1-9][0-9]*\" version=\"1\" lat=\"-?[0-9]+\\.[0-9]{7}\" "
                          "lon=\"-?[0-9]+\\.[0-9]{7}\">(<tag k=\"[^\"]*\" v=\"[^\"]*\"/>)*</node>");
    const std::regex way("<way id=\"[1-9][0-9]*\" version=\"1\">(<nd ref=\"[1-9][0-9]*\"/>){2,}"
                         "(<tag k=\"[^\"]*\" v=\"[^\"]*\"/>){2,}</way>");
    size_t lines = 0, nodes = 0, ways = 0;
    std::istringstream text(c.text);
    for (std::string line; std::getline(text, line); ++lines) {
        if (lines < 2 || line == "</osm>") continue;
        if (std::regex_match(line, node)) ++nodes;
        else if (std::regex_match(line, way)) ++ways;
        else ADD_FAILURE() << line;
    }
    EXPECT_EQ(nodes, c.osm.nodes.size());
    EXPECT_EQ(ways, c.osm.ways.size());
    // Single stage: way nodes from 1, POIs from 1000000000001, ways from 1.
    EXPECT_EQ(c.osm.nodes.front().id, 1);
    EXPECT_EQ(c.osm.ways.front().id, 1);
    EXPECT_EQ(poiNamed(c.osm, "Vrah (2376)")->id / 1000000000000, 1);
}

TEST(Conversion, WorkerCountDoesNotChangeTheFeatures)
{
    Converted one = convert("four-tiles.img", {"--jobs", "1"});
    ASSERT_EQ(one.result.status, 0);
    auto reference = features(one.osm);
    EXPECT_EQ(reference.size(), 4u * (2 + 4) - 0u);  // per tile: two POIs, two roads, a trail and an area
    for (const char* jobs : {"2", "4"}) {
        Converted many = convert("four-tiles.img", {"--jobs", jobs, "--keep-temp"});
        ASSERT_EQ(many.result.status, 0);
        EXPECT_EQ(features(many.osm), reference) << jobs;
        // Ids ascend within nodes and within ways, whatever stage holds what.
        for (size_t i = 1; i < many.osm.nodes.size(); ++i) EXPECT_LT(many.osm.nodes[i - 1].id, many.osm.nodes[i].id);
        for (size_t i = 1; i < many.osm.ways.size(); ++i) EXPECT_LT(many.osm.ways[i - 1].id, many.osm.ways[i].id);
        for (int i = 0; i < std::atoi(jobs); ++i)
            EXPECT_TRUE(fileExists(many.dir / ("out.osm.stage.sqlite.worker" + std::to_string(i) + ".sqlite")));
        EXPECT_FALSE(fileExists(many.dir / ("out.osm.stage.sqlite.worker" + std::string(jobs) + ".sqlite")));
    }
    // Which worker takes which map depends on timing; whatever they took,
    // every id lies in the range of its kind and stage.
    Converted two = convert("four-tiles.img", {"--jobs", "2"});
    ASSERT_EQ(two.result.status, 0);
    for (const OsmNode& n : two.osm.nodes) {
        int64_t local = n.id % 10000000000;
        int64_t stage = n.id < 1000000000000 ? n.id / 10000000000 : (n.id - 1000000000000) / 10000000000;
        EXPECT_TRUE(stage == 0 || stage == 1) << n.id;
        EXPECT_GT(local, 0) << n.id;
    }
}

// A way as the stages and the file can both tell it: its stage, the E7
// positions of its nodes and its tags.
using StageWay = std::tuple<size_t, std::vector<std::pair<int32_t, int32_t>>, vector_export::Tags>;

vector_export::Tags tagsIn(const std::string& elements)
{
    vector_export::Tags tags;
    vector_export::readTags(elements, tags);
    return tags;
}

// Checks one run's output against the stages it kept: whatever each stage
// holds comes out under that stage's offset (stage s adds s * 10^10 to node,
// POI and way ids alike) and no id repeats. Returns how many POIs the stages
// after the first held.
size_t expectStageOffsets(const Converted& c, size_t stages)
{
    const int64_t span = 10000000000;
    EXPECT_EQ(c.osm.nodeIndex.size(), c.osm.nodes.size()) << "a node id repeats";
    std::multiset<StageWay> outputWays;
    for (const OsmWay& way : c.osm.ways) {
        const size_t stage = size_t((way.id - 1) / span);
        std::vector<std::pair<int32_t, int32_t>> nodes;
        for (int64_t ref : way.refs) {
            EXPECT_EQ(size_t((ref - 1) / span), stage) << "way " << way.id << " node " << ref;
            const OsmNode& node = c.osm.node(ref);
            nodes.emplace_back(vector_export::toE7(node.lon), vector_export::toE7(node.lat));
        }
        outputWays.emplace(stage, nodes, way.tags);
    }

    std::multiset<StageWay> stagedWays;
    size_t stagedPois = 0, laterPois = 0;
    for (size_t stage = 0; stage < stages; ++stage) {
        std::string path = c.dir / ("out.osm.stage.sqlite.worker" + std::to_string(stage) + ".sqlite");
        for (const StagedPoi& poi : readStagedPois(path)) {
            ++stagedPois;
            if (stage > 0) ++laterPois;
            const int64_t id = poi.id + int64_t(stage) * span;
            EXPECT_EQ(c.osm.nodeIndex.count(id), 1u) << "POI " << poi.id << " of stage " << stage;
            if (c.osm.nodeIndex.count(id) == 0) continue;
            const OsmNode& node = c.osm.node(id);
            EXPECT_EQ(vector_export::toE7(node.lat), poi.lat) << id;
            EXPECT_EQ(vector_export::toE7(node.lon), poi.lon) << id;
            EXPECT_EQ(node.tags, tagsIn(poi.tags)) << id;
        }
        for (const StagedWay& way : readStagedWays(path)) stagedWays.emplace(stage, way.nodes, tagsIn(way.tags));
    }
    EXPECT_EQ(stagedPois, 8u);
    EXPECT_EQ(std::count_if(c.osm.nodes.begin(), c.osm.nodes.end(), [](const OsmNode& n) { return !n.tags.empty(); }),
              8);
    EXPECT_EQ(outputWays, stagedWays);
    EXPECT_EQ(stagedWays.size(), 16u);
    return laterPois;
}

TEST(Conversion, EveryStageKeepsItsIdOffsetWhoeverTookWhichMap)
{
    // Which worker takes which map depends on timing: the first worker may
    // take every map before the others have opened their stages (about one
    // run in five with two workers here). Each run is checked against the
    // stages it kept; runs repeat until a later stage held POIs, so that its
    // offset is seen whatever the scheduling.
    for (size_t jobs : {2, 4}) {
        SCOPED_TRACE("--jobs " + std::to_string(jobs));
        size_t laterPois = 0;
        for (int attempt = 0; attempt < 20 && laterPois == 0 && !HasFailure(); ++attempt) {
            Converted c = convert("four-tiles.img", {"--jobs", std::to_string(jobs), "--keep-temp"});
            ASSERT_EQ(c.result.status, 0) << c.result.err;
            laterPois = expectStageOffsets(c, jobs);
        }
        EXPECT_GT(laterPois, 0u) << "no run gave a later stage a map";
    }
}

TEST(Conversion, StageFilesLiveWhereAndAsLongAsAsked)
{
    TempDir dir;
    std::string out = dir / "out.osm";
    CommandResult r = runVextrel({"--input", testMap("three-tiles.img"), "--output", out, "--jobs", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fileExists(out + ".stage.sqlite.worker0.sqlite"));
    EXPECT_FALSE(fileExists(out + ".stage.sqlite.worker1.sqlite"));

    // An existing output stops the run before any work.
    r = runVextrel({"--input", testMap("three-tiles.img"), "--output", out, "--jobs", "2", "--keep-temp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Maps=3 TYP icons=0 jobs=2\nERROR: Output already exists; refuse overwrite: " + out + "\n");
    EXPECT_FALSE(fileExists(out + ".stage.sqlite.worker0.sqlite"));

    std::string second = dir / "second.osm";
    std::string base = dir / "stages";
    r = runVextrel({"--input", testMap("three-tiles.img"), "--output", second, "--temp", base, "--jobs", "8",
                    "--keep-temp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.substr(0, 26), "Maps=3 TYP icons=0 jobs=8\n");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(fileExists(base + ".worker" + std::to_string(i) + ".sqlite"));
    EXPECT_FALSE(fileExists(base + ".worker3.sqlite"));
    EXPECT_FALSE(fileExists(second + ".stage.sqlite.worker0.sqlite"));

    // Kept stages stop the next run with the same stage paths.
    r = runVextrel({"--input", testMap("three-tiles.img"), "--output", dir / "third.osm", "--temp", base});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Maps=3 TYP icons=0 jobs=1\nERROR: Stage exists: " + base + ".worker0.sqlite\n");
    EXPECT_FALSE(fileExists(dir / "third.osm"));
}

TEST(Conversion, WorkerErrorEndsTheRunAfterTheOthers)
{
    TempDir dir;
    CommandResult r = runVextrel({"--input", testMap("four-tiles.img"), "--output", dir / "out.osm", "--temp",
                                  dir / "missing/stage", "--jobs", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Maps=4 TYP icons=0 jobs=2\nERROR: Unable to open staging database\n");
    EXPECT_FALSE(fileExists(dir / "out.osm"));
}

TEST(Conversion, BoxKeepsWholeShapesAndFiltersPoints)
{
    // A box around the west half of the features map: roads crossing its edge
    // stay whole, POIs outside it go.
    Converted all = convert("features.img");
    Converted part = convert("features.img", {"--bbox", "23.57,42.17,23.5845,42.19"});
    ASSERT_EQ(part.result.status, 0) << part.result.err;
    size_t pois = 0;
    for (const OsmNode& n : part.osm.nodes) {
        if (n.tags.empty()) continue;
        ++pois;
        EXPECT_TRUE(n.lon >= 23.57 && n.lon <= 23.5845) << tagsOf(n.tags);
    }
    EXPECT_GT(pois, 0u);
    EXPECT_LT(pois, 13u);
    // One subdivision covers this small map, so every way is kept whole.
    EXPECT_EQ(part.osm.ways.size(), all.osm.ways.size());
    const OsmWay* road = wayNamed(part.osm, "булевард Христо Ботев");
    ASSERT_NE(road, nullptr);
    EXPECT_EQ(road->refs.size(), wayNamed(all.osm, "булевард Христо Ботев")->refs.size());
}

TEST(Conversion, ContoursAndAllLevelsChangeWhatIsRead)
{
    CommandResult plain = runVextrel({"--input", testMap("features.img"), "--inspect"});
    CommandResult contours = runVextrel({"--input", testMap("features.img"), "--inspect", "--contours"});
    CommandResult all = runVextrel({"--input", testMap("features.img"), "--inspect", "--all-levels"});
    EXPECT_EQ(finishedLine(plain.err), "Finished 1 maps; lines=11 areas=5 rawPOIs=13 uniquePOItypes=10 parseStops=0 "
                                   "extendedOutsideBounds=0");
    EXPECT_EQ(finishedLine(contours.err), "Finished 1 maps; lines=13 areas=5 rawPOIs=13 uniquePOItypes=10 "
                                      "parseStops=0 extendedOutsideBounds=0");
    // The coarser levels repeat some lines and areas.
    EXPECT_EQ(finishedLine(all.err), "Finished 1 maps; lines=13 areas=9 rawPOIs=13 uniquePOItypes=10 parseStops=0 "
                                 "extendedOutsideBounds=0");
}

} // namespace
