// PBF and compressed XML beside the XML output, through the binary, checked
// with osmium-tool, gzip and bzip2.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/command.hpp"
#include "support/osm_reader.hpp"
#include "vector/common/output_format.hpp"
#include "vector/merge/merge.hpp"
#include "vector/output/osm_output.hpp"

using namespace vector_export;

// The leaks the sanitizer build lets pass (support/leak_suppressions.cpp).
extern "C" const char* __lsan_default_suppressions();

namespace {

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// What osmium reads from the file, as OPL text.
std::string opl(const std::string& path, const std::string& inputFormat = "")
{
    std::string format = inputFormat.empty() ? "" : " -F " + inputFormat;
    CommandResult r = runShell("osmium cat -f opl" + format + " " + quoted(path));
    EXPECT_EQ(r.status, 0) << path;
    EXPECT_NE(r.out, "") << path;
    return r.out;
}

// A value `osmium fileinfo` reports for the file ("-e" reads all the data).
std::string fileinfo(const std::string& path, const std::string& key)
{
    CommandResult r = runShell("osmium fileinfo -e -g " + key + " " + quoted(path));
    EXPECT_EQ(r.status, 0) << path;
    return r.out;
}

bool osmiumAccepts(const std::string& command, const std::string& path)
{
    return runShell("osmium " + command + " " + quoted(path) + " >/dev/null 2>&1").status == 0;
}

std::string decompressed(const std::string& tool, const std::string& path)
{
    CommandResult r = runShell(tool + " " + quoted(path));
    EXPECT_EQ(r.status, 0) << path;
    return r.out;
}

// What the directory holds, by name.
std::set<std::string> entries(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

// The PBF holds what the XML holds, in the same order, and osmium finds it
// whole, sorted and named as the XML names its generator.
void expectSameData(const std::string& pbf, const std::string& xml)
{
    EXPECT_EQ(opl(pbf), opl(xml));
    EXPECT_TRUE(osmiumAccepts("fileinfo -e", pbf));
    EXPECT_TRUE(osmiumAccepts("check-refs", pbf));
    EXPECT_EQ(fileinfo(pbf, "header.option.generator"), "vextrel-core-0.6\n");
    EXPECT_EQ(fileinfo(pbf, "header.option.sorting"), "Type_then_ID\n");
    EXPECT_EQ(fileinfo(pbf, "data.objects_ordered"), "yes\n");
}

TEST(OutputFormats, SeveralTilesGiveTheSameDataInEveryFormat)
{
    TempDir dir;
    for (const char* name : {"out.osm", "out.osm.pbf", "out.osm.gz", "out.osm.bz2"}) {
        SCOPED_TRACE(name);
        CommandResult r = runVextrel({"--input", testMap("four-tiles.img"), "--output", name}, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(splitLines(r.err).back(), std::string("Wrote ") + name);
    }
    // Nothing else stays: no stage, no temporary file.
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"out.osm", "out.osm.pbf", "out.osm.gz", "out.osm.bz2"}));
    const std::string xml = readFile(dir / "out.osm");
    EXPECT_EQ(decompressed("zcat", dir / "out.osm.gz"), xml);
    EXPECT_EQ(decompressed("bzcat", dir / "out.osm.bz2"), xml);
    expectSameData(dir / "out.osm.pbf", dir / "out.osm");
}

