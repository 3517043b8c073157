// --rebuild on rebuild.img, four tiles that mkgmap compiled from one data
// set: lines it cut at its piece length, at subdivision and at tile borders
// come back whole, over one node per position, in a file that does not
// depend on the number of workers.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/command.hpp"
#include "support/map_units.hpp"
#include "support/osm_reader.hpp"

namespace {

const OsmData& input()
{
    // Every tile holds the whole data set.
    static const OsmData osm = parseOsm(readFile(testMap("rebuild-1.osm")));
    return osm;
}

std::vector<const OsmWay*> inputWays(const std::string& name) { return waysNamed(input(), name); }

std::set<std::string> names(const OsmData& osm)
{
    std::set<std::string> out;
    for (const OsmWay& way : osm.ways) out.insert(tagValue(way.tags, "name"));
    return out;
}

// Way nodes are untagged; two at one position would be the seams the
// rebuild removes.
void expectOneNodePerPosition(const OsmData& osm)
{
    std::map<Units, int64_t> seen;
    for (const OsmNode& node : osm.nodes) {
        if (!node.tags.empty()) continue;
        auto [at, added] = seen.emplace(position(node), node.id);
        EXPECT_TRUE(added) << "nodes " << at->second << " and " << node.id;
    }
}

bool osmiumAccepts(const std::string& command, const std::string& path)
{
    return runShell("osmium " + command + " '" + path + "' >/dev/null 2>&1").status == 0;
}

// What the rebuild of the four tiles says, whichever worker converts which
// tile: 6,663 way nodes of the tiles each on its own (a position on a tile
// border counts once for each tile that holds it), 6,657 distinct positions
// written.
const std::string rebuiltLine =
    "Rebuilt: nodes 6663 -> 6657, lines 40 -> 13, areas 2 -> 1 (0 multipolygons, 0 empty left out)";

TEST(RebuildEndToEnd, EveryInputWayComesBackAsOneWay)
{
    Converted plain = convert("rebuild.img", {"--details"});
    ASSERT_EQ(plain.result.status, 0) << plain.result.err;
    Converted c = convert("rebuild.img", {"--details", "--rebuild"});
    ASSERT_EQ(c.result.status, 0) << c.result.err;
    std::vector<std::string> err = splitLines(c.result.err);
    ASSERT_GE(err.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(err.end() - 3, err.end()),
              (std::vector<std::string>{"Finished 4 maps; lines=40 areas=10 rawPOIs=8 uniquePOItypes=8 parseStops=0 "
                                        "extendedOutsideBounds=0",
                                        rebuiltLine,
                                        "Wrote " + (c.dir / "out.osm")}));
    // What mkgmap cut: pieces of at most 250 points, at subdivision and at
    // tile borders.
    EXPECT_EQ(waysNamed(plain.osm, "Long Road").size(), 3u);
    EXPECT_EQ(waysNamed(plain.osm, "Cross Road").size(), 3u);
    EXPECT_EQ(waysNamed(plain.osm, "North Road").size(), 2u);
    EXPECT_EQ(waysNamed(plain.osm, "Ring Road").size(), 2u);

    EXPECT_EQ(names(c.osm), names(input()));
    for (const std::string& name : names(input())) {
        SCOPED_TRACE(name);
        const std::vector<const OsmWay*> in = inputWays(name), out = waysNamed(c.osm, name);
        if (name == "Very Long Road" || name == "Border Lake") continue;  // below
        // The three ways of Junction Street end on one node: none is joined.
        ASSERT_EQ(out.size(), in.size());
        for (const OsmWay* way : in) {
            EXPECT_EQ(std::count_if(out.begin(), out.end(),
                                    [&](const OsmWay* o) { return follows(path(c.osm, *o), path(input(), *way), 24); }),
                      1);
        }
    }
    const OsmWay* oneway = wayNamed(c.osm, "One Way Road");
    ASSERT_NE(oneway, nullptr);
    EXPECT_EQ(tagValue(oneway->tags, "oneway"), "yes");

    // 4,500 points come back as three ways of at most 2,000 nodes, each
    // beginning on the node where the one before ends.
    std::vector<const OsmWay*> longest = waysNamed(c.osm, "Very Long Road");
    ASSERT_EQ(longest.size(), 3u);
    EXPECT_EQ(longest[0]->refs.size(), 2000u);
    EXPECT_EQ(longest[1]->refs.size(), 2000u);
    EXPECT_EQ(longest[2]->refs.size(), 502u);
    EXPECT_EQ(longest[0]->refs.back(), longest[1]->refs.front());
    EXPECT_EQ(longest[1]->refs.back(), longest[2]->refs.front());
    Path whole = path(c.osm, *longest[0]);
    for (const OsmWay* way : {longest[1], longest[2]}) {
        Path next = path(c.osm, *way);
        whole.insert(whole.end(), next.begin() + 1, next.end());
    }
    EXPECT_TRUE(follows(whole, path(input(), *inputWays("Very Long Road")[0]), 24));

    // The lake the tile border cuts in two is one area again.
    ASSERT_EQ(waysNamed(c.osm, "Border Lake").size(), 1u);
    EXPECT_TRUE(outlines(path(c.osm, *waysNamed(c.osm, "Border Lake")[0]),
                         path(input(), *inputWays("Border Lake")[0]), 24));
    expectOneNodePerPosition(c.osm);
}

TEST(RebuildEndToEnd, EachLevelIsJoinedApart)
{
    // Primary roads are also kept at 22 bits: one way on each level's grid.
    Converted c = convert("rebuild.img", {"--rebuild", "--all-levels"});
    ASSERT_EQ(c.result.status, 0) << c.result.err;
    const Path in = path(input(), *inputWays("Cross Primary")[0]);
    std::vector<const OsmWay*> out = waysNamed(c.osm, "Cross Primary");
    ASSERT_EQ(out.size(), 2u);
    std::vector<int> levels;
    for (const OsmWay* way : out) {
        const Path p = path(c.osm, *way);
        const bool coarse =
            std::all_of(p.begin(), p.end(), [](Units u) { return u.first % 4 == 0 && u.second % 4 == 0; });
        levels.push_back(coarse ? 22 : 24);
        EXPECT_TRUE(follows(p, in, levels.back(), !coarse)) << levels.back();
    }
    std::sort(levels.begin(), levels.end());
    EXPECT_EQ(levels, (std::vector<int>{22, 24}));
    EXPECT_EQ(waysNamed(c.osm, "Cross Road").size(), 1u);
    expectOneNodePerPosition(c.osm);
}

// The POI names of the file in order.
std::vector<std::string> poiNames(const OsmData& osm)
{
    std::vector<std::string> out;
    for (const OsmNode& node : osm.nodes)
        if (!node.tags.empty()) out.push_back(tagValue(node.tags, "name"));
    return out;
}

TEST(RebuildEndToEnd, TheSameFilesForEveryNumberOfWorkers)
{
    TempDir dir;
    writeFile(dir / "additions.csv", "lat,lon,name,tags\n46.55,8.05,Added Hut,tourism=alpine_hut\n");
    for (const std::string format : {"osm", "osm.pbf"}) {
        SCOPED_TRACE(format);
        std::string first, firstManifest;
        // The second time round with no memory for the positions and
        // vertices: all of them in temporary files, which go with the run.
        for (const auto& [jobs, memory] : std::vector<std::pair<std::string, std::string>>{
                 {"1", ""}, {"2", ""}, {"4", ""}, {"1", "0"}, {"2", "0"}, {"4", "0"}}) {
            SCOPED_TRACE(jobs + " jobs, memory " + memory);
            const std::string out = dir / "out." + format, manifest = dir / "pois.csv";
            std::filesystem::remove(out);
            std::filesystem::remove(manifest);
            std::vector<std::string> args = {"--input", testMap("rebuild.img"), "--output", out, "--rebuild", "--jobs",
                                             jobs, "--poi-manifest", manifest, "--poi-additions", "additions.csv"};
            if (!memory.empty()) args.insert(args.end(), {"--rebuild-memory", memory});
            CommandResult r = runVextrel(args, dir.path());
            ASSERT_EQ(r.status, 0) << r.err;
            for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
                EXPECT_EQ(entry.path().filename().string().find(".stage."), std::string::npos) << entry.path();
            std::vector<std::string> err = splitLines(r.err);
            ASSERT_GE(err.size(), 2u);
            EXPECT_EQ(err.back(), "Wrote " + out);
            EXPECT_EQ(err[err.size() - 2], rebuiltLine);
            EXPECT_TRUE(osmiumAccepts("check-refs", out));
            EXPECT_TRUE(osmiumAccepts("fileinfo -e", out));
            if (first.empty()) {
                first = readFile(out);
                firstManifest = readFile(manifest);
                continue;
            }
            EXPECT_TRUE(readFile(out) == first);
            EXPECT_EQ(readFile(manifest), firstManifest);
        }
    }
    // POIs come in map order, those added by hand after them, and the
    // manifest's rows in map order, as a plain run with one worker has them.
    Converted plain = convert("rebuild.img", {"--poi-manifest", dir / "plain.csv"});
    ASSERT_EQ(plain.result.status, 0) << plain.result.err;
    EXPECT_EQ(readFile(dir / "pois.csv"), readFile(dir / "plain.csv"));
    std::vector<std::string> expected = poiNames(plain.osm);
    expected.push_back("Added Hut");
    EXPECT_EQ(poiNames(parseOsm(readFile(dir / "out.osm"))), expected);
    ASSERT_EQ(expected.size(), 9u);
    EXPECT_EQ(expected.front().rfind("Alpha ", 0), 0u);
    EXPECT_EQ(expected[7].rfind("Delta ", 0), 0u);
}

TEST(RebuildEndToEnd, CompressedXmlHoldsTheXml)
{
    TempDir dir;
    for (const char* name : {"out.osm", "out.osm.gz"}) {
        CommandResult r = runVextrel({"--input", testMap("rebuild.img"), "--output", name, "--rebuild", "--jobs", "2"},
                                     dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
    }
    CommandResult unzipped = runShell("zcat '" + (dir / "out.osm.gz") + "'");
    ASSERT_EQ(unzipped.status, 0);
    EXPECT_TRUE(unzipped.out == readFile(dir / "out.osm"));
}

// The schema of every table of a stage, by name.
std::map<std::string, std::string> schema(const std::string& path)
{
    sqlite3* db = nullptr;
    std::map<std::string, std::string> tables;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "SELECT name,sql FROM sqlite_master WHERE type='table'", -1, &select, nullptr);
        while (select && sqlite3_step(select) == SQLITE_ROW)
            tables[reinterpret_cast<const char*>(sqlite3_column_text(select, 0))] =
                reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
        sqlite3_finalize(select);
    }
    sqlite3_close(db);
    return tables;
}

