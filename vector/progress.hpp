#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace vector_export {

struct WorkerPool;

// The text of the progress line: maps done of total, features per second,
// elapsed time.
std::string progressText(uint64_t mapsDone, uint64_t maps, uint64_t features, double seconds);

// While it lives, redraws the progress line of the pool's workers in place
// on standard error a few times a second; destroyed, it clears the line, so
// the lines that follow start on a clean one. Does nothing unless the
// options ask for progress (standard error is a terminal).
class ProgressLine {
public:
    explicit ProgressLine(const WorkerPool& pool);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

private:
    void run();

    const WorkerPool& pool;
    const std::chrono::steady_clock::time_point start;
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    std::thread drawer;
};

} // namespace vector_export
