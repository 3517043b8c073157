// --rebuild on pieces a compiler stored twice, and what the rebuild says it
// repaired: duplicates.img holds a road and a park twice; each comes back
// once, no way runs out and back over its own segments on any rebuilt
// fixture, and --rebuild-report lists every repair.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/command.hpp"
#include "support/osm_reader.hpp"

namespace {

// The ways of a stage as "refs tags" texts, each with how often it occurs.
std::map<std::string, int> stagedWays(const std::string& path)
{
    std::map<std::string, int> out;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << path;
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT refs || ' ' || tags FROM ways", -1, &select, nullptr) == SQLITE_OK)
        while (sqlite3_step(select) == SQLITE_ROW)
            ++out[reinterpret_cast<const char*>(sqlite3_column_text(select, 0))];
    sqlite3_finalize(select);
    sqlite3_close(db);
    return out;
}

// What libosmium says of the file: its references (relations too), and the
// geometry of every way and area its exporter assembles, which stops on the
// first it cannot build.
void expectOsmiumFindsNoFault(const std::string& file)
{
    EXPECT_EQ(runShell("osmium check-refs -r '" + file + "' >/dev/null 2>&1").status, 0);
    CommandResult exported = runShell("osmium export -e -E -f geojsonseq '" + file + "' 2>&1");
    EXPECT_EQ(exported.status, 0);
    EXPECT_EQ(exported.out.find("rror"), std::string::npos) << exported.out;
}

TEST(RebuildRepairs, PiecesStoredTwiceComeBackOnceWithAReportOfEach)
{
    const std::string report =
        "map,feature,kind,code,lat,lon,what\n"
        "\"85300001\",line,duplicate,\"0x6\",47.0021510,9.0012789,"
        "\"the same vertices as an earlier line of map 85300001; left out\"\n"
        "\"85300001\",area,duplicate,\"0x17\",47.0060134,9.0021372,"
        "\"the same ring as an earlier area of map 85300001; left out\"\n";
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(jobs);
        TempDir dir;
        const std::string out = dir / "out.osm";
        CommandResult r = runVextrel({"--input", testMap("duplicates.img"), "--output", out, "--rebuild", "--jobs",
                                      jobs, "--rebuild-report", dir / "repairs.csv", "--keep-temp"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, std::string("Maps=1 TYP icons=0 jobs=") + jobs +
                             "\n"
                             "  map 85300001 finest=24 extended-route-bpc=24 \n"
                             "Finished 1 maps; lines=2 areas=3 rawPOIs=0 uniquePOItypes=0 parseStops=0 "
                             "extendedOutsideBounds=0\n"
                             "Rebuilt: nodes 7 -> 7, lines 2 -> 1, areas 2 -> 1 (0 multipolygons, 0 empty left out)\n"
                             "Repaired: 0 made valid, 0 split at pinch points, 2 duplicates left out, 0 empty left "
                             "out\n"
                             "Rebuild report: 2 repairs -> " +
                             (dir / "repairs.csv") + "\nWrote " + out + "\n");
        EXPECT_EQ(readFile(dir / "repairs.csv"), report);

        // What mkgmap stored: the road twice over the same nodes, the park
        // twice (mkgmap's background has no tags and is not staged).
        const std::map<std::string, int> staged = stagedWays(out + ".stage.sqlite.worker0.sqlite");
        ASSERT_EQ(staged.size(), 2u);
        for (const auto& [way, count] : staged) EXPECT_EQ(count, 2) << way;

        const std::string written = readFile(out);
        EXPECT_EQ(written.substr(written.find("<way")),
                  "<way id=\"1\" version=\"1\"><nd ref=\"1\"/><nd ref=\"2\"/><nd ref=\"3\"/>"
                  "<tag k=\"garmin:type\" v=\"0x6\"/><tag k=\"garmin:feature\" v=\"polyline\"/>"
                  "<tag k=\"name\" v=\"Twice Street\"/><tag k=\"highway\" v=\"residential\"/></way>\n"
                  "<way id=\"2\" version=\"1\"><nd ref=\"4\"/><nd ref=\"5\"/><nd ref=\"6\"/><nd ref=\"7\"/>"
                  "<nd ref=\"4\"/><tag k=\"garmin:type\" v=\"0x17\"/><tag k=\"name\" v=\"Twice Park\"/>"
                  "<tag k=\"leisure\" v=\"park\"/></way>\n</osm>\n");
        expectOsmiumFindsNoFault(out);
    }
}

// A failure of GEOS is warned of and listed, at the same position, but not
// counted among the repairs of the second line.
TEST(RebuildRepairs, TheReportListsGeosFailuresAsWarned)
{
    TempDir dir;
    CommandResult r = runVextrel({"--input", testMap("sliver.img"), "--output", dir / "out.osm", "--rebuild",
                                  "--rebuild-report", dir / "repairs.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> err = splitLines(r.err);
    ASSERT_EQ(err.size(), 7u) << r.err;
    EXPECT_EQ(err[3], "Warning: map 85200001: area 0x17 at -0.0008583,-0.0008583: GEOS: make valid: Hole lies "
                      "outside shell[45490 45490]; made valid on the E7 grid");
    EXPECT_EQ(err[5], "Rebuild report: 1 repairs -> " + (dir / "repairs.csv"));
    EXPECT_EQ(readFile(dir / "repairs.csv"),
              "map,feature,kind,code,lat,lon,what\n"
              "\"85200001\",area,geos,\"0x17\",-0.0008583,-0.0008583,"
              "\"GEOS: make valid: Hole lies outside shell[45490 45490]; made valid on the E7 grid\"\n");
}

// The pieces of areas.img that touch or cross themselves, each listed once
// where it does so, at a vertex the map stores, in piece order for any
// number of jobs.
TEST(RebuildRepairs, TheReportPlacesEveryAreaRepairWhereItHappened)
{
    const std::string report =
        "map,feature,kind,code,lat,lon,what\n"
        "\"85000001\",area,made_valid,\"0x17\",46.4723611,10.2578187,\"Ring Self-intersection; made valid\"\n"
        "\"85000001\",area,made_valid,\"0x3c\",46.4941406,10.0737762,\"Self-intersection; made valid\"\n"
        "\"85000001\",area,split_at_pinch,\"0x51\",46.4809442,10.4080224,"
        "\"Ring Self-intersection; split into 2 areas\"\n";
    Converted plain = convert("areas.img");
    ASSERT_EQ(plain.result.status, 0) << plain.result.err;
    std::set<std::pair<int64_t, int64_t>> stored;
    for (const OsmNode& node : plain.osm.nodes) stored.emplace(std::llround(node.lat * 1e7), std::llround(node.lon * 1e7));
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        TempDir dir;
        CommandResult r = runVextrel({"--input", testMap("areas.img"), "--output", dir / "out.osm", "--rebuild",
                                      "--jobs", jobs, "--rebuild-report", dir / "repairs.csv"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readFile(dir / "repairs.csv"), report);
    }
    // Each position is a vertex of the piece as stored.
    for (auto [lat, lon] : {std::make_pair(464723611, 102578187), std::make_pair(464941406, 100737762),
                            std::make_pair(464809442, 104080224)})
        EXPECT_EQ(stored.count({lat, lon}), 1u) << lat << "," << lon;
}

// Without the duplicates left out, the road was joined with its copy into a
// closed way from one end to the other and back; whole-roads.img has two
// ways of a road that overlap where they meet. No rebuilt fixture has a way
// over one segment twice, and libosmium builds every one of them.
TEST(RebuildRepairs, NoRebuiltWayRunsOutAndBack)
{
    for (const char* map : {"duplicates.img", "whole-roads.img", "rebuild.img", "areas.img", "area-tiles.img",
                            "sliver.img", "routing-loops.img", "routing-turns.img", "features.img"}) {
        SCOPED_TRACE(map);
        Converted c = convert(map, {"--rebuild", "--routing"});
        ASSERT_EQ(c.result.status, 0) << c.result.err;
        EXPECT_EQ(waysRepeatingASegment(c.osm), std::vector<int64_t>());
        expectOsmiumFindsNoFault(c.dir / "out.osm");
    }
}

// The report only comes with --rebuild and an output (see the command line
// tests); an existing file is refused before the conversion, and a run that
// fails after writing it takes it away again.
TEST(RebuildRepairs, TheReportIsNeverOverwrittenNorLeftByAFailedRun)
{
    TempDir dir;
    writeFile(dir / "repairs.csv", "mine");
    CommandResult r = runVextrel({"--input", testMap("duplicates.img"), "--output", "out.osm", "--rebuild",
                                  "--rebuild-report", "repairs.csv"},
                                 dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Maps=1 TYP icons=0 jobs=1\nERROR: Rebuild report exists; refuse overwrite: repairs.csv\n");
    EXPECT_EQ(readFile(dir / "repairs.csv"), "mine");
    EXPECT_FALSE(fileExists(dir / "out.osm"));

    // The page of --report cannot be written: the run fails after the
    // rebuild, its report and its output.
    r = runVextrel({"--input", testMap("duplicates.img"), "--output", "out.osm", "--rebuild", "--rebuild-report",
                    "new.csv", "--report", "missing/report.html"},
                   dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(splitLines(r.err).back(), "ERROR: Cannot write missing/report.html");
    EXPECT_NE(r.err.find("Rebuild report: 2 repairs -> new.csv\n"), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(dir / "new.csv"));
}

} // namespace
