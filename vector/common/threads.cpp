/*
 * Spreads numbered pieces of work over threads. largestFirst passes inParallel a reordered view of
 * the numbers, the workers of inParallel draw from one shared counter, and runThreads starts and
 * joins them. The first exception is kept until the workers have ended and is then rethrown in the
 * calling thread.
 */
#include "vector/common/threads.hpp"

#include "vector/common/interrupt.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

namespace vector_export {

std::thread startThread(std::function<void()> work)
{
    try {
        return std::thread(std::move(work));
    } catch (const std::system_error&) {
        throw std::bad_alloc();
    }
}

void runThreads(size_t count, const std::function<void(size_t)>& work, const std::function<void()>& stop)
{
    std::vector<std::thread> threads;
    threads.reserve(count);
    try {
        for (size_t i = 0; i < count; ++i) threads.push_back(startThread([&work, i] { work(i); }));
    } catch (...) {
        // Destroying a std::thread that is still joinable ends the process, so those already
        // started are joined before the exception goes on; calling stop first keeps that wait
        // short.
        stop();
        for (std::thread& thread : threads) thread.join();
        throw;
    }
    for (std::thread& thread : threads) thread.join();
}

void inParallel(size_t count, unsigned threads, const std::function<void(size_t)>& work)
{
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::exception_ptr firstError;
    std::mutex errorLock;
    auto loop = [&] {
        try {
            // The atomic increment gives each number to one worker. Work already begun runs to its
            // end after a stop.
            for (size_t k; !stop && (k = next++) < count;) {
                checkInterrupt();
                work(k);
            }
        } catch (...) {
            stop = true;
            std::lock_guard<std::mutex> hold(errorLock);
            if (!firstError) firstError = std::current_exception();
        }
    };
    const size_t workers = std::min<size_t>(std::max(1u, threads), count);
    if (workers <= 1) {
        loop();
    } else {
        // loop catches everything itself, as an exception leaving a thread would end the process.
        runThreads(workers, [&loop](size_t) { loop(); }, [&stop] { stop = true; });
    }
    if (firstError) std::rethrow_exception(firstError);
}

void largestFirst(const std::vector<size_t>& sizes, unsigned threads, const std::function<void(size_t)>& work)
{
    std::vector<size_t> order(sizes.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    // Sizes 3, 9, 9 give the order 1, 2, 0: equal sizes keep their sequence.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
    inParallel(order.size(), threads, [&](size_t k) { work(order[k]); });
}

} // namespace vector_export