TEST(RebuildEndToEnd, StagesKeepTheirTablesAndAddWhereTheirRowsCameFrom)
{
    TempDir dir;
    for (const char* run : {"plain", "rebuild"}) {
        std::vector<std::string> args{"--input", testMap("rebuild.img"), "--output", std::string(run) + ".osm",
                                      "--temp", run, "--keep-temp"};
        if (std::string(run) == "rebuild") args.push_back("--rebuild");
        CommandResult r = runVextrel(args, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
    }
    std::map<std::string, std::string> plain = schema(dir / "plain.worker0.sqlite");
    std::map<std::string, std::string> rebuilt = schema(dir / "rebuild.worker0.sqlite");
    EXPECT_EQ(plain.size(), 3u);
    ASSERT_EQ(rebuilt.count("sources"), 1u);
    rebuilt.erase("sources");
    EXPECT_EQ(rebuilt, plain);
}

TEST(RebuildEndToEnd, FailuresLeaveNoFileBehind)
{
    TempDir dir;
    auto convert = [&](const std::string& output) {
        return runVextrel({"--input", testMap("rebuild.img"), "--output", output, "--rebuild", "--temp", "stage"},
                          dir.path());
    };
    writeFile(dir / "out.osm", "mine");
    CommandResult r = convert("out.osm");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Maps=4 TYP icons=0 jobs=1\nERROR: Output already exists; refuse overwrite: out.osm\n");
    EXPECT_EQ(readFile(dir / "out.osm"), "mine");

    r = convert("missing/out.osm.pbf");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(splitLines(r.err).back(), "ERROR: Cannot open missing/out.osm.pbf");
    EXPECT_FALSE(fileExists(dir / "missing"));
}

} // namespace
