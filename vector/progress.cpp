/*
 * Draws the progress line from a thread of its own that reads the pool's counters; the destructor
 * stops and joins that thread before clearing the line, so no redraw can follow.
 */
#include "vector/progress.hpp"

#include <cstdio>
#include <iostream>

#include "vector/common/threads.hpp"
#include "vector/workers.hpp"

namespace vector_export {

std::string progressText(uint64_t mapsDone, uint64_t maps, uint64_t features, double seconds)
{
    char text[160];
    // Zero seconds gives a rate of 0 instead of a division by zero; 500 features in 2 s give 250.
    const double rate = seconds > 0 ? double(features) / seconds : 0;
    std::snprintf(text, sizeof text, "Converting: %llu/%llu maps, %.0f features/s, %.1f s elapsed",
                  static_cast<unsigned long long>(mapsDone), static_cast<unsigned long long>(maps), rate, seconds);
    return text;
}

ProgressLine::ProgressLine(const WorkerPool& pool) : pool(pool), start(std::chrono::steady_clock::now())
{
    if (pool.options.progress) drawer = startThread([this] { run(); });
}

ProgressLine::~ProgressLine()
{
    if (!drawer.joinable()) return;
    {
        // Set under the lock, so the drawer cannot miss the wake between testing stopping and
        // going to sleep.
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
    }
    wake.notify_all();
    drawer.join();
    std::cerr << "\r\x1b[K" << std::flush;
}

void ProgressLine::run()
{
    std::unique_lock<std::mutex> hold(lock);
    // Draws once before the first wait, which releases the lock while it sleeps and ends early on
    // stopping.
    do {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // One write per redraw: a worker's map line, which begins by clearing
        // the line, is never cut into by it.
        std::cerr << ("\r" + progressText(pool.mapsDone.load(), pool.selection.size(), pool.featuresDone.load(),
                                          seconds) +
                      "\x1b[K")
                  << std::flush;
    } while (!wake.wait_for(hold, std::chrono::milliseconds(250), [this] { return stopping; }));
}

} // namespace vector_export
