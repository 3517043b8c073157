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
// stops at its next check and cleans up after itself. Any signal after that
// one ends the process the way that signal does by default, cleanup or not.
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

// The files a run creates that an interrupted run must not leave behind: an
// incomplete stage or manifest would stop the next run with the same paths.
// Destroyed while an exception leaves the run after a signal has arrived, it
// removes every file on the list; otherwise it removes nothing, so that a
// complete run keeps its output and a run that failed for another reason
// keeps its files for a look.
class InterruptCleanup {
public:
    InterruptCleanup();
    ~InterruptCleanup();
    InterruptCleanup(const InterruptCleanup&) = delete;
    InterruptCleanup& operator=(const InterruptCleanup&) = delete;

    // A file this run creates, or is about to: nothing was at `path` before.
    void add(const std::string& path);

private:
    std::vector<std::string> paths;
    int exceptionsAtStart;
};

} // namespace vector_export
