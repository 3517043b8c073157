// Reading the stages for the rebuild: positions that several stages hold
// numbered once, in the order they first come, whatever memory the arrays
// are given; and the arrays that move to a file beyond their budget.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/command.hpp"
#include "vector/common/e7.hpp"
#include "vector/rebuild/input.hpp"
#include "vector/rebuild/spill.hpp"
#include "vector/stage/store.hpp"

using namespace vector_export;

namespace {

using Points = std::vector<std::pair<double, double>>;

const Tags road = {{"garmin:type", "0x1"}, {"highway", "motorway"}};

// A stage holding the ways of one map each, in the order given.
void makeStage(const std::string& path, const std::vector<std::pair<uint32_t, std::vector<Points>>>& maps)
{
    Store store(path, true);
    for (const auto& [map, ways] : maps) {
        store.origin = Origin{map, 24};
        for (const Points& way : ways) store.way(way, false, road);
        store.endMap();
    }
    store.finish(true);
}

// The vertices of every piece as positions, in the order they were read.
std::vector<std::vector<std::pair<int32_t, int32_t>>> piecePositions(const RebuildInput& input)
{
    std::vector<std::vector<std::pair<int32_t, int32_t>>> out;
    for (const Piece& piece : input.pieces) {
        out.emplace_back();
        for (uint64_t v = piece.first; v < piece.first + piece.count; ++v) {
            const uint64_t position = input.positions.position(input.vertices[v]);
            out.back().emplace_back(lonOf(position), latOf(position));
        }
    }
    return out;
}

TEST(RebuildInput, PositionsSeveralStagesHoldAreNumberedOnceInTheOrderTheyCome)
{
    TempDir dir;
    const std::string a = dir / "a.sqlite", b = dir / "b.sqlite", c = dir / "c.sqlite";
    // Maps 0 and 3 in the first stage, 1 in the second, 2 in the third; they
    // share positions on both sides of zero, where the signs decide the
    // order of the stages' indexes of positions.
    makeStage(a, {{0, {{{-1, -1}, {0, 0}, {1, 1}}, {{5, 5}, {-5, 5}}}}, {3, {{{7, 7}, {1, 1}}}}});
    makeStage(b, {{1, {{{1, 1}, {2, -2}, {-5, 5}}, {{-3, -3}, {-1, -1}}}}});
    makeStage(c, {{2, {{{2, -2}, {-3, -3}, {9, 9}, {-1, -1}}}}});

    const std::vector<std::vector<std::pair<int32_t, int32_t>>> expected = {
        {{-10000000, -10000000}, {0, 0}, {10000000, 10000000}},
        {{50000000, 50000000}, {-50000000, 50000000}},
        {{10000000, 10000000}, {20000000, -20000000}, {-50000000, 50000000}},
        {{-30000000, -30000000}, {-10000000, -10000000}},
        {{20000000, -20000000}, {-30000000, -30000000}, {90000000, 90000000}, {-10000000, -10000000}},
        {{70000000, 70000000}, {10000000, 10000000}},
    };
    // The first stage's positions, then the second's new ones, then the
    // third's, each in the order of the stage's node ids.
    const std::vector<std::pair<int32_t, int32_t>> numbered = {
        {-10000000, -10000000}, {0, 0}, {10000000, 10000000}, {50000000, 50000000}, {-50000000, 50000000},
        {70000000, 70000000}, {20000000, -20000000}, {-30000000, -30000000}, {90000000, 90000000}};
    for (uint64_t budget : {UINT64_MAX, uint64_t(0), uint64_t(4096)}) {
        SCOPED_TRACE(budget);
        MemoryBudget memory(budget, dir / "spill");
        RebuildInput input(&memory);
        readStages({a, b, c}, input, &memory);
        EXPECT_EQ(piecePositions(input), expected);
        ASSERT_EQ(input.positions.size(), numbered.size());
        for (uint32_t i = 0; i < numbered.size(); ++i)
            EXPECT_EQ(input.positions.position(i), packPosition(numbered[i].first, numbered[i].second)) << i;
        EXPECT_EQ(input.positions.spilled(), budget == 0);
        // The maps' own nodes: each map counts the positions its ways use.
        EXPECT_EQ(input.mapNodes, 5u + 5 + 4 + 2);
    }
    // The files are gone as soon as they are open.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().extension(), ".sqlite") << entry.path();
}

TEST(RebuildInput, ArraysBeyondTheBudgetMoveToAFileAndKeepTheirValues)
{
    TempDir dir;
    MemoryBudget budget(1 << 20, dir / "spill");
    SpillArray<uint64_t> first(&budget), second(&budget);
    // The first fits; the second outgrows what is left and moves.
    for (uint64_t i = 0; i < 65536; ++i) first.push_back(i * 3);
    for (uint64_t i = 0; i < 200000; ++i) second.push_back(i * 7);
    EXPECT_FALSE(first.spilled());
    EXPECT_TRUE(second.spilled());
    EXPECT_EQ(budget.spilled(), 1u);
    for (uint64_t i = 0; i < 65536; ++i) ASSERT_EQ(first[i], i * 3);
    for (uint64_t i = 0; i < 200000; ++i) ASSERT_EQ(second[i], i * 7);
    // What an array gives back, another takes.
    first.release();
    SpillArray<uint64_t> third(&budget);
    third.assign(100000, 5);
    EXPECT_FALSE(third.spilled());
    EXPECT_EQ(third[99999], 5u);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

} // namespace
