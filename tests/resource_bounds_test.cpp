// The largest subdivision count and table a map may declare convert; one
// beyond either limit skips the map with its warning.
#include <gtest/gtest.h>

#include "support/command.hpp"
#include "support/img_builder.hpp"

using namespace imgtest;

namespace {

constexpr uint32_t subdivisionTableLimit = 0x2000000;  // 32 MiB

std::string asText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A map of `subdivisions` default records, 60000 per level at most.
std::string manySubdivisions(uint32_t subdivisions)
{
    MapContent map;
    map.tre.levels.clear();
    for (uint32_t left = subdivisions; left > 0;) {
        uint16_t count = uint16_t(std::min<uint32_t>(left, 60000));
        map.tre.levels.push_back(TreLevel{uint8_t(map.tre.levels.size()), 24, count});
        left -= count;
    }
    ImgBuilder img(4, 8);  // 4 KiB blocks: the table needs more than 2^16 small ones
    img.addMap("35000001", map);
    return asText(img.image());
}

// A map with one subdivision whose table is declared `tableSize` bytes long
// (and is that long in the file).
std::string bigSubdivisionTable(uint32_t tableSize)
{
    TreContent tre;
    Bytes treBytes = buildTre(tre);
    const uint32_t tableAt = uint32_t(treTablesAt + 4 * tre.levels.size());
    treBytes.resize(tableAt + tableSize, 0);
    put32(treBytes, 0x2D, tableSize);
    ImgBuilder img(4, 8);
    img.add("36000001", "TRE", treBytes);
    img.add("36000001", "RGN", buildRgn({}));
    return asText(img.image());
}

struct BoundCase {
    const char* what;
    std::string (*build)(uint32_t);
    uint32_t size;
    std::string warning;  // empty: the map converts
};

TEST(ResourceBounds, LargestDeclaredTablesConvertAndLargerOnesAreSkipped)
{
    const BoundCase cases[] = {
        {"300000 subdivisions", manySubdivisions, 300000, ""},
        {"300001 subdivisions", manySubdivisions, 300001, "Warning: skip map 35000001: bad subdivision count"},
        {"32 MiB subdivision table", bigSubdivisionTable, subdivisionTableLimit, ""},
        {"32 MiB + 1 subdivision table", bigSubdivisionTable, subdivisionTableLimit + 1,
         "Warning: skip map 36000001: unexpected TRE level/subdivision size"},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeFile(dir / "big.img", c.build(c.size));
        CommandResult r = runVextrel({"--input", "big.img", "--output", "out.osm", "--all-levels"}, dir.path());
        std::vector<std::string> lines = splitLines(r.err);
        ASSERT_FALSE(lines.empty());
        if (c.warning.empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(lines[0], "Maps=1 TYP icons=0 jobs=1");
            EXPECT_EQ(lines.back(), "Wrote out.osm");
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(lines[0], c.warning);
            EXPECT_EQ(lines.back(),
                      "ERROR: No readable unlocked TRE/RGN maps found. May be unsupported NT variant, locked, or "
                      "malformed IMG.");
        }
    }
}

} // namespace
