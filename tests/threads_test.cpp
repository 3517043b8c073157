// Sorting on several threads gives what one thread gives, for any number of
// runs to merge (an odd one stays apart a round).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "vector/common/threads.hpp"

using namespace vector_export;

TEST(Threads, SortingOnSeveralThreadsGivesWhatOneGives)
{
    std::mt19937_64 random(7);
    for (size_t size : {size_t(0), size_t(1000), size_t(1) << 16, (size_t(1) << 17) + 3}) {
        std::vector<uint64_t> values(size);
        // Few distinct values: many equal ones.
        for (uint64_t& v : values) v = random() % 5000;
        std::vector<uint64_t> expected = values;
        std::sort(expected.begin(), expected.end());
        for (unsigned threads : {1u, 2u, 3u, 5u, 8u}) {
            std::vector<uint64_t> sorted = values;
            sortInParallel(sorted.begin(), sorted.end(), std::less<uint64_t>(), threads);
            EXPECT_EQ(sorted, expected) << size << " values on " << threads << " threads";
        }
    }
}
