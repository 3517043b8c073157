// SIGINT, SIGTERM and SIGHUP: a run stops at its next check, removes the
// files it created and ends by the signal; the same command then runs clean.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <thread>

#include "support/command.hpp"
#include "support/osm_reader.hpp"
#include "vector/common/interrupt.hpp"
#include "vector/rebuild/dissolve.hpp"
#include "vector/rebuild/geos.hpp"

using namespace vector_export;

namespace {

TEST(InterruptHandlers, TheFirstSignalIsKeptForTheChecksUntilTheHandlersGo)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        {
            InterruptHandlers handlers;
            EXPECT_EQ(interruptSignal(), 0);
            EXPECT_EQ(errorOf(checkInterrupt), "");
            raise(signal);
            EXPECT_EQ(interruptSignal(), signal);
            EXPECT_EQ(errorOf(checkInterrupt), "interrupted");
            EXPECT_THROW(checkInterrupt(), Interrupted);
        }
        EXPECT_EQ(interruptSignal(), 0);
        EXPECT_EQ(errorOf(checkInterrupt), "");
    }
}

// A union of many pieces runs inside GEOS for minutes; GEOS stops it at
// its own next check, and the call fails as interrupted.
TEST(InterruptHandlers, GeosStopsInsideItsOperations)
{
    GeosContext geos;
    std::vector<GEOSGeometry*> squares;
    for (int i = 0; i < 4; ++i) {
        const double x = 10.0 * i;
        const double xy[] = {x, 0, x + 10, 0, x + 10, 10, x, 10, x, 0};
        GEOSCoordSequence* ring = GEOSCoordSeq_copyFromBuffer_r(geos.get(), xy, 5, 0, 0);
        GEOSGeometry* shell = GEOSGeom_createLinearRing_r(geos.get(), ring);
        squares.push_back(GEOSGeom_createPolygon_r(geos.get(), shell, nullptr, 0));
    }
    Geometry all =
        own(geos, GEOSGeom_createCollection_r(geos.get(), GEOS_GEOMETRYCOLLECTION, squares.data(), 4), "all");
    auto unite = [&] { own(geos, GEOSUnaryUnion_r(geos.get(), all.get()), "union"); };
    EXPECT_EQ(errorOf(unite), "");
    InterruptHandlers handlers;
    raise(SIGINT);
    EXPECT_THROW(unite(), Interrupted);
    EXPECT_THROW(rebuildAreas({{{0, 0}, {10, 0}, {10, 10}, {0, 0}}}), Interrupted);
}

TEST(InterruptHandlers, ASignalIgnoredFromTheStartStaysIgnored)
{
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, &before);
    {
        InterruptHandlers handlers;
        raise(SIGHUP);
        EXPECT_EQ(interruptSignal(), 0);
    }
    struct sigaction after {};
    sigaction(SIGHUP, &before, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
}

