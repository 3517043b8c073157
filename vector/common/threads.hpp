#pragma once

#include <cstddef>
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

} // namespace vector_export
