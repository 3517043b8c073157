#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <functional>
#include <thread>
#include <vector>

namespace vector_export {

// A thread running `work`. When the system cannot start one (its stack
// cannot be mapped under a memory limit, or no more threads are allowed),
// throws std::bad_alloc: fewer threads, that is fewer --jobs, is what helps,
// as the run's out-of-memory message says.
std::thread startThread(std::function<void()> work);

// Runs work(0) to work(count - 1) on threads of their own and returns once
// all have ended. When a thread cannot be started, calls `stop`, which makes
// those already running end early, waits for them and throws
// std::bad_alloc as startThread does.
void runThreads(size_t count, const std::function<void(size_t)>& work, const std::function<void()>& stop);

// Runs work(k) for k = 0 .. count - 1 from one queue on up to `threads`
// threads (this one alone for one), in that order of starting; the first
// error (an interrupt too) ends the others' work and is thrown.
void inParallel(size_t count, unsigned threads, const std::function<void(size_t)>& work);

// The same for work(k), k = 0 .. sizes.size() - 1, started from the
// largest size to the smallest, so that one large piece of work does not
// start last.
void largestFirst(const std::vector<size_t>& sizes, unsigned threads, const std::function<void(size_t)>& work);

// Sorts [first, last) by `less` on up to `threads` threads: runs sorted
// apart, then merged pairwise. `less` must order every two elements that
// differ, so that the result is the one std::sort gives whatever the
// threads (equal elements are alike). The merges hold up to half the range
// again.
template <typename Iterator, typename Less>
void sortInParallel(Iterator first, Iterator last, Less less, unsigned threads)
{
    const size_t n = size_t(std::distance(first, last));
    if (threads < 2 || n < (size_t(1) << 16)) {
        std::sort(first, last, less);
        return;
    }
    std::vector<size_t> bounds;
    for (size_t run = 0; run <= threads; ++run) bounds.push_back(n * run / threads);
    inParallel(threads, threads, [&](size_t run) { std::sort(first + bounds[run], first + bounds[run + 1], less); });
    while (bounds.size() > 2) {
        const size_t pairs = (bounds.size() - 1) / 2;
        inParallel(pairs, threads, [&](size_t p) {
            std::inplace_merge(first + bounds[2 * p], first + bounds[2 * p + 1], first + bounds[2 * p + 2], less);
        });
        std::vector<size_t> merged;
        for (size_t b = 0; b < bounds.size(); b += 2) merged.push_back(bounds[b]);
        if (merged.back() != n) merged.push_back(n);
        bounds = std::move(merged);
    }
}

} // namespace vector_export