// With several workers which worker converts which map changes from run to
// run, so each run is compared with the XML the merge writes from the very
// stages it kept. Names and tags from the curators' files hold every
// character the escaper treats in a way of its own.
TEST(OutputFormats, ThreeWorkersWithCuratedTagsGiveTheSameDataInEveryFormat)
{
    TempDir dir;
    writeFile(dir / "rules.csv", "code,name_contains,mode,tags,note\n"
                                 "0x2c0b,,append,religion=christian;note=A & B <c> 'd' >e,\n"
                                 "0x6616,Peak,replace,natural=peak;summit:cross=yes,\n");
    writeFile(dir / "additions.csv", "lat,lon,name,tags\n"
                                     "46.05,7.05,\"Hut \"\"Edelweiss\"\" & <Sons>\",tourism=alpine_hut;"
                                     "note=tab\there\rcr;opening_hours=Mo 'closed'\n"
                                     "46.15,7.15,Caf\xE9 \xFF \xD0\xA5\xD0\xB8\xD0\xB6\xD0\xB0,amenity=cafe\n");
    const std::pair<std::string, std::string> outputs[] = {
        {"out.osm.pbf", ""}, {"out.osm.gz", "zcat"}, {"out.osm.bz2", "bzcat"}};
    for (const auto& [name, tool] : outputs) {
        SCOPED_TRACE(name);
        const std::string stages = dir / (name + ".stage");
        CommandResult r = runVextrel({"--input", testMap("four-tiles.img"), "--output", name, "--jobs", "3",
                                      "--temp", stages, "--keep-temp", "--poi-overrides", "rules.csv",
                                      "--poi-additions", "additions.csv"},
                                     dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(splitLines(r.err).back(), "Wrote " + name);
        const std::string xml = dir / (name + ".reference.osm");
        outputStages(xml, {stages + ".worker0.sqlite", stages + ".worker1.sqlite", stages + ".worker2.sqlite"});
        const std::string text = readFile(xml);
        ASSERT_NE(text.find("<tag k=\"note\" v=\"tab\there\rcr\"/>"), std::string::npos);
        ASSERT_NE(text.find("v=\"A &amp; B &lt;c&gt; &apos;d&apos; &gt;e\""), std::string::npos);
        ASSERT_NE(text.find("Caf\xEF\xBF\xBD \xEF\xBF\xBD \xD0\xA5"), std::string::npos);
        if (tool.empty())
            expectSameData(dir / name, xml);
        else
            EXPECT_EQ(decompressed(tool, dir / name), text);
        // The second thread's part is gone.
        for (const std::string& entry : entries(dir.path())) EXPECT_EQ(entry.find(".part-"), std::string::npos) << entry;
    }
}

// Tile makers take the area to cut from the file's header: every PBF names
// the box of the maps it was converted from (their TRE boxes together, in
// map units, so a little off the round degrees of the inputs), within
// --bbox, and so does the rebuilt XML. The merge's XML keeps the two lines
// it has always begun with.
TEST(OutputFormats, HeadersNameTheBoxOfTheConvertedMaps)
{
    const std::string fourTiles = "(7.0000076,45.9999919,7.3100066,46.3099909)\n";
    const struct {
        const char* name;
        const char* map;
        std::vector<std::string> options;
        std::string box;  // as osmium fileinfo writes it
    } cases[] = {
        {"plain.osm.pbf", "four-tiles.img", {}, fourTiles},
        {"jobs.osm.pbf", "four-tiles.img", {"--jobs", "3"}, fourTiles},
        {"rebuilt.osm.pbf", "four-tiles.img", {"--rebuild", "--jobs", "3"}, fourTiles},
        {"rebuilt.osm.gz", "four-tiles.img", {"--rebuild"}, fourTiles},
        {"rebuilt.osm.bz2", "four-tiles.img", {"--rebuild"}, fourTiles},
        {"rebuilt.osm", "four-tiles.img", {"--rebuild"}, fourTiles},
        // One tile meets the box, and only part of it lies within.
        {"clipped.osm.pbf", "four-tiles.img", {"--bbox", "6.9,45.9,7.005,46.005"},
         "(7.0000076,45.9999919,7.005,46.005)\n"},
        {"routing.osm.pbf", "routing-tiles.img", {"--routing"}, "(23.9999986,45,24.5000052,45.5000067)\n"},
        {"plain.osm", "four-tiles.img", {}, ""},
        {"plain.osm.gz", "four-tiles.img", {}, ""},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--input", testMap(c.map), "--output", c.name};
        args.insert(args.end(), c.options.begin(), c.options.end());
        CommandResult r = runVextrel(args, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(fileinfo(dir / c.name, "header.boxes"), c.box);
    }
    EXPECT_EQ(splitLines(readFile(dir / "rebuilt.osm"))[2],
              "<bounds minlat=\"45.9999919\" minlon=\"7.0000076\" maxlat=\"46.3099909\" maxlon=\"7.3100066\"/>");
    EXPECT_EQ(splitLines(readFile(dir / "plain.osm"))[2].rfind("<node ", 0), 0u);
}

// tilemaker (Debian's, 2.2) reads the shapefiles a layer names only within
// a box, the header's unless --bbox gives one; without either it stops.
// The config names a shapefile that is not there, as a tile schema names
// its oceans: the box is asked for before any shapefile is opened.
TEST(OutputFormats, TilemakerCutsTilesFromThePbfWithoutABoxOfItsOwn)
{
    if (runShell("command -v tilemaker >/dev/null").status != 0)
        GTEST_SKIP() << "tilemaker is not installed (scripts/setup installs it)";
    TempDir dir;
    CommandResult r = runVextrel({"--input", testMap("four-tiles.img"), "--output", "map.osm.pbf"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string data = std::string(VEXTREL_DATA) + "/tilemaker/";
    CommandResult tiles = runShell("cd " + quoted(dir.path()) +
                                   " && tilemaker --input map.osm.pbf --output tiles.mbtiles --config " +
                                   quoted(data + "config.json") + " --process " + quoted(data + "process.lua") +
                                   " >tilemaker.log 2>&1");
    EXPECT_EQ(tiles.status, 0) << readFile(dir / "tilemaker.log");
    EXPECT_NE(readFile(dir / "tilemaker.log").find("Bounding box 7.00001, 46, 7.31001, 46.31"), std::string::npos)
        << readFile(dir / "tilemaker.log");
    EXPECT_NE(readFile(dir / "tilemaker.log").find("writing tile 17 of 17"), std::string::npos);
    EXPECT_TRUE(fileExists(dir / "tiles.mbtiles"));
}

TEST(OutputFormats, TheOptionOverridesTheFileName)
{
    TempDir dir;
    for (const char* name : {"plain.osm", "plain.osm.pbf"}) {
        CommandResult r = runVextrel({"--input", testMap("features.img"), "--output", name}, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::string xml = readFile(dir / "plain.osm");
    const std::string pbf = readFile(dir / "plain.osm.pbf");
    const struct {
        const char* name;
        const char* format;
        std::string expected;  // the file's bytes, or its bytes once decompressed
        const char* decompress;
    } cases[] = {
        {"x.osm", "pbf", pbf, ""},
        {"x.osm.pbf", "osm", xml, ""},
        {"x.pbf", "osm.gz", xml, "zcat"},
        {"x.osm.gz", "osm.bz2", xml, "bzcat"},
        {"x.osm.bz2", "pbf", pbf, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommandResult r = runVextrel({"--input", testMap("features.img"), "--output-format", c.format, "--output",
                                      c.name},
                                     dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(std::string(c.decompress).empty() ? readFile(dir / c.name) : decompressed(c.decompress, dir / c.name),
                  c.expected);
    }
    EXPECT_EQ(opl(dir / "x.osm", "pbf"), opl(dir / "plain.osm"));
}

TEST(OutputFormats, FileNamesAndFormatNames)
{
    const struct {
        const char* path;
        const char* name;
        OutputFormat format;
    } cases[] = {
        {"map.osm", "", OutputFormat::xml},
        {"map.osm.pbf", "", OutputFormat::pbf},
        {"map.pbf", "", OutputFormat::pbf},
        {"dir/.pbf", "", OutputFormat::pbf},
        {"map.osm.gz", "", OutputFormat::xmlGzip},
        {"map.osm.bz2", "", OutputFormat::xmlBzip2},
        // Only these endings, exactly: anything else is the XML of old.
        {"map.gz", "", OutputFormat::xml},
        {"map.bz2", "", OutputFormat::xml},
        {"map.PBF", "", OutputFormat::xml},
        {"map.osm.pbf.tmp", "", OutputFormat::xml},
        {"maps.pbf/out.osm", "", OutputFormat::xml},
        {"map.opl", "", OutputFormat::xml},
        {"", "", OutputFormat::xml},
        {"map.osm.pbf", "osm", OutputFormat::xml},
        {"map.osm", "osm.gz", OutputFormat::xmlGzip},
        {"map.osm", "osm.bz2", OutputFormat::xmlBzip2},
        {"map.osm.gz", "pbf", OutputFormat::pbf},
    };
    for (const auto& c : cases) EXPECT_EQ(chooseOutputFormat(c.path, c.name), c.format) << c.path << " " << c.name;
    for (const char* name : {"xml", "PBF", "gz", "osm.gzip", "o5m", "opl", " pbf"})
        EXPECT_EQ(errorOf([&] { chooseOutputFormat("map.osm", name); }),
                  "--output-format must be osm, osm.gz, osm.bz2 or pbf")
            << name;
}

TEST(OutputFormats, FailuresLeaveNoFileBehind)
{
    for (const char* name : {"out.osm", "out.osm.pbf", "out.osm.gz", "out.osm.bz2"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        auto convert = [&](const std::string& output, std::vector<std::string> extra = {}) {
            std::vector<std::string> args{"--input", testMap("four-tiles.img"), "--output", output, "--jobs", "2",
                                          "--temp", "stage"};
            args.insert(args.end(), extra.begin(), extra.end());
            return runVextrel(args, dir.path());
        };

        // An unknown format stops the run before anything is read or written.
        CommandResult r = convert(name, {"--output-format", "osm.xz"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "ERROR: --output-format must be osm, osm.gz, osm.bz2 or pbf\n");
        EXPECT_EQ(entries(dir.path()), std::set<std::string>{});

        // An existing output is refused before any map is converted.
        writeFile(dir / name, "mine");
        r = convert(name);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("Maps=4 TYP icons=0 jobs=2\nERROR: Output already exists; refuse overwrite: ") +
                             name + "\n");
        EXPECT_EQ(readFile(dir / name), "mine");
        EXPECT_EQ(entries(dir.path()), std::set<std::string>{name});
        std::filesystem::remove(dir / name);

        // A directory that does not exist: the merge cannot create the file.
        const std::string missing = std::string("missing/") + name;
        r = convert(missing);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(splitLines(r.err).back(), "ERROR: Cannot open " + missing);
        // The stages go too, as after any failed merge.
        EXPECT_EQ(entries(dir.path()), std::set<std::string>{});
    }
}

TEST(OutputFormats, ATagTooLongForPbfEndsTheRunWithoutAFile)
{
    TempDir dir;
    writeFile(dir / "additions.csv", "46.05,7.05,Hut,note=" + std::string(1025, 'x') + "\n");
    auto convert = [&](const std::string& name) {
        return runVextrel({"--input", testMap("four-tiles.img"), "--output", name, "--poi-additions",
                           "additions.csv"},
                          dir.path());
    };
    CommandResult r = convert("out.osm.pbf");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(splitLines(r.err).back(), "ERROR: Tag too long for PBF (1024 bytes at most) in node 1000000000009");
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"additions.csv"});
    // XML has no such limit.
    r = convert("out.osm");
    EXPECT_EQ(r.status, 0) << r.err;
}

// Where the tests below run vextrel: a directory no one can create a file
// in, root included.
const char* const readOnlyDir = "/proc";

bool canCreateIn(const std::string& dir)
{
    const std::string probe = dir + "/vextrel-probe";
    int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    close(fd);
    std::filesystem::remove(probe);
    return true;
}

// "-" is standard output in every format, which osmium reads here from a
// pipe. The run's stages and the part file of the merge's second thread go
// to $TMPDIR, which the run leaves as it found it.
TEST(OutputFormats, StandardOutputInEveryFormatFromAReadOnlyDirectory)
{
    if (canCreateIn(readOnlyDir)) GTEST_SKIP() << readOnlyDir << " takes new files here";
    TempDir dir;
    const std::string map = testMap("four-tiles.img");
    CommandResult r = runVextrel({"--input", map, "--output", "out.osm"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string xml = readFile(dir / "out.osm");
    const std::multiset<std::string> reference = features(parseOsm(xml));
    const std::string tmp = dir / "tmp";
    std::filesystem::create_directory(tmp);
    for (const char* format : {"osm", "osm.gz", "osm.bz2", "pbf"}) {
        for (const char* jobs : {"1", "3"}) {
            SCOPED_TRACE(std::string(format) + " --jobs " + jobs);
            auto pipeInto = [&](const std::string& reader) {
                return runShell("cd " + std::string(readOnlyDir) + " && { TMPDIR=" + quoted(tmp) + " " VEXTREL_BIN +
                                " --input " + quoted(map) + " --output - --output-format " + format + " --jobs " +
                                jobs + " 2>" + quoted(dir / "err") + "; echo $? >" + quoted(dir / "status") +
                                "; } | " + reader);
            };
            CommandResult read = pipeInto(std::string("osmium cat -F ") + format + " - -f osm");
            EXPECT_EQ(read.status, 0);
            EXPECT_EQ(readFile(dir / "status"), "0\n") << readFile(dir / "err");
            EXPECT_EQ(splitLines(readFile(dir / "err")).back(), "Wrote -");
            EXPECT_EQ(features(parseOsm(read.out)), reference);
            EXPECT_EQ(entries(tmp), std::set<std::string>{});
            // With one worker the ids are the file's too, and the XML its
            // very bytes.
            if (std::string(jobs) != "1") continue;
            EXPECT_EQ(pipeInto(std::string("osmium cat -F ") + format + " - -f opl").out, opl(dir / "out.osm"));
            if (std::string(format) == "osm") {
                EXPECT_EQ(pipeInto("cat").out, xml);
            }
        }
    }
}

// A reader that has closed the pipe before the run writes to it: the run
// fails with one message and status 1 (SIGPIPE, ignored, does not end it)
// and leaves nothing in $TMPDIR. A file named "-" in the current directory
// is not the output, and stays as it was.
TEST(OutputFormats, AClosedStandardOutputEndsTheRunWithOneMessage)
{
    TempDir dir;
    // The libbz2 stream a failed write leaves (support/leak_suppressions.cpp)
    // is the program's own here, which ends right after the failure: its
    // leak checker, in the sanitizer build, is given the same list.
    writeFile(dir / "leaks.supp", __lsan_default_suppressions());
    const std::string tmp = dir / "tmp";
    std::filesystem::create_directory(tmp);
    const std::string cwd = dir / "cwd";
    std::filesystem::create_directory(cwd);
    writeFile(cwd + "/-", "mine");
    for (const char* format : {"osm", "osm.gz", "osm.bz2", "pbf"}) {
        for (const char* jobs : {"1", "3"}) {
            SCOPED_TRACE(std::string(format) + " --jobs " + jobs);
            int ends[2];
            ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
            close(ends[0]);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
            posix_spawn_file_actions_addopen(&actions, 2, (dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const std::string leaks = "LSAN_OPTIONS=print_suppressions=0:suppressions=" + dir / "leaks.supp";
            const pid_t pid = spawnProgram({"/usr/bin/env", "TMPDIR=" + tmp, leaks, VEXTREL_BIN, "--input",
                                            testMap("four-tiles.img"), "--output", "-", "--output-format", format,
                                            "--jobs", jobs},
                                           actions, cwd);
            close(ends[1]);
            CommandResult r = waitForRun(pid, "/dev/null", dir / "err");
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_EQ(splitLines(r.err).back(), "ERROR: Failed writing merged OSM: standard output closed");
            EXPECT_EQ(entries(tmp), std::set<std::string>{});
            EXPECT_EQ(entries(cwd), std::set<std::string>{"-"});
            EXPECT_EQ(readFile(cwd + "/-"), "mine");
        }
    }
}

// Relations follow the ways with their members in order, and every format
// carries the same members, roles and tags.
TEST(OutputFormats, RelationsAreWrittenAfterTheWaysInEveryFormat)
{
    const std::string expected =
        "n1 v1 dV c0 t i0 u T x9.5 y47.5\n"
        "n2 v1 dV c0 t i0 u T x9.500001 y47.500002\n"
        "w1 v1 dV c0 t i0 u Thighway=residential Nn1,n2\n"
        "w2 v1 dV c0 t i0 u Thighway=residential Nn2,n1\n"
        "r1 v1 dV c0 t i0 u Ttype=restriction,restriction=no_u_turn,note=a%20%&%20%b Mw1@from,n2@via,w2@to\n"
        "r2 v1 dV c0 t i0 u Ttype=multipolygon Mr1@\n";
    for (const char* name : {"out.osm", "out.osm.pbf", "out.osm.gz", "out.osm.bz2"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string path = dir / name;
        auto out = openOsmOutput(path, chooseOutputFormat(path, ""), [] { return true; });
        out->node(1, 475000000, 95000000, "");
        out->node(2, 475000020, 95000010, "");
        out->way(1, "<nd ref=\"1\"/><nd ref=\"2\"/>", 0, "<tag k=\"highway\" v=\"residential\"/>");
        out->way(2, "<nd ref=\"1\"/><nd ref=\"0\"/>", 1, "<tag k=\"highway\" v=\"residential\"/>");
        out->relation(1,
                      {{RelationMember::Type::way, 1, "from"},
                       {RelationMember::Type::node, 2, "via"},
                       {RelationMember::Type::way, 2, "to"}},
                      "<tag k=\"type\" v=\"restriction\"/><tag k=\"restriction\" v=\"no_u_turn\"/>"
                      "<tag k=\"note\" v=\"a &amp; b\"/>");
        out->relation(2, {{RelationMember::Type::relation, 1, ""}}, "<tag k=\"type\" v=\"multipolygon\"/>");
        out->close();
        EXPECT_EQ(opl(path), expected);
        EXPECT_TRUE(osmiumAccepts("check-refs -r", path));
    }
}

} // namespace
