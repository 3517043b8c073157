// Inspect runs and map selection on maps compiled by mkgmap.
#include <gtest/gtest.h>

#include <cstdio>

#include "img/map.hpp"
#include "support/command.hpp"
#include "support/osm_reader.hpp"

namespace {

// 17 significant digits are enough to read back the same double. With fewer, a box edge meant to
// equal a tile edge could land beside it and change which maps are selected.
std::string number(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The map lines and the "Finished" line of a run's standard error.
std::string mapLines(const std::string& err)
{
    // Keeps just the names and the final count, so that the selection tests do not depend on the
    // other statistics. Text after the last newline is ignored.
    std::string out;
    size_t at = 0;
    for (size_t end; (end = err.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = err.substr(at, end - at);
        // Searching backwards from position 0 can match only at the start of the line. The prefix
        // is 6 characters long, and the 8 after it are the map name.
        if (line.rfind("  map ", 0) == 0) out += line.substr(6, 8) + " ";
        if (line.rfind("Finished ", 0) == 0) out += line.substr(0, line.find(';'));
    }
    return out;
}

TEST(Inspect, CountsWithoutWritingAnything)
{
    TempDir dir;
    // The input is copied into the temporary directory so that a stage file created beside it
    // would be found by the check at the end.
    writeFile(dir / "map.img", readFile(testMap("cp1251.img")));
    CommandResult r = runVextrel({"--input", dir / "map.img", "--inspect"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Maps=1 TYP icons=0 jobs=1\n"
                     "  map 12510001 finest=24 extended-route-bpc=24 \n"
                     "Finished 1 maps; lines=2 areas=2 rawPOIs=6 uniquePOItypes=5 parseStops=0 "
                     "extendedOutsideBounds=0\n");
    EXPECT_FALSE(fileExists(dir / "map.img.stage.sqlite.worker0.sqlite"));
}

TEST(Inspect, TilesComeInNameOrderWithTheirBounds)
{
    MapSet set;
    set.open(testMap("three-tiles.img"));
    set.parse();
    ASSERT_EQ(set.maps.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const Map& map = set.maps[size_t(i)];
        EXPECT_EQ(map.name, "2100000" + std::to_string(i + 1));
        std::string osm = readFile(std::string(VEXTREL_DATA) + "/osm/tile" + std::to_string(i + 1) + ".osm");
        OsmData in = parseOsm(osm);
        // The source nodes prove that the decoded box is large enough; the two size limits below
        // prove that it is not much larger than the tile.
        for (const OsmNode& n : in.nodes) {
            EXPECT_TRUE(n.lon >= map.west && n.lon <= map.east && n.lat >= map.south && n.lat <= map.north)
                << map.name << " node " << n.id;
        }
        EXPECT_LT(map.east - map.west, 0.0101);
        EXPECT_LT(map.north - map.south, 0.0101);
    }
    CommandResult r = runVextrel({"--input", testMap("three-tiles.img"), "--inspect"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(mapLines(r.err), "21000001 21000002 21000003 Finished 3 maps");
}

// Boxes are made from the decoded tile edges, so the cases can touch an edge exactly or miss it by
// 1e-9 degrees. That gap is far below one map unit, about 2.1e-5 degrees, and must still count as
// a miss.
TEST(Inspect, BoxAndLimitSelectMaps)
{
    MapSet set;
    set.open(testMap("four-tiles.img"));
    set.parse();
    ASSERT_EQ(set.maps.size(), 4u);
    const Map& second = set.maps[1];
    const Map& third = set.maps[2];
    const Map& fourth = set.maps[3];
    auto box = [](double w, double s, double e, double n) {
        return number(w) + "," + number(s) + "," + number(e) + "," + number(n);
    };
    // The limit applies after the box: limiting first would leave tiles 1 and 2, and the box would
    // then keep only 41000002. A limit of 0 means no limit, and a box of zero height still selects
    // the tile it touches.
    const struct {
        std::vector<std::string> extra;
        std::string selected;
    } cases[] = {
        // A box touching the second tile's east edge selects it.
        {{"--bbox", box(second.east, second.south, second.east + 0.001, second.north)}, "41000002 Finished 1 maps"},
        {{"--bbox", box(second.east + 1e-9, second.south, second.east + 0.001, second.north)}, "Finished 0 maps"},
        {{"--bbox", box(second.west, second.south, fourth.east, fourth.north)},
         "41000002 41000003 41000004 Finished 3 maps"},
        {{"--bbox", box(second.west, second.south, fourth.east, fourth.north), "--limit-maps", "2"},
         "41000002 41000003 Finished 2 maps"},
        {{"--limit-maps", "1"}, "41000001 Finished 1 maps"},
        {{"--limit-maps", "0"}, "41000001 41000002 41000003 41000004 Finished 4 maps"},
        {{"--bbox", box(third.west, third.north, third.east, third.north)}, "41000003 Finished 1 maps"},
        {{"--bbox", "0,0,1,1"}, "Finished 0 maps"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--input", testMap("four-tiles.img"), "--inspect"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        CommandResult r = runVextrel(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // Every case has at least two arguments, so extra[1] exists; it names the failing case by
        // its first option value.
        EXPECT_EQ(mapLines(r.err), c.selected) << c.extra[1];
    }
}

// Selecting no map is a success, not an error: the status is 0 and the output is a complete
// document without elements, which later tools can still parse.
TEST(Inspect, EmptySelectionStillWritesAnOsmFile)
{
    TempDir dir;
    CommandResult r =
        runVextrel({"--input", testMap("four-tiles.img"), "--output", dir / "out.osm", "--bbox", "0,0,1,1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Maps=4 TYP icons=0 jobs=1\n"
                     "Finished 0 maps; lines=0 areas=0 rawPOIs=0 uniquePOItypes=0 parseStops=0 "
                     "extendedOutsideBounds=0\n"
                     "Wrote " + dir / "out.osm" + "\n");
    EXPECT_EQ(readFile(dir / "out.osm"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                         "<osm version=\"0.6\" generator=\"vextrel-core-0.6\" upload=\"never\">\n"
                                         "</osm>\n");
}

} // namespace
