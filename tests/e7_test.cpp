/*
 * Checks the text written for fixed-point coordinates and integers against the standard library:
 * formatE7 must agree with snprintf at seven decimals, and appendInt with std::to_string.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "vector/common/e7.hpp"

using namespace vector_export;

namespace {

std::string printed(int64_t e7)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.7f", double(e7) / 1e7);
    return text;
}

TEST(FormatE7, WritesWhatPrintfWrites)
{
    EXPECT_EQ(formatE7(0), "0.0000000");
    EXPECT_EQ(formatE7(-1), "-0.0000001");
    EXPECT_EQ(formatE7(426977000), "42.6977000");
    EXPECT_EQ(formatE7(-1800000000), "-180.0000000");
    const int64_t edges[] = {1,          9,           10,          9999999,       10000000,         -10000000,
                             2147483647, -2147483648LL, 999999999999999LL, -999999999999999LL, 1000000000000000LL,
                             -1000000000000000LL, INT64_MAX, INT64_MIN + 1};
    for (int64_t e7 : edges) EXPECT_EQ(formatE7(e7), printed(e7)) << e7;
    // The fixed seed gives the same values on every run.
    std::mt19937_64 random(7);
    for (int i = 0; i < 200000; ++i) {
        // The remainder runs from 0 to 3600000000, so the values span -180 to 180 degrees, both
        // ends included.
        int64_t e7 = int64_t(random() % 3600000001ULL) - 1800000000;
        ASSERT_EQ(formatE7(e7), printed(e7)) << e7;
    }
}

TEST(AppendInt, WritesWhatToStringWrites)
{
    for (int64_t value : {int64_t(0), int64_t(7), int64_t(-7), int64_t(10000000000LL), int64_t(1000000000001LL), INT64_MAX,
                          INT64_MIN}) {
        // Starting from a non-empty string shows that appendInt keeps what is already there.
        std::string text = "x";
        appendInt(text, value);
        EXPECT_EQ(text, "x" + std::to_string(value));
    }
}

} // namespace
