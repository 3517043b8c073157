#pragma once

#include <signal.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vector_export {

// What a run throws at its next check once SIGINT, SIGTERM or SIGHUP has
// arrived.
struct Interrupted : std::runtime_error {
    Interrupted() : std::runtime_error("interrupted") {}
};

// While it lives, SIGINT, SIGTERM and SIGHUP no longer end the process at
// once: the first of them is recorded for checkInterrupt, so that the run
// stops at its next check and cleans up after itself. A signal within one
// second of the first is the same request sent again (`timeout` signals the
// process and then its process group) and changes nothing; one later ends
// the process the way that signal does by default, cleanup or not.
// Destroyed, it puts the dispositions it found back and forgets the signal.
// One lives at a time.
class InterruptHandlers {
public:
    InterruptHandlers();
    ~InterruptHandlers();
    InterruptHandlers(const InterruptHandlers&) = delete;
    InterruptHandlers& operator=(const InterruptHandlers&) = delete;

private:
    struct sigaction previous[3];
};

// The signal that interrupted the run, 0 while none has arrived.
int interruptSignal();

// Throws Interrupted once a signal has arrived. One atomic load: cheap
// enough for every subdivision of a map and every row of the merge.
void checkInterrupt();

// Ends the process by `signal` with its default disposition, as it would
// have ended without our handler (a shell then reports 128 plus the
// signal's number, and a script running us stops too).
[[noreturn]] void endBySignal(int signal);

// While it lives, SIGPIPE and SIGXFSZ are ignored: a write to a pipe whose
// reader has gone, or past the file size limit (ulimit -f), then fails with
// EPIPE or EFBIG like any other failed write, which the run reports and
// cleans up after. By default either signal would end the process on the
// spot and leave its staging databases behind. Destroyed, it puts the
// dispositions it found back.
class WriteSignalsIgnored {
public:
    WriteSignalsIgnored();
    ~WriteSignalsIgnored();
    WriteSignalsIgnored(const WriteSignalsIgnored&) = delete;
    WriteSignalsIgnored& operator=(const WriteSignalsIgnored&) = delete;

private:
    struct sigaction previous[2];
};

// The files a run creates that it must not leave behind when it stops
// early: an incomplete stage, manifest, output or report would stop the
// next run with the same paths ("Stage exists", "Output already exists"),
// and a half-written one could be taken for a whole one. Destroyed while an
// exception leaves the run (a signal, or any failure: a worker's, the
// merge's, a report's, a full disk, memory), it removes every file on the
// list but those keptOnFailure() names, the latest first (so that a
// directory goes after the files in it); otherwise it removes nothing, so
// that a complete run keeps its output.
class CreatedFiles {
public:
    // `keepStages` (--keep-temp): a run that fails keeps its staging
    // databases for a look. One that a signal stopped removes them all the
    // same, so that the same command starts clean.
    explicit CreatedFiles(bool keepStages = false);
    ~CreatedFiles();
    CreatedFiles(const CreatedFiles&) = delete;
    CreatedFiles& operator=(const CreatedFiles&) = delete;

    // A file this run creates, or is about to: nothing was at `path` before.
    // An empty directory the same.
    void add(const std::string& path);
    // A file added before that is complete now and stays whatever fails
    // later (the catalogs, the icons): true of the maps read, it is as good
    // as a whole run's.
    void keep(const std::string& path);
    // The same for a staging database.
    void addStage(const std::string& path);

    // The staging databases a run failing now keeps: none without
    // `keepStages` or after a signal, else those that exist.
    std::vector<std::string> keptOnFailure() const;

private:
    // Whether a failing run keeps its stages.
    bool keepsStages() const;

    std::vector<std::string> paths;
    std::vector<std::string> stages;
    bool keepStages;
    int exceptionsAtStart;
};

} // namespace vector_export