// `timeout` and batch schedulers signal the process and then its process
// group: the second signal comes at once and must not cut the cleanup short.
TEST(InterruptHandlersDeathTest, ASignalWithinASecondIsTheSameRequestAndALaterOneEndsTheProcess)
{
    EXPECT_EXIT(
        {
            InterruptHandlers handlers;
            raise(SIGTERM);
            raise(SIGTERM);
            raise(SIGINT);
            std::exit(interruptSignal() == SIGTERM ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            InterruptHandlers handlers;
            raise(SIGINT);
            raise(SIGTERM);
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
            raise(SIGTERM);
            std::exit(0);
        },
        testing::KilledBySignal(SIGTERM), "");
    EXPECT_EXIT(
        {
            InterruptHandlers handlers;
            raise(SIGINT);
            endBySignal(interruptSignal());
        },
        testing::KilledBySignal(SIGINT), "");
}

TEST(CreatedFiles, RemovesItsFilesWhenARunLeavesByAnErrorAndKeepsTheStagesOnlyWhenAskedWithoutASignal)
{
    TempDir dir;
    const std::string ours = dir / "ours", stage = dir / "stage", theirs = dir / "theirs";
    struct Outcome {
        bool ours, stage, theirs;
        std::vector<std::string> kept;  // what keptOnFailure named while the run was failing
        bool operator==(const Outcome& o) const
        {
            return ours == o.ours && stage == o.stage && theirs == o.theirs && kept == o.kept;
        }
    };
    auto runThat = [&](bool keepStages, bool signalled, bool fails) {
        for (const std::string& path : {ours, stage, theirs}) writeFile(path, "x");
        InterruptHandlers handlers;
        std::vector<std::string> kept;
        try {
            CreatedFiles created(keepStages);
            created.add(ours);
            created.add(dir / "never-created");
            created.addStage(stage);
            created.addStage(dir / "never-created-stage");
            if (signalled) raise(SIGTERM);
            kept = created.keptOnFailure();
            if (fails) throw std::runtime_error("stop");
        } catch (const std::runtime_error&) {
        }
        return Outcome{fileExists(ours), fileExists(stage), fileExists(theirs), kept};
    };
    const std::vector<std::string> none, justTheStage{stage};
    // A run that completed keeps everything, signal or not.
    EXPECT_EQ(runThat(false, false, false), (Outcome{true, true, true, none}));
    EXPECT_EQ(runThat(true, true, false), (Outcome{true, true, true, none}));
    // A failed run removes what it created, but the stages when asked to
    // keep them; an interrupted one removes them all the same.
    EXPECT_EQ(runThat(false, false, true), (Outcome{false, false, true, none}));
    EXPECT_EQ(runThat(true, false, true), (Outcome{false, true, true, justTheStage}));
    EXPECT_EQ(runThat(false, true, true), (Outcome{false, false, true, none}));
    EXPECT_EQ(runThat(true, true, true), (Outcome{false, false, true, none}));
}

// ---- whole runs -------------------------------------------------------------

// A run of vextrel that got a signal.
struct SignalledRun {
    CommandResult result;
    bool sent = false;
};

// Who sends the signal: the test to vextrel; timeout(1), which vextrel runs
// under and which the test signals (it relays a signal as it sends its own
// when time is up: to vextrel, then at once to its whole process group,
// vextrel included); or a batch scheduler, which the test plays by sending
// it to vextrel, in a process group of its own, and 2 ms later to the group.
enum class Sender { test, timeout, scheduler };

// Runs vextrel in `dir` with its standard error on a pipe and sends `signal`
// as soon as a line beginning with `marker` has come.
SignalledRun runAndSignal(const std::vector<std::string>& args, const std::string& dir, const std::string& marker,
                          int signal, Sender sender)
{
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    std::vector<std::string> words{VEXTREL_BIN};
    if (sender == Sender::timeout) words = {"/usr/bin/timeout", std::to_string(runLimitSeconds), VEXTREL_BIN};
    if (sender == Sender::scheduler) words = {"/usr/bin/setsid", VEXTREL_BIN};
    words.insert(words.end(), args.begin(), args.end());
    pid_t pid = spawnProgram(words, actions, dir);
    close(pipeEnds[1]);

    SignalledRun run;
    std::string& err = run.result.err;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(runLimitSeconds);
    bool timedOut = false;
    for (;;) {
        pollfd readable{pipeEnds[0], POLLIN, 0};
        if (poll(&readable, 1, 100) > 0) {
            char buffer[4096];
            ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
            if (got <= 0) break;
            err.append(buffer, size_t(got));
            if (!run.sent && (err.compare(0, marker.size(), marker) == 0 || err.find("\n" + marker) != err.npos)) {
                kill(pid, signal);
                if (sender == Sender::scheduler) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    kill(-pid, signal);
                }
                run.sent = true;
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            timedOut = true;
            break;
        }
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.result.status = timedOut ? 124 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::set<std::string> filesIn(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

std::vector<std::string> sortedLines(const std::string& text)
{
    std::vector<std::string> lines = splitLines(text);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Four tiles, two workers, a manifest: worker stages, manifest temp files,
// the manifest itself and, in the merge, the output and the part file of
// the second merge thread.
const std::vector<std::string> command = {"--input",  "large.img",         "--output", "out.osm",
                                          "--jobs",   "2",                 "--poi-manifest",
                                          "pois.csv"};

// What an uninterrupted run of the command writes: its features and its
// manifest rows, neither of which depends on which worker took which map.
struct Reference {
    std::multiset<std::string> features;
    std::vector<std::string> manifest;
    std::string error;  // how the run failed, if it did
};

const Reference& reference()
{
    static const Reference whole = [] {
        TempDir dir;
        std::filesystem::copy_file(testMap("large.img"), dir / "large.img");
        CommandResult run = runVextrel(command, dir.path());
        if (run.status != 0) return Reference{{}, {}, run.err};
        return Reference{features(parseOsm(readFile(dir / "out.osm"))), sortedLines(readFile(dir / "pois.csv")), ""};
    }();
    return whole;
}

// Sends `signal` once `marker` has come, and checks the interrupted run and
// the same command run again. Signals come from another process at a time
// of the scheduler's choosing: a run that ended its phase before the signal
// landed is tried again, in a directory of its own.
void interruptIn(const std::string& marker, int signal, bool merging, Sender sender = Sender::test)
{
    ASSERT_EQ(reference().error, "");
    for (int attempt = 0; attempt < 5; ++attempt) {
        TempDir dir;
        std::filesystem::copy_file(testMap("large.img"), dir / "large.img");
        SignalledRun run = runAndSignal(command, dir.path(), marker, signal, sender);
        ASSERT_TRUE(run.sent) << run.result.err;
        const std::string& err = run.result.err;
        if (run.result.status == 0) continue;  // the signal came after the end
        const bool merged = err.find("\nFinished ") != err.npos;
        ASSERT_EQ(run.result.status, 128 + signal) << err;
        std::vector<std::string> lines = splitLines(err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "ERROR: interrupted");
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), int(lines.size()));
        EXPECT_EQ(err.find("\nWrote "), err.npos) << err;
        EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"large.img"}) << err;

        CommandResult again = runVextrel(command, dir.path());
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(features(parseOsm(readFile(dir / "out.osm"))), reference().features);
        EXPECT_EQ(sortedLines(readFile(dir / "pois.csv")), reference().manifest);
        EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"large.img", "out.osm", "pois.csv"}));
        if (merged == merging) return;
    }
    FAIL() << "no signal landed in its phase in five runs";
}

// The first map line comes when the first worker starts its first map;
// "Finished" just before the merge begins.
TEST(InterruptedRun, SigintWhileTheWorkersRun) { interruptIn("  map ", SIGINT, false); }

TEST(InterruptedRun, SigtermDuringTheMerge) { interruptIn("Finished ", SIGTERM, true); }

// A second SIGTERM within a second is the same request: the run still
// cleans up.
TEST(InterruptedRun, SigtermTwiceAtOnceFromTimeout) { interruptIn("  map ", SIGTERM, false, Sender::timeout); }

TEST(InterruptedRun, SigtermToTheProcessAndThenItsGroup) { interruptIn("  map ", SIGTERM, false, Sender::scheduler); }

} // namespace
