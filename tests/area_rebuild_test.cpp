/*
 * Feeds rings to rebuildAreas and checks the areas that come back, their order, and the repairs
 * reported on the way. Results are flattened to text and compared either with a written table or
 * with what rebuildAreasByGeos gives for the same pieces. planAreas is called directly where a
 * test also has to see how many pieces went through GEOS. Where two right answers may cut or snap
 * rings differently, surfaceApart measures the ground they do not share instead of comparing text.
 * Random inputs come from generators with fixed seeds, so a failing round comes back on the next
 * run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <geos_c.h>

#include "vector/rebuild/borders.hpp"
#include "vector/rebuild/dissolve.hpp"

using namespace vector_export;

namespace {

// "lon lat" pairs joined by commas, in parentheses.
std::string text(const Ring& ring)
{
    // An empty ring prints as "()". The closing position is printed as stored, so a closed ring
    // shows its first position twice.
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
    // Areas, polygons and positions are written in the order the rebuild gives them, so comparing
    // this text also pins the order of the areas and the starting point and direction of each
    // ring. An area of one square prints as "0: (0 0,10 0,10 10,0 10,0 0)".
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
    // Troubles of other kinds are passed over here: a figure-eight that was split shows two areas
    // and no line about the split. withRepairs prints them all.
    for (const AreaTrouble& trouble : rebuild.troubles)
        if (trouble.kind == RepairKind::geos) out += "trouble " + std::to_string(trouble.piece) + " at " + std::to_string(trouble.at.lon) + " " +
               std::to_string(trouble.at.lat) + ": " + trouble.what + "\n";
    return out;
}

// An axis-aligned square, counter-clockwise from its south-west corner.
Ring square(int32_t west, int32_t south, int32_t size)
{
    // Five positions, the last repeating the first. A positive size gives the direction stated,
    // and west + size and south + size have to fit an int32_t.
    return {{west, south}, {west + size, south}, {west + size, south + size}, {west, south + size}, {west, south}};
}

// One row of the table. The index of a ring in `pieces` is the number that `expected` shows before
// the colon, and `expected` is compared whole, the line of empty pieces included.
struct Case {
    const char* name;
    std::vector<Ring> pieces;
    const char* expected;
};

// Two tests walk this table, one against `expected` and one against rebuildAreasByGeos with all
// repairs, so a new row has to hold in both. In the expected texts outer rings run
// counter-clockwise and holes clockwise, each starting at its smallest longitude and, among
// equals, smallest latitude. The lobe without surface: its ring crosses itself at 0.4 0.5, which
// rounds to longitude 0, so the lobe's corners all lie on longitude 0 and it is counted as empty,
// while the other lobe starts at 0 1.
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

// Checks each row twice over: the text must match exactly, and the polygons behind it must be
// valid by invalidityReason, which gives an empty string for a valid area. The second check keeps
// a row from passing because its expected text was itself copied from a broken result. The row's
// name is attached to any failure, and the EXPECT checks let the remaining rows run.
TEST(AreaRebuild, TableOfRings)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AreaRebuild rebuild = rebuildAreas(c.pieces);
        EXPECT_EQ(text(rebuild), c.expected);
        for (const RebuiltArea& area : rebuild.areas) EXPECT_EQ(invalidityReason(area.polygons), "");
    }
}

// Every repair with its kind and place, after the areas.
std::string withRepairs(const AreaRebuild& rebuild)
{
    // A trouble of kind geos appears twice in this text, once in the line text() writes and once
    // as a repair. Kinds are printed as the number of their enumerator, so renumbering RepairKind
    // changes the texts expected in RepairsSayWhatAndWhere.
    std::string out = text(rebuild);
    for (const AreaTrouble& trouble : rebuild.troubles)
        out += "repair " + std::to_string(int(trouble.kind)) + " of " + std::to_string(trouble.piece) + " at " +
               std::to_string(trouble.at.lon) + " " + std::to_string(trouble.at.lat) + ": " + trouble.what + "\n";
    return out;
}

// The corners are taken as given, without sorting: the ring is counter-clockwise when west < east
// and south < north, and collapses to a line or a point when a pair is equal. Callers with corners
// in any order swap them first.
Ring rectangle(int32_t west, int32_t south, int32_t east, int32_t north)
{
    return {{west, south}, {east, south}, {east, north}, {west, north}, {west, south}};
}

// An n x n grid of squares of side 12 whose shared borders wiggle: each
// inner border runs through a point off the straight line, the same for
// both squares beside it, as a compiler cuts a forest.
std::vector<Ring> wigglyGrid(int n, std::mt19937& random)
{
    // Gives -2 to 2. The cast comes before the subtraction because the generator's result is
    // unsigned and 0 - 2 would wrap. With sides of 12 a bend of at most 2 at the middle keeps
    // borders from meeting anywhere but at the corners, so every piece stays a simple ring.
    auto bend = [&]() { return int32_t(random() % 5) - 2; };
    // Middle points of vertical borders (x = 12 i, i = 0..n) and horizontal
    // ones; the outer borders stay straight.
    std::vector<std::vector<int32_t>> vertical(size_t(n + 1), std::vector<int32_t>(size_t(n))),
        horizontal(size_t(n + 1), std::vector<int32_t>(size_t(n)));
    // Starting at 1 and stopping before n leaves entries 0 and n at zero, which is what keeps the
    // outer borders straight.
    for (int i = 1; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // The two tables are indexed differently: here i is the border's column and j the row
            // beside it, while in `horizontal` i is the border's row and j the column.
            vertical[size_t(i)][size_t(j)] = bend();
            horizontal[size_t(i)][size_t(j)] = bend();
        }
    std::vector<Ring> pieces;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int32_t x = 12 * i, y = 12 * j;
            // Counter-clockwise from the south-west corner. Neighbours read the same table entry
            // for their common border: square 0 has its eastern middle point at 12 +
            // vertical[1][0], and square 1, whose x is 12, has its western one at 12 +
            // vertical[1][0] too. The edges therefore match point for point in opposite
            // directions, and can cancel without GEOS.
            pieces.push_back({{x, y},
                              {x + 6, y + horizontal[size_t(j)][size_t(i)]},
                              {x + 12, y},
                              {x + 12 + vertical[size_t(i + 1)][size_t(j)], y + 6},
                              {x + 12, y + 12},
                              {x + 6, y + 12 + horizontal[size_t(j + 1)][size_t(i)]},
                              {x, y + 12},
                              {x + vertical[size_t(i)][size_t(j)], y + 6},
                              {x, y}});
        }
    return pieces;
}

// n thin triangles around the point 0 0, meeting only there.
std::vector<Ring> wedges(int n)
{
    std::vector<Ring> pieces;
    for (int k = 0; k < n; ++k) {
        // Wedges start 2 pi / n apart and are 3 / n wide, so a gap of about 3.28 / n stays between
        // neighbours. For n = 60 that is some 54,700 units at the radius of a million used here,
        // far more than the under one unit lost when coordinates are cut to integers, so the
        // wedges share the centre and nothing else.
        const double a = 6.283185307179586 * k / n, b = a + 3.0 / n;
        const double r = 1e6;
        pieces.push_back({{0, 0},
                          {int32_t(r * std::cos(a)), int32_t(r * std::sin(a))},
                          {int32_t(r * std::cos(b)), int32_t(r * std::sin(b))},
                          {0, 0}});
    }
    return pieces;
}

// A row about the route as well as the result. `areas` counts features, not pieces: one
// figure-eight alone can give two, and eight squares round a hole give one.
struct PlanCase {
    const char* name;
    std::vector<Ring> pieces;
    size_t areas;        // features
    size_t throughGeos;  // pieces GEOS dissolved
};

// What is settled by cancelling borders alone and which pieces GEOS
// dissolves near trouble; the result is GEOS's for all pieces either way.
TEST(AreaRebuild, SharedBordersSettleWhatGeosWould)
{
    // The engine's sequence for a seed is laid down by the C++ standard, and the values are taken
    // with % rather than a library distribution, so the grid is the same on every platform.
    std::mt19937 random(7);
    // Eight squares of side 10 round an open middle from 10 10 to 20 20. Several rows below repeat
    // the same eight and vary what is put into the middle.
    std::vector<Ring> ring = {rectangle(0, 0, 10, 10), rectangle(10, 0, 20, 10), rectangle(20, 0, 30, 10),
                              rectangle(0, 10, 10, 20), rectangle(20, 10, 30, 20), rectangle(0, 20, 10, 30),
                              rectangle(10, 20, 20, 30), rectangle(20, 20, 30, 30)};
    std::vector<Ring> ringWithIsland = ring;
    ringWithIsland.push_back(rectangle(12, 12, 18, 18));
    std::vector<Ring> ringWithInner = ring;
    // Lies wholly inside the first square and shares no edge with it, so there is no border to
    // cancel and the overlap has to be noticed in another way.
    ringWithInner.push_back(rectangle(2, 2, 8, 8));
    // Hides the table of the same name at namespace level within this test. The pair of
    // figure-eights shows what decides the route: crossing at 5 5, a grid point, needs no GEOS,
    // while crossing at 5 5.5 sends the ring and the square beside it there, which makes 2. The
    // square at 40 0 stands clear and is not counted, and both rows end with 3 areas.
    const std::vector<PlanCase> cases = {
        {"wiggly grid: one area", wigglyGrid(8, random), 1, 0},
        {"squares round a hole: one polygon with its hole", ring, 1, 0},
        {"an island in the hole: an area of its own", ringWithIsland, 2, 0},
        {"a square inside a piece without touching it: an overlap, dissolved by GEOS with the pieces near it",
         ringWithInner, 1, 4},
        {"squares meeting at a corner: areas apart", {rectangle(0, 0, 10, 10), rectangle(10, 10, 20, 20)}, 2, 0},
        {"a triangle in the hole touching its corner: an area of its own",
         {rectangle(0, 0, 10, 10), rectangle(10, 0, 20, 10), rectangle(20, 0, 30, 10), rectangle(0, 10, 10, 20),
          rectangle(20, 10, 30, 20), rectangle(0, 20, 10, 30), rectangle(10, 20, 20, 30), rectangle(20, 20, 30, 30),
          {{10, 10}, {14, 12}, {12, 14}, {10, 10}}},
         2, 0},
        {"a triangle in the hole along its edge: one area with a smaller hole",
         {rectangle(0, 0, 10, 10), rectangle(10, 0, 20, 10), rectangle(20, 0, 30, 10), rectangle(0, 10, 10, 20),
          rectangle(20, 10, 30, 20), rectangle(0, 20, 10, 30), rectangle(10, 20, 20, 30), rectangle(20, 20, 30, 30),
          {{10, 10}, {15, 10}, {15, 15}, {10, 10}}},
         1, 0},
        {"a triangle in the hole crossing its corner: an overlap",
         {rectangle(0, 0, 10, 10), rectangle(10, 0, 20, 10), rectangle(20, 0, 30, 10), rectangle(0, 10, 10, 20),
          rectangle(20, 10, 30, 20), rectangle(0, 20, 10, 30), rectangle(10, 20, 20, 30), rectangle(20, 20, 30, 30),
          {{10, 10}, {14, 12}, {8, 8}, {12, 14}, {10, 10}}},
         1, 4},
        {"half an edge shared: cut where the other ends, one area", {rectangle(0, 0, 10, 10), rectangle(10, 5, 20, 15)}, 1, 0},
        {"a vertex of one on the edge of the other: GEOS finds areas apart, and so they stay",
         {rectangle(0, 0, 10, 10), {{10, 5}, {20, 0}, {20, 10}, {10, 5}}}, 2, 2},
        {"the same square twice", {rectangle(0, 0, 10, 10), rectangle(0, 0, 10, 10)}, 1, 2},
        {"crossing squares", {rectangle(0, 0, 10, 10), rectangle(5, 5, 15, 15), rectangle(30, 0, 40, 10)}, 2, 2},
        {"a figure-eight crossing on the grid: its two valid halves, one joining the square beside it",
         {{{0, 0}, {10, 10}, {10, 0}, {0, 10}, {0, 0}}, rectangle(10, 0, 20, 10), rectangle(40, 0, 50, 10)},
         3, 0},
        {"a figure-eight crossing off the grid goes to GEOS with the square its box meets",
         {{{0, 0}, {10, 11}, {10, 0}, {0, 11}, {0, 0}}, rectangle(10, 0, 20, 10), rectangle(40, 0, 50, 10)},
         3, 2},
        {"a ring along a tile border touching itself there, and its neighbour across the border",
         {{{100, 50}, {90, 49}, {92, 30}, {100, 30}, {95, 20}, {100, 10}, {100, 50}},
          {{100, 10}, {110, 10}, {110, 50}, {100, 50}, {100, 10}}},
         1, 0},
        {"a ring as stored that loops the other way round outside itself: GEOS makes two areas",
         {{{0, 10}, {10, 0}, {0, 0}, {30, 0}, {0, 0}, {-1, -1}, {-1, 0}, {0, 0}, {100, 0}, {0, 10}}}, 2, 1},
        {"a ring crossing itself all over: GEOS's areas, which touch along a segment once snapped, stay apart",
         {{{10, 39}, {0, 10}, {4, 102}, {10, -1}, {0, 30}, {15, 10}, {-71, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 4},
           {26, 26}, {26, 10}, {0, 20}, {0, 4}, {26, 26}, {26, 10}, {0, 20}, {0, 8}, {0, 0}, {0, 126}, {20, -123},
           {10, 39}}},
         10, 1},
        {"a piece drawn clockwise joins its neighbour",
         {rectangle(0, 0, 10, 10), {{10, 0}, {10, 10}, {20, 10}, {20, 0}, {10, 0}}}, 1, 0},
        {"collapsed pieces: empty, joining nothing",
         {rectangle(0, 0, 10, 10), {{0, 0}, {5, 0}, {10, 0}, {0, 0}}, {{3, 3}, {3, 3}}}, 1, 0},
        {"wedges round one point", wedges(60), 60, 0},
        // A compiler stores wedges of one tag that meet at a point as one
        // ring through that point and cuts them at a subdivision border.
        {"a ring through one point twice, each loop joined across a cut to the rest of its wedge: areas apart",
         {{{0, 0}, {4, 10}, {2, 10}, {0, 0}, {-2, 10}, {-4, 10}, {0, 0}},
          {{2, 10}, {4, 10}, {8, 20}, {4, 20}, {2, 10}},
          {{-4, 10}, {-2, 10}, {-4, 20}, {-8, 20}, {-4, 10}}},
         2, 0},
        {"the same wedges touching again at their far ends: areas apart, what lies between them outside",
         {{{0, 0}, {4, 10}, {2, 10}, {0, 0}, {-2, 10}, {-4, 10}, {0, 0}},
          {{2, 10}, {4, 10}, {6, 20}, {0, 20}, {2, 10}},
          {{-4, 10}, {-2, 10}, {0, 20}, {-6, 20}, {-4, 10}}},
         2, 0},
        {"a first piece that shares all its edges lies in the area of the loop it borders",
         {{{2, 10}, {4, 10}, {3, 15}, {2, 10}},
          {{0, 0}, {4, 10}, {2, 10}, {0, 0}, {-2, 10}, {-4, 10}, {0, 0}},
          {{2, 10}, {3, 15}, {4, 10}, {8, 20}, {1, 20}, {2, 10}},
          {{-4, 10}, {-2, 10}, {-4, 20}, {-8, 20}, {-4, 10}}},
         2, 0},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const AreaPlan plan = planAreas(c.pieces);
        EXPECT_EQ(plan.settled.areas.size(), c.areas);
        EXPECT_EQ(plan.throughGeos, c.throughGeos);
        // Holds for rows with throughGeos above 0 as well: the areas GEOS dissolved are already
        // among plan.settled.areas, which is why their count can be checked above.
        EXPECT_TRUE(plan.geos.empty());
        const AreaRebuild rebuild = rebuildAreas(c.pieces);
        // Compared as text with all repairs, so the short route may not differ from GEOS in order,
        // starting points, directions or in what it reports. That is stricter than the surface
        // comparison used for random sets.
        EXPECT_EQ(withRepairs(rebuild), withRepairs(rebuildAreasByGeos(c.pieces)));
        for (const RebuiltArea& area : rebuild.areas) EXPECT_EQ(invalidityReason(area.polygons), "");
    }
}

// The surface two lists of areas do not share, in square grid units: the
// area of the symmetric difference of their unions.
double surfaceApart(const std::vector<RebuiltArea>& a, const std::vector<RebuiltArea>& b)
{
    // Every geometry below is made with this context and has to be destroyed before GEOS_finish_r
    // ends it.
    GEOSContextHandle_t geos = GEOS_init_r();
    auto make = [&](const std::vector<RebuiltArea>& areas) {
        std::vector<GEOSGeometry*> polygons;
        // Ownership moves upward: the ring takes the coordinate sequence, the polygon its rings,
        // the collection its polygons. Destroying the collection therefore frees them all, and
        // destroying one of the parts as well would free it twice. The vectors holding the
        // pointers stay ours. An int32_t coordinate is exact as a double, so nothing is rounded on
        // the way in.
        auto ring = [&](const Ring& r) {
            GEOSCoordSequence* sequence = GEOSCoordSeq_create_r(geos, unsigned(r.size()), 2);
            for (unsigned i = 0; i < r.size(); ++i) GEOSCoordSeq_setXY_r(geos, sequence, i, r[i].lon, r[i].lat);
            return GEOSGeom_createLinearRing_r(geos, sequence);
        };
        for (const RebuiltArea& area : areas)
            for (const RebuiltPolygon& polygon : area.polygons) {
                std::vector<GEOSGeometry*> holes;
                for (const Ring& hole : polygon.inners) holes.push_back(ring(hole));
                polygons.push_back(
                    GEOSGeom_createPolygon_r(geos, ring(polygon.outer), holes.data(), unsigned(holes.size())));
            }
        GEOSGeometry* all = GEOSGeom_createCollection_r(geos, GEOS_GEOMETRYCOLLECTION, polygons.data(),
                                                        unsigned(polygons.size()));
        // The union drops the borders between areas of one list, so the measure sees which ground
        // is covered and not how it is divided. A caller who cares about the division has to
        // compare area by area.
        GEOSGeometry* merged = GEOSUnaryUnion_r(geos, all);
        GEOSGeom_destroy_r(geos, all);
        return merged;
    };
    GEOSGeometry *x = make(a), *y = make(b);
    GEOSGeometry* apart = GEOSSymDifference_r(geos, x, y);
    double area = 0;
    GEOSArea_r(geos, apart, &area);
    for (GEOSGeometry* g : {x, y, apart}) GEOSGeom_destroy_r(geos, g);
    GEOS_finish_r(geos);
    return area;
}

// Random rectangles, triangles, four-point rings and rings round an island
// behind a cut line on a small grid, where
// borders are shared whole, in part, at corners, cross and nest in every
// way. Dissolved by cancelling borders, with GEOS only near the trouble, the
// areas are those of GEOS dissolving everything, every one valid; where
// nothing crosses off the grid (rectangles), the same surface area by area.
// A ring that touches itself at two points may be cut into rings otherwise
// than GEOS does, and a crossing snapped to the grid in another step, so
// rings are compared by surface, except in the table of rings above.
TEST(AreaRebuild, SharedBordersAgreeWithGeosOnRandomSets)
{
    std::mt19937 random(11);
    // Seven values, 0 to 18 in steps of 3. So few of them make shared edges, common corners and
    // exact duplicates frequent.
    auto coordinate = [&]() { return int32_t(random() % 7) * 3; };
    for (int round = 0; round < 400; ++round) {
        std::vector<Ring> pieces;
        const int count = 2 + int(random() % 10);
        // Even rounds hold nothing but rectangles and get the strict comparison; odd rounds mix
        // all shapes.
        const bool rectangles = round % 2 == 0;
        for (int k = 0; k < count; ++k) {
            int32_t x1 = coordinate(), y1 = coordinate(), x2 = coordinate(), y2 = coordinate();
            // In mixed rounds 0 and 1 give a triangle, 2 four free points, 3 a rectangle with an
            // island, and 4 to 7 a plain rectangle. A 3 whose rectangle is too small for an island
            // ends as a plain rectangle too.
            const unsigned shape = rectangles ? 7 : random() % 8;
            if (shape == 3) {
                // Sorted before the size test below, which would otherwise turn down a large
                // rectangle whose corners were drawn in reverse.
                if (x1 > x2) std::swap(x1, x2);
                if (y1 > y2) std::swap(y1, y2);
            }
            if (shape < 2) {
                // Runs either way round, depending on how the corners were drawn, and has no
                // surface when x1 equals x2 or y1 equals y2. Such pieces test the count of empty
                // ones.
                pieces.push_back({{x1, y1}, {x2, y1}, {x1, y2}, {x1, y1}});
            } else if (shape == 3 && x2 - x1 >= 9 && y2 - y1 >= 9) {
                // A rectangle with an island behind a cut line, as compilers
                // store a lake: the ring runs in along the cut, round the
                // island the other way and back out along the cut.
                const int32_t cx = x1 + 3, cy = y1 + 3, dx = x2 - 3, dy = y2 - 3;
                // The island keeps 3 units from each side, so a side of 9 leaves it 3 wide (0 to 9
                // gives 3 to 6), and the next smaller side, 6, would leave it no width. Its
                // corners stay on multiples of 3, where other pieces can touch them. The stretch
                // from x1 to cx is run twice, in opposite directions.
                pieces.push_back({{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, {x1, cy}, {cx, cy}, {cx, dy}, {dx, dy},
                                  {dx, cy}, {cx, cy}, {x1, cy}, {x1, y1}});
            } else if (shape == 2) {
                // Four points anywhere: bow ties crossing on the grid or off it,
                // spikes, collapsed rings.
                pieces.push_back({{x1, y1}, {x2, y2}, {coordinate(), coordinate()}, {coordinate(), coordinate()}, {x1, y1}});
            } else {
                if (x1 > x2) std::swap(x1, x2);
                if (y1 > y2) std::swap(y1, y2);
                // About half are clockwise, so joining must not depend on the direction in which a
                // piece was drawn.
                pieces.push_back(random() % 2 ? rectangle(x1, y1, x2, y2)
                                              : Ring{{x1, y1}, {x1, y2}, {x2, y2}, {x2, y1}, {x1, y1}});
            }
        }
        // The rings are written out in full so that a failing round can be copied into the table
        // as a row.
        std::string input = "round " + std::to_string(round) + ":";
        for (const Ring& piece : pieces) input += " " + text(piece);
        SCOPED_TRACE(input);
        const AreaRebuild rebuild = rebuildAreas(pieces), byGeos = rebuildAreasByGeos(pieces);
        for (const RebuiltArea& area : rebuild.areas) EXPECT_EQ(invalidityReason(area.polygons), "");
        EXPECT_EQ(rebuild.emptyLeftOut, byGeos.emptyLeftOut);
        if (rectangles) {
            // An ASSERT because the loop below indexes both lists by k, and lists of different
            // length would be read past the end. It leaves the test at once, without the remaining
            // rounds or the table.
            ASSERT_EQ(rebuild.areas.size(), byGeos.areas.size());
            for (size_t k = 0; k < rebuild.areas.size(); ++k) {
                EXPECT_EQ(rebuild.areas[k].firstPiece, byGeos.areas[k].firstPiece);
                // Exactly zero can be asked for: edges parallel to the axes with integer ends
                // cross at integer points, so nothing is snapped.
                EXPECT_EQ(surfaceApart({rebuild.areas[k]}, {byGeos.areas[k]}), 0.0);
            }
        } else {
            // Crossings snapped to the grid move by under a unit.
            EXPECT_LT(surfaceApart(rebuild.areas, byGeos.areas), 2.0 * count);
        }
    }
    // The fixed table once more, this time as exact text against GEOS, so its rows also cover
    // repairs that `expected` does not show.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withRepairs(rebuildAreas(c.pieces)), withRepairs(rebuildAreasByGeos(c.pieces)));
    }
}

// Thousands of small pieces, as the outlines of many lakes: contacts are
// found band by band of latitude, those across a band's edge too.
TEST(AreaRebuild, ManySmallPiecesMeetWhereverTheyLie)
{
    // Squares of side 10 at a pitch of 20, so there is a gap of 10 all round and no two of these
    // 4096 touch.
    std::vector<Ring> pieces;
    for (int32_t row = 0; row < 64; ++row)
        for (int32_t column = 0; column < 64; ++column)
            pieces.push_back(rectangle(column * 20, row * 20, column * 20 + 10, row * 20 + 10));
    // Squares that overlap one of the grid's each, spread over every band.
    for (int32_t k = 0; k < 40; ++k) {
        // Since 7 is odd, the columns differ for all 40 values of k, and no grid square is hit
        // twice. For k = 10 the column is 70 % 64 = 6 and the row 130 % 64 = 2: the square from
        // 125 45 to 135 55 overlaps the one from 120 40 to 130 50 and ends short of the next
        // column at 140.
        const int32_t column = (k * 7) % 64, row = (k * 13) % 64;
        pieces.push_back(rectangle(column * 20 + 5, row * 20 + 5, column * 20 + 15, row * 20 + 15));
    }
    const AreaPlan plan = planAreas(pieces);
    EXPECT_EQ(plan.settled.areas.size(), 64u * 64u);
    // Forty pairs of one grid square and the square overlapping it. A higher count would mean that
    // pieces away from any trouble were sent to GEOS as well. The number of areas stays at 4096
    // because each extra square merges into its partner.
    EXPECT_EQ(plan.throughGeos, 80u);
    const AreaRebuild byGeos = rebuildAreasByGeos(pieces);
    ASSERT_EQ(plan.settled.areas.size(), byGeos.areas.size());
    EXPECT_EQ(surfaceApart(plan.settled.areas, byGeos.areas), 0.0);
}

// The repairs a curator checks, each where it happened.
TEST(AreaRebuild, RepairsSayWhatAndWhere)
{
    // The three shapes stand 10 units apart, so none joins another and each repair can be traced
    // to one piece.
    const std::vector<Ring> pieces = {
        {{0, 0}, {10, 10}, {10, 0}, {0, 10}, {0, 0}},                       // crosses itself at 5 5
        {{20, 0}, {30, 0}, {30, 10}, {25, 10}, {25, 15}, {25, 10}, {20, 10}, {20, 0}},  // a spike
        {{40, 0}, {50, 0}, {40, 0}},                                         // no surface
    };
    // The number after "of" is the index of the input piece, not of an area: piece 0 is reported
    // once though it became two areas, and piece 2 is reported though it became none.
    EXPECT_EQ(withRepairs(rebuildAreas(pieces)),
              "0: (0 0,5 5,0 10,0 0)\n"
              "0: (5 5,10 0,10 10,5 5)\n"
              "1: (20 0,30 0,30 10,25 10,20 10,20 0)\n"
              "empty 1\n"
              "repair 1 of 0 at 5 5: Self-intersection; split into 2 areas\n"
              "repair 0 of 1 at 25 10: Ring Self-intersection; made valid\n"
              "repair 3 of 2 at 40 0: no surface on the E7 grid; left out\n");
}

} // namespace
