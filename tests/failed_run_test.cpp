// A run that fails once its checks have passed (in a worker, the merge, the
// rebuild, a write, for want of memory) removes every file it created, as an
// interrupted run does, and leaves the files that were there before; the
// same command then runs clean. With --keep-temp the staging databases stay
// and the error names them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/command.hpp"
#include "support/img_builder.hpp"

namespace {

// The tests run the binary of their own build: a sanitizer build of the
// tests runs a sanitizer build of vextrel.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool addressSanitizer = true;
#else
constexpr bool addressSanitizer = false;
#endif
#else
constexpr bool addressSanitizer = false;
#endif

std::set<std::string> filesIn(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

// Standard error from its first "ERROR: " line on.
std::vector<std::string> errorLines(const std::string& err)
{
    std::vector<std::string> lines = splitLines(err);
    auto first = std::find_if(lines.begin(), lines.end(),
                              [](const std::string& line) { return line.rfind("ERROR: ", 0) == 0; });
    return std::vector<std::string>(first, lines.end());
}

// Where the workers' results wait for the merge: a run given this FIFO as
// --poi-additions reads it after the workers have ended and before the merge
// or the rebuild begins, so what is done to the stages while the run waits
// there lands exactly between the two.
const std::string additions = "additions.csv";

// A case: the command, run in a directory of its own that holds map.img
// (a copy of `map`) and a file of the user's, and what makes it fail.
struct FailureCase {
    const char* what;
    const char* map;
    std::vector<std::string> args;  // after --input map.img
    std::vector<std::string> error;  // standard error from "ERROR: " on
    std::set<std::string> stages;  // the staging databases the run creates
    std::set<std::string> written;  // the files a complete run writes
    std::function<void(std::string&)> damage = {};  // to the map's bytes
    std::string limits = {};  // ulimit options of the failing run
    // Done to the files in the directory between the workers and the merge.
    std::function<void(const std::string&)> meanwhile = {};
    // Done to the directory after the failure, so that the same command
    // can succeed; what it makes is among `written`.
    std::function<void(const std::string&)> mend = {};
    std::string environment = {};  // NAME=value of the failing run
};

// Runs the case's command in `dir` and returns what the run did. With
// `failing`, the map is damaged, the limits hold and `meanwhile` is done.
CommandResult runCase(const FailureCase& c, const std::string& dir, bool failing, bool keepTemp)
{
    std::string map = readFile(testMap(c.map));
    if (failing && c.damage) c.damage(map);
    writeFile(dir + "/map.img", map);
    std::vector<std::string> words;
    if (failing && (!c.limits.empty() || !c.environment.empty())) {
        std::string script = c.limits.empty() ? "" : "ulimit " + c.limits + " && ";
        if (!c.environment.empty()) script += "export " + c.environment + " && ";
        words = {"/bin/sh", "-c", script + "exec \"$0\" \"$@\""};
    }
    words.push_back(VEXTREL_BIN);
    words.insert(words.end(), {"--input", "map.img"});
    words.insert(words.end(), c.args.begin(), c.args.end());
    if (c.meanwhile) words.insert(words.end(), {"--poi-additions", additions});
    if (keepTemp) words.push_back("--keep-temp");

    TempDir capture;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    captureOutput(actions, capture / "out", capture / "err");
    const pid_t pid = spawnProgram(words, actions, dir);
    if (c.meanwhile) {
        // Opening the FIFO for writing succeeds once the run has opened it
        // for reading; a run that ended before then never will.
        const std::string fifo = dir + "/" + additions;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(runLimitSeconds);
        int fd = -1;
        while ((fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
            siginfo_t info{};
            if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
            if (std::chrono::steady_clock::now() > deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (fd >= 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            if (failing) c.meanwhile(dir);
            const std::string line = "46.05,7.05,Hut,tourism=alpine_hut\n";
            EXPECT_EQ(write(fd, line.data(), line.size()), ssize_t(line.size()));
            close(fd);
        }
    }
    return waitForRun(pid, capture / "out", capture / "err");
}

// The failing run ends with the case's message and status 1 and leaves what
// was there before (and, with --keep-temp, its stages, which it names); the
// same command then runs clean.
void expectCleanFailure(const FailureCase& c)
{
    SCOPED_TRACE(c.what);
    for (bool keepTemp : {false, true}) {
        SCOPED_TRACE(keepTemp ? "--keep-temp" : "");
        TempDir dir;
        writeFile(dir / "theirs.txt", "mine");
        if (c.meanwhile) {
            ASSERT_EQ(mkfifo((dir / additions).c_str(), 0600), 0);
        }
        std::set<std::string> before = filesIn(dir.path());
        before.insert("map.img");

        CommandResult r = runCase(c, dir.path(), true, keepTemp);
        EXPECT_EQ(r.status, 1) << r.err;
        std::vector<std::string> error = c.error;
        std::set<std::string> left = before;
        if (keepTemp) {
            for (const std::string& stage : c.stages) error.push_back("Kept staging database " + stage);
            left.insert(c.stages.begin(), c.stages.end());
        }
        EXPECT_EQ(errorLines(r.err), error) << r.err;
        EXPECT_EQ(filesIn(dir.path()), left);
        EXPECT_EQ(readFile(dir / "theirs.txt"), "mine");
        if (keepTemp) continue;

        if (c.mend) c.mend(dir.path());
        CommandResult again = runCase(c, dir.path(), false, false);
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(errorLines(again.err), std::vector<std::string>{}) << again.err;
        std::set<std::string> complete = before;
        complete.insert(c.written.begin(), c.written.end());
        EXPECT_EQ(filesIn(dir.path()), complete);
    }
}

std::set<std::string> stagesOf(const std::string& output, int workers)
{
    std::set<std::string> stages;
    for (int i = 0; i < workers; ++i) stages.insert(output + ".stage.sqlite.worker" + std::to_string(i) + ".sqlite");
    return stages;
}

// Runs `sql` on the stage at `path`, as another program could while the
// run waits.
void changeStage(const std::string& path, const char* sql)
{
    sqlite3* db = nullptr;
    const bool done = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                      sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    const std::string message = db ? sqlite3_errmsg(db) : "no connection";
    sqlite3_close(db);
    if (!done) throw std::runtime_error(path + ": " + message);
}

TEST(FailedRun, TableOfFailuresLeavesOnlyWhatWasThere)
{
    const FailureCase cases[] = {
        // The label area of the third of four tiles lies past its subfile:
        // the worker that takes it fails at its first read there, the other
        // worker's stage and both manifest temp files are gone too.
        {"a worker fails on a damaged map",
         "four-tiles.img",
         {"--output", "out.osm", "--jobs", "2", "--poi-manifest", "pois.csv"},
         {"ERROR: Invalid Garmin section read"},
         stagesOf("out.osm", 2),
         {"out.osm", "pois.csv"},
         [](std::string& map) {
             const size_t at = imgtest::subfileAt(map, "LBL", "41000003") + 0x19;
             for (int i = 0; i < 4; ++i) map[at + size_t(i)] = char(0xFFFFFFF0u >> (8 * i));
         }},
        // ulimit -f counts 512-byte blocks. The stages (under 6 MB) fit in
        // 7 MiB, the 8.3 MB of XML do not: the merge fails, and the part
        // file of its second thread goes with the output.
        {"a write error: the output meets the file size limit",
         "mid.img",
         {"--output", "out.osm", "--jobs", "2"},
         {"ERROR: Failed writing merged OSM"},
         stagesOf("out.osm", 2),
         {"out.osm"},
         {},
         "-f 14336"},
        // The same with --rebuild: the ways go into the part on the second
        // thread while the first writes the nodes, which fail; the part's
        // thread, waiting for nodes, stops too.
        {"a write error in the rebuild: the output meets the file size limit",
         "mid.img",
         {"--output", "out.osm", "--jobs", "2", "--rebuild"},
         {"ERROR: Failed writing merged OSM"},
         stagesOf("out.osm", 2),
         {"out.osm"},
         {},
         "-f 10240"},
        // SQLite writes whole pages, so the first page past 1 MiB fails.
        {"a write error: a stage meets the file size limit",
         "mid.img",
         {"--output", "out.osm.pbf"},
         {"ERROR: disk I/O error"},
         stagesOf("out.osm.pbf", 1),
         {"out.osm.pbf"},
         {},
         "-f 2048"},
        // The second worker's stage, whichever maps it took, loses its
        // header before the merge reads it; the manifest, assembled before
        // the merge, goes too.
        {"an SQLite error: a stage made unreadable before the merge",
         "four-tiles.img",
         {"--output", "out.osm.gz", "--jobs", "2", "--poi-manifest", "pois.csv"},
         {"ERROR: file is not a database"},
         stagesOf("out.osm.gz", 2),
         {"out.osm.gz", "pois.csv"},
         {},
         {},
         [](const std::string& dir) {
             std::fstream stage(dir + "/out.osm.gz.stage.sqlite.worker1.sqlite",
                                std::ios::in | std::ios::out | std::ios::binary);
             stage.write("not a database, not any more", 28);
         }},
        // A node id left out in the second stage: the rebuild reads every
        // stage's nodes by id.
        {"an error in the rebuild: a stage's node ids with a gap",
         "four-tiles.img",
         {"--output", "out.osm.pbf", "--jobs", "2", "--rebuild"},
         {"ERROR: Bad internal node table"},
         stagesOf("out.osm.pbf", 2),
         {"out.osm.pbf"},
         {},
         {},
         [](const std::string& dir) {
             changeStage(dir + "/out.osm.pbf.stage.sqlite.worker1.sqlite",
                         "INSERT INTO nodes(id,lon,lat) SELECT COALESCE(MAX(id),0)+2,1,1 FROM nodes");
         }},
        // The reports come last, once the output is whole: it goes with them.
        {"the report cannot be written: its folder is missing",
         "four-tiles.img",
         {"--output", "out.osm", "--report", "nodir/run.html"},
         {"ERROR: Cannot write nodir/run.html"},
         stagesOf("out.osm", 1),
         {"out.osm", "nodir"},
         {},
         {},
         {},
         [](const std::string& dir) { std::filesystem::create_directory(dir + "/nodir"); }},
        {"the repair report cannot be written: its folder is missing",
         "four-tiles.img",
         {"--output", "out.osm.pbf", "--rebuild", "--rebuild-report", "nodir/repairs.csv"},
         {"ERROR: Cannot write nodir/repairs.csv"},
         stagesOf("out.osm.pbf", 1),
         {"out.osm.pbf", "nodir"},
         {},
         {},
         {},
         [](const std::string& dir) { std::filesystem::create_directory(dir + "/nodir"); }},
        // The catalogs of these two tiles (7.5 and 5.2 kB) do not fit in
        // 4 KiB: the first block is written, the rest fails at the close.
        {"the type catalog meets the file size limit",
         "mid.img",
         {"--types-out", "types.csv"},
         {"ERROR: Cannot write types.csv"},
         {},
         {"types.csv"},
         {},
         "-f 8"},
        {"the POI type catalog meets the file size limit",
         "mid.img",
         {"--poi-types-out", "pois.csv"},
         {"ERROR: Cannot write pois.csv"},
         {},
         {"pois.csv"},
         {},
         "-f 8"},
    };
    for (const FailureCase& c : cases) expectCleanFailure(c);
}

// A virtual memory limit (ulimit -v, in KiB) far below what the rebuild of
// these four tiles needs (about 47 MiB) and far above what the program
// needs to start (about 10 MiB): the run fails in its worker.
TEST(FailedRun, OutOfMemoryNamesWhatHelpsAndLeavesOnlyWhatWasThere)
{
    if (addressSanitizer)
        GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: a virtual memory limit stops the "
                        "program before it starts";
    const std::string hint =
        "Hint: --rebuild holds 8 bytes for each distinct position of all maps, 4 for each way vertex and about 110 "
        "for each vertex of the areas it dissolves at once; a lower --rebuild-memory moves positions and vertices "
        "to a temporary file (see MEMORY in vextrel(1))";
    expectCleanFailure({"out of memory in a rebuild",
                        "large.img",
                        {"--output", "out.osm", "--rebuild"},
                        {"ERROR: out of memory", hint},
                        stagesOf("out.osm", 1),
                        {"out.osm"},
                        {},
                        "-v 24000"});
    // A writer of 32 threads maps 256 MiB of stacks, more than the limit
    // leaves once the rest of the run (far less) has its share; the pool
    // fails whatever the number of cores.
    expectCleanFailure({"out of memory opening the PBF writer",
                        "four-tiles.img",
                        {"--output", "out.osm.pbf", "--rebuild"},
                        {"ERROR: out of memory", hint},
                        stagesOf("out.osm.pbf", 1),
                        {"out.osm.pbf"},
                        {},
                        "-v 200000",
                        {},
                        {},
                        "OSMIUM_POOL_THREADS=32"});
}

} // namespace
