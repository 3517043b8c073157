#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <signal.h>
#include <sys/resource.h>

#include "support/command.hpp"
#include "vector/common/e7.hpp"
#include "vector/stage/node_ids.hpp"

using namespace vector_export;

namespace {

using Map = std::vector<uint64_t>;

// Tiles of a grid as a compiler cuts them: each tile's positions lie inside
// it, and the positions on a border between two tiles belong to both.
std::vector<Map> tiles(int columns, int rows, int32_t west, int32_t south, int32_t size, int perTile)
{
    std::mt19937 random(7);
    std::vector<Map> maps;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            const int32_t x0 = west + column * size, y0 = south + row * size;
            Map map;
            for (int i = 0; i < perTile; ++i) {
                map.push_back(packPosition(x0 + int32_t(random() % uint32_t(size + 1)),
                                           y0 + int32_t(random() % uint32_t(size + 1))));
                // Shapes come back to their points: a ring closes, lines meet.
                if (i % 7 == 0) map.push_back(map[random() % map.size()]);
            }
            // Lines cut at the borders end on the same points as their
            // continuations in the neighbouring tiles, corners in four.
            const int32_t step = size / 16;
            for (int32_t k = 0; k <= 16; ++k) {
                map.push_back(packPosition(x0, y0 + k * step));
                map.push_back(packPosition(x0 + size, y0 + k * step));
                map.push_back(packPosition(x0 + k * step, y0));
                map.push_back(packPosition(x0 + k * step, y0 + size));
            }
            std::shuffle(map.begin(), map.end(), random);
            maps.push_back(map);
        }
    return maps;
}

// Maps covering the same ground, as two products of one region do: every
// position of a later map may be one of an earlier map.
std::vector<Map> overlapping(int count, int perMap)
{
    std::mt19937 random(9);
    std::vector<Map> maps(static_cast<size_t>(count));
    for (Map& map : maps)
        for (int i = 0; i < perMap; ++i)
            map.push_back(packPosition(int32_t(random() % 3000) - 1500, int32_t(random() % 3000) - 1500));
    return maps;
}

// Positions all over the world, the extremes of E7 and of packing included:
// boxes of whole hemispheres.
std::vector<Map> worldWide(int count, int perMap)
{
    std::mt19937 random(5);
    std::vector<Map> maps(static_cast<size_t>(count));
    const int32_t corners[] = {INT32_MIN, -1800000000, -1, 0, 1, 1800000000, INT32_MAX};
    for (Map& map : maps) {
        for (int i = 0; i < perMap; ++i)
            map.push_back(packPosition(int32_t(int64_t(random() % 3600000001u) - 1800000000),
                                       int32_t(int64_t(random() % 1800000001u) - 900000000)));
        for (int32_t x : corners) map.push_back(packPosition(x, corners[random() % 7]));
    }
    return maps;
}

} // namespace

TEST(NodeIds, EveryPositionKeepsTheFirstIdItWasGiven)
{
    struct Case {
        const char* what;
        std::vector<Map> maps;
        size_t limit;
    } cases[] = {
        {"tiles meeting at their borders", tiles(4, 5, -2000000, 510000000, 2000000, 3000), size_t(1) << 20},
        {"tiles flushed within themselves too", tiles(4, 5, -2000000, 510000000, 2000000, 3000), 700},
        {"tiles of a sixteenth of a grid cell", tiles(3, 3, 100, -400, 60000, 500), 256},
        {"maps covering the same ground", overlapping(6, 4000), 1500},
        {"maps spread over the world", worldWide(5, 2000), 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        NodeIds ids(dir / "stage.positions", c.limit);
        std::unordered_map<uint64_t, int64_t> expected;
        size_t mismatches = 0;
        for (const Map& map : c.maps) {
            for (uint64_t position : map) {
                const auto known = expected.find(position);
                const int64_t found = ids.find(position);
                if (found != (known == expected.end() ? 0 : known->second)) ++mismatches;
                if (known == expected.end()) {
                    const int64_t id = ids.add(position);
                    EXPECT_EQ(id, int64_t(expected.size()) + 1);
                    expected.emplace(position, id);
                }
            }
            ids.flush();
        }
        EXPECT_EQ(mismatches, 0u);
        EXPECT_EQ(ids.last(), int64_t(expected.size()));
        // Everything is in runs now; nothing next to it is.
        size_t wrongAfterwards = 0;
        for (const auto& [position, id] : expected) {
            if (ids.find(position) != id) ++wrongAfterwards;
            const uint64_t beside = packPosition(lonOf(position), latOf(position) ^ 1);
            if (!expected.count(beside) && ids.find(beside) != 0) ++wrongAfterwards;
        }
        EXPECT_EQ(wrongAfterwards, 0u);
        // A cleared table knows no position and goes on numbering.
        ids.clear();
        EXPECT_EQ(ids.find(c.maps[0][0]), 0);
        EXPECT_EQ(ids.add(c.maps[0][0]), int64_t(expected.size()) + 1);
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "the runs' file is removed as soon as it is open";
    }
}

TEST(NodeIds, ARunFileThatCannotBeMadeEndsWithItsName)
{
    TempDir dir;
    NodeIds ids(dir / "missing/stage.positions");
    ids.add(packPosition(1, 2));
    EXPECT_EQ(errorOf([&] { ids.flush(); }),
              "Unable to create temporary file: " + (dir / "missing/stage.positions-XXXXXX"));
}

TEST(NodeIds, ARunThatCannotBeWrittenEndsWithTheReason)
{
    // A file size limit stands in for a full disk; without the signal the
    // write fails with EFBIG. Each test runs in a process of its own.
    TempDir dir;
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit limit{}, before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    limit = before;
    limit.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    NodeIds ids(dir / "stage.positions");
    for (int32_t i = 0; i < 1000; ++i) ids.add(packPosition(i, i));
    const std::string error = errorOf([&] { ids.flush(); });
    setrlimit(RLIMIT_FSIZE, &before);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(error, "Unable to write temporary file of a worker: File too large");
}
