#include <gtest/gtest.h>

#include "vector/rebuild/rings.hpp"

namespace vector_export {
namespace {

// A square of side 2, counter-clockwise, without its closing point.
const std::vector<E7Point> square{{0, 0}, {2, 0}, {2, 2}, {0, 2}};

TEST(RebuildRings, DoubleAreaIsSignedByTurnAndTheSameOpenOrClosed)
{
    std::vector<E7Point> closed = square;
    closed.push_back(square.front());
    std::vector<E7Point> clockwise(square.rbegin(), square.rend());
    EXPECT_EQ(doubleArea(square), 8);
    EXPECT_EQ(doubleArea(closed), 8);
    EXPECT_EQ(doubleArea(clockwise), -8);
    // Far from the origin at the ends of the E7 range: no overflow.
    const std::vector<E7Point> wide{{-1800000000, -900000000}, {1800000000, -900000000}, {1800000000, 900000000}};
    EXPECT_EQ(doubleArea(wide), __int128(3600000000) * 1800000000);
    EXPECT_EQ(doubleArea({}), 0);
}

TEST(RebuildRings, WrittenRingStartsAtItsLeastPointAndCloses)
{
    const std::vector<E7Point> rotated{{2, 2}, {0, 2}, {0, 0}, {2, 0}};
    const Ring expected{{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}};
    EXPECT_EQ(writtenRing(rotated), expected);
    EXPECT_EQ(writtenRing(square), expected);
    // The least point is the west-most, then the south-most.
    EXPECT_EQ(writtenRing({{1, 5}, {0, 9}, {0, 7}}), (Ring{{0, 7}, {1, 5}, {0, 9}, {0, 7}}));
}

}  // namespace
}  // namespace vector_export
