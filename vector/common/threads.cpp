#include "vector/common/threads.hpp"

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
        stop();
        for (std::thread& thread : threads) thread.join();
        throw;
    }
    for (std::thread& thread : threads) thread.join();
}

} // namespace vector_export
