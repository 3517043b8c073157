#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vector/rebuild/dissolve.hpp"

using namespace vector_export;

namespace {

// "lon lat" pairs joined by commas, in parentheses.
std::string text(const Ring& ring)
{
    std::string out = "(";
    for (size_t i = 0; i < ring.size(); ++i)
        out += (i ? "," : "") + std::to_string(ring[i].lon) + " " + std::to_string(ring[i].lat);
    return out + ")";
}

// One line per feature: its first piece, then each polygon's outer ring
// with its holes after "-"; polygons separated by "|".
std::string text(const AreaRebuild& rebuild)
{
    std::string out;
    for (const RebuiltArea& area : rebuild.areas) {
        out += std::to_string(area.firstPiece) + ":";
        for (size_t p = 0; p < area.polygons.size(); ++p) {
            out += p ? " | " : " ";
            out += text(area.polygons[p].outer);
            for (const Ring& inner : area.polygons[p].inners) out += " - " + text(inner);
        }
        out += "\n";
    }
    out += "empty " + std::to_string(rebuild.emptyLeftOut) + "\n";
    for (const AreaTrouble& trouble : rebuild.troubles)
        out += "trouble " + std::to_string(trouble.piece) + " at " + std::to_string(trouble.at.lon) + " " +
               std::to_string(trouble.at.lat) + ": " + trouble.what + "\n";
    return out;
}

// An axis-aligned square, counter-clockwise from its south-west corner.
Ring square(int32_t west, int32_t south, int32_t size)
{
    return {{west, south}, {west + size, south}, {west + size, south + size}, {west, south + size}, {west, south}};
}

struct Case {
    const char* name;
    std::vector<Ring> pieces;
    const char* expected;
};

const Case cases[] = {
    {"cut line to one hole, the hole clockwise as compilers store it",
     {{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 50}, {40, 50},
       {40, 60}, {60, 60}, {60, 40}, {40, 40}, {40, 50}, {0, 50}, {0, 0}}},
     "0: (0 0,100 0,100 100,0 100,0 50,0 0) - (40 40,40 50,40 60,60 60,60 40,40 40)\n"
     "empty 0\n"},
    {"cut line to one hole drawn the same way round as the outline",
     {{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 50}, {40, 50},
       {40, 40}, {60, 40}, {60, 60}, {40, 60}, {40, 50}, {0, 50}, {0, 0}}},
     "0: (0 0,100 0,100 100,0 100,0 50,0 0) - (40 40,40 50,40 60,60 60,60 40,40 40)\n"
     "empty 0\n"},
    {"cut lines to two holes, the second reached through the first",
     {{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 50},
       {10, 50}, {10, 60}, {30, 60}, {30, 50},
       {70, 50}, {70, 60}, {90, 60}, {90, 40}, {70, 40}, {70, 50},
       {30, 50}, {30, 40}, {10, 40}, {10, 50}, {0, 50}, {0, 0}}},
     "0: (0 0,100 0,100 100,0 100,0 50,0 0) - (10 40,10 50,10 60,30 60,30 50,30 40,10 40)"
     " - (70 40,70 50,70 60,90 60,90 40,70 40)\n"
     "empty 0\n"},
    {"figure-eight crossing itself: two areas",
     {{{0, 0}, {10, 10}, {10, 0}, {0, 10}, {0, 0}}},
     "0: (0 0,5 5,0 10,0 0)\n"
     "0: (5 5,10 0,10 10,5 5)\n"
     "empty 0\n"},
    {"figure-eight over the whole coordinate range, crossing between grid points",
     {{{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {INT32_MAX, INT32_MIN}, {INT32_MIN, INT32_MAX},
       {INT32_MIN, INT32_MIN}}},
     "0: (-2147483648 -2147483648,0 0,-2147483648 2147483647,-2147483648 -2147483648)\n"
     "0: (0 0,2147483647 -2147483648,2147483647 2147483647,0 0)\n"
     "empty 0\n"},
    {"figure-eight with a lobe that has no surface on the grid: left out",
     {{{0, 0}, {8, 10}, {8, -9}, {0, 1}, {0, 0}}},
     "0: (0 1,8 -9,8 10,0 1)\n"
     "empty 1\n"},
    {"two squares in one ring through their common corner, as compilers merge them",
     {{{10, 10}, {10, 0}, {0, 0}, {0, 10}, {10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}}},
     "0: (0 0,10 0,10 10,0 10,0 0)\n"
     "0: (10 10,20 10,20 20,10 20,10 10)\n"
     "empty 0\n"},
    {"figure-eight whose lobes share edges with one other piece: one area",
     {{{0, 0}, {10, 10}, {10, 0}, {0, 10}, {0, 0}},
      {{0, 10}, {5, 5}, {10, 10}, {0, 10}}},
     "0: (0 0,5 5,10 0,10 10,0 10,0 0)\n"
     "empty 0\n"},
    {"ring with a spike out of its top edge",
     {{{0, 0}, {10, 0}, {10, 10}, {5, 10}, {5, 20}, {5, 10}, {0, 10}, {0, 0}}},
     "0: (0 0,10 0,10 10,5 10,0 10,0 0)\n"
     "empty 0\n"},
    {"ring of two points after rounding",
     {{{0, 0}, {10, 10}, {10, 10}, {0, 0}, {0, 0}}},
     "empty 1\n"},
    {"ring of fewer than four positions, and an empty one",
     {{{0, 0}, {10, 10}, {0, 0}}, {}},
     "empty 2\n"},
    {"ring whose last point is not its first, clockwise",
     {{{0, 0}, {0, 10}, {10, 10}, {10, 0}}},
     "0: (0 0,10 0,10 10,0 10,0 0)\n"
     "empty 0\n"},
    {"pieces sharing only part of an edge",
     {square(0, 0, 10), square(10, 5, 10)},
     "0: (0 0,10 0,10 5,20 5,20 15,10 15,10 10,0 10,0 0)\n"
     "empty 0\n"},
    {"pieces touching only at a corner stay two",
     {square(0, 0, 10), square(10, 10, 10)},
     "0: (0 0,10 0,10 10,0 10,0 0)\n"
     "1: (10 10,20 10,20 20,10 20,10 10)\n"
     "empty 0\n"},
    {"overlapping pieces",
     {square(0, 0, 10), square(5, 5, 10)},
     "0: (0 0,10 0,10 5,15 5,15 15,5 15,5 10,0 10,0 0)\n"
     "empty 0\n"},
    {"a piece inside another",
     {square(0, 0, 10), square(2, 2, 2)},
     "0: (0 0,10 0,10 10,0 10,0 0)\n"
     "empty 0\n"},
    {"a piece filling another's hole closes it",
     {{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 50}, {40, 50},
       {40, 60}, {60, 60}, {60, 40}, {40, 40}, {40, 50}, {0, 50}, {0, 0}},
      square(40, 40, 20)},
     "0: (0 0,100 0,100 100,0 100,0 50,0 0)\n"
     "empty 0\n"},
    {"four squares cut from one: their outline, cut points kept",
     {square(0, 0, 10), square(10, 0, 10), square(0, 10, 10), square(10, 10, 10)},
     "0: (0 0,10 0,20 0,20 10,20 20,10 20,0 20,0 10,0 0)\n"
     "empty 0\n"},
    {"pieces joined through a later one; a piece apart in between",
     {square(0, 0, 10), square(50, 50, 10), square(20, 0, 10), square(10, 0, 10)},
     "0: (0 0,10 0,20 0,30 0,30 10,20 10,10 10,0 10,0 0)\n"
     "1: (50 50,60 50,60 60,50 60,50 50)\n"
     "empty 0\n"},
    {"pieces around a courtyard: one polygon with a hole",
     {{{0, 0}, {30, 0}, {30, 10}, {0, 10}, {0, 0}},
      {{0, 20}, {30, 20}, {30, 30}, {0, 30}, {0, 20}},
      square(0, 10, 10), square(20, 10, 10)},
     "0: (0 0,30 0,30 10,30 20,30 30,0 30,0 20,0 10,0 0) - (10 10,10 20,20 20,20 10,10 10)\n"
     "empty 0\n"},
    {"loops crowded into slivers, where GEOS's make-valid leaves a hole outside its shell: rounded first",
     {{{0, 0}, {100, 37}, {9, 5}, {12, 0}, {0, 100}, {0, 0}, {40, 40}, {40, 52}, {126, 126}, {0, 0}}, {}},
     "0: (0 0,10 4,9 5,11 6,11 11,0 100,0 0)\n"
     "0: (10 4,12 0,11 4,10 4)\n"
     "0: (11 4,100 37,11 6,11 4)\n"
     "0: (40 40,126 126,40 52,40 40)\n"
     "empty 1\n"
     "trouble 0 at 0 0: GEOS: make valid: Hole lies outside shell[126 126]; made valid on the E7 grid\n"},
};

TEST(AreaRebuild, TableOfRings)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AreaRebuild rebuild = rebuildAreas(c.pieces);
        EXPECT_EQ(text(rebuild), c.expected);
        for (const RebuiltArea& area : rebuild.areas) EXPECT_EQ(invalidityReason(area.polygons), "");
    }
}

} // namespace
