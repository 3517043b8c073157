#include "vector/common/interrupt.hpp"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iterator>

namespace vector_export {

namespace {

// What a handler touches, from whichever thread the signal lands on: the
// signal the checks see, and when the first signal came (monotonic
// nanoseconds, 0 before it).
std::atomic<int> received{0};
std::atomic<int64_t> firstAt{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch a lock-free atomic");
static_assert(std::atomic<int64_t>::is_always_lock_free, "a signal handler may only touch a lock-free atomic");

// Signals this close after the first are the same request sent again.
constexpr int64_t sameRequestNanoseconds = 1'000'000'000;

constexpr int handled[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int writeSignals[] = {SIGPIPE, SIGXFSZ};

// clock_gettime is async-signal-safe; never 0, which means "no signal yet".
int64_t monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::max<int64_t>(int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec, 1);
}

// Only async-signal-safe calls here and in what it calls.
void onSignal(int signal)
{
    const int64_t now = monotonicNow();
    int64_t none = 0;
    if (firstAt.compare_exchange_strong(none, now)) {
        received.store(signal);
        return;
    }
    // `timeout` and batch schedulers signal the process and then its whole
    // process group, and a user may press Ctrl-C twice: a signal right after
    // the first asks for the same thing and lets the cleanup finish.
    if (now - none < sameRequestNanoseconds) return;
    // A later one: whoever sent it does not want to wait for the cleanup.
    endBySignal(signal);
}

} // namespace

InterruptHandlers::InterruptHandlers()
{
    received = 0;
    firstAt = 0;
    static_assert(sizeof previous / sizeof previous[0] == std::size(handled));
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Calls the signal lands in resume: the checks stop the run, not a read
    // or write that fails half way.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(handled); ++i) {
        sigaction(handled[i], nullptr, &previous[i]);
        // A signal ignored from the start (nohup, a background job of a
        // script) stays ignored.
        if (previous[i].sa_handler != SIG_IGN) sigaction(handled[i], &action, nullptr);
    }
}

InterruptHandlers::~InterruptHandlers()
{
    for (size_t i = 0; i < std::size(handled); ++i) sigaction(handled[i], &previous[i], nullptr);
    received = 0;
    firstAt = 0;
}

int interruptSignal() { return received.load(std::memory_order_relaxed); }

void checkInterrupt()
{
    if (received.load(std::memory_order_relaxed) != 0) throw Interrupted();
}

void endBySignal(int signal)
{
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    // Inside a handler the signal is blocked until it returns.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);  // a signal whose default is not to end the process
}

WriteSignalsIgnored::WriteSignalsIgnored()
{
    static_assert(sizeof previous / sizeof previous[0] == std::size(writeSignals));
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (size_t i = 0; i < std::size(writeSignals); ++i) sigaction(writeSignals[i], &ignore, &previous[i]);
}

WriteSignalsIgnored::~WriteSignalsIgnored()
{
    for (size_t i = 0; i < std::size(writeSignals); ++i) sigaction(writeSignals[i], &previous[i], nullptr);
}

CreatedFiles::CreatedFiles(bool keep) : keepStages(keep), exceptionsAtStart(std::uncaught_exceptions()) {}

CreatedFiles::~CreatedFiles()
{
    if (std::uncaught_exceptions() <= exceptionsAtStart) return;
    // Nothing here allocates: memory may be what ran out.
    // remove(3) takes an empty directory too.
    for (auto path = paths.rbegin(); path != paths.rend(); ++path) std::remove(path->c_str());
    if (!keepsStages())
        for (const std::string& stage : stages) ::unlink(stage.c_str());
}

bool CreatedFiles::keepsStages() const { return keepStages && interruptSignal() == 0; }

void CreatedFiles::add(const std::string& path) { paths.push_back(path); }

void CreatedFiles::keep(const std::string& path)
{
    paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
}

void CreatedFiles::addStage(const std::string& path) { stages.push_back(path); }

std::vector<std::string> CreatedFiles::keptOnFailure() const
{
    std::vector<std::string> kept;
    if (!keepsStages()) return kept;
    for (const std::string& stage : stages) {
        std::error_code ignored;
        if (std::filesystem::exists(std::filesystem::symlink_status(stage, ignored))) kept.push_back(stage);
    }
    return kept;
}

} // namespace vector_export
