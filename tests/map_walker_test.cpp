/*
 * Runs processMap over tiny maps whose RGN bytes are put together record by record. A test joins
 * records into one buffer, passes it to setRgn, describes it with addSubdivision and calls walk,
 * then checks the statistics, the printed summary, the manifest or the stage. The offsets given to
 * a subdivision count from the start of that buffer, so the order in which records are joined and
 * the offsets must agree. The statistics live in the fixture and are not cleared between walks, so
 * a test that walks twice resets them itself.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "img/bytes.hpp"
#include "support/command.hpp"
#include "support/stage_reader.hpp"
#include "vector/stage/store.hpp"
#include "vector/walk/map_walker.hpp"

using namespace vector_export;

namespace {

using Bytes = std::vector<uint8_t>;

// The left operand is a copy, so named records can be reused, and a chain of additions yields the
// bytes in the order written.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Low byte first, also for negative values: 11 gives 0b 00 and -50 gives ce ff.
Bytes le16(int v) { return {uint8_t(v), uint8_t(v >> 8)}; }

// A classic point at (lon, lat) units from the subdivision centre.
Bytes classicPoint(uint8_t type, int subtype, int16_t lon, int16_t lat)
{
    // The top bit of the 24-bit field announces a subtype byte at the end. With it a record has 9
    // bytes, and with a subtype of -1 it has 8.
    uint32_t field = subtype >= 0 ? 0x800000 : 0;
    Bytes r{type, uint8_t(field), uint8_t(field >> 8), uint8_t(field >> 16)};
    r = r + le16(lon) + le16(lat);
    if (subtype >= 0) r.push_back(uint8_t(subtype));
    return r;
}

// Six bytes. The reported code is 0x10000 plus the type shifted by eight plus the low bits of the
// second byte, so 0x15 and 3 give 0x11503. The high bits of that byte are flags: 0x81 still reads
// as subtype 1.
Bytes extendedPoint(uint8_t type, uint8_t subtype, int16_t lon, int16_t lat)
{
    return Bytes{type, subtype} + le16(lon) + le16(lat);
}

// A polyline with two points.
Bytes polyline()
{
    // Eleven bytes in all. 0x24 has bits 2 and 5 set, so counted from the low end two zero bits
    // come first and then each field holds 1.
    return Bytes{0x06, 0, 0, 0, 0, 0, 0, 0, 1, 0x00, 0x24};  // deltas (+1, +1) in 3-bit fields
}

// One map whose RGN subfile is `rgn`; subdivisions are set up by the tests.
class Walker : public ::testing::Test {
protected:
    TempDir dir;
    // The map's section points to the part and the part points to the file, so all three are
    // members and outlive each walk.
    File file;
    Part part;
    Map map;
    Stats stats;
    Options options;
    // Holds what the latest walk printed to stderr, and each walk replaces it.
    std::string err;

    void setRgn(Bytes rgn)
    {
        // Fills up with zeros to whole 512-byte blocks and adds a block even when the size already
        // fits: 27 bytes become 512 and 512 become 1024. The padding can be read like data, so the
        // subdivision ranges must stop before it.
        rgn.resize((rgn.size() / 512 + 1) * 512);
        writeFile(dir / "rgn", std::string(rgn.begin(), rgn.end()));
        file.open(dir / "rgn");
        part.file = &file;
        part.size = rgn.size();
        part.blockSize = 512;
        // Block b of the part is block b of the file, so positions in the buffer and in the file
        // are the same.
        for (uint32_t b = 0; b < rgn.size() / 512; ++b) part.blocks.push_back(b);
        map.name = "TESTMAP1";
        map.sections["RGN"] = View{&part, 0, 0};
    }

    // The returned reference points into a vector and may dangle after the next call, so finish
    // setting up one subdivision before adding another.
    Subdivision& addSubdivision(int bits, uint8_t flags, uint32_t start, uint32_t end)
    {
        bool known = false;
        // Subdivisions with the same bits share one level, which is therefore listed once.
        for (const Level& l : map.levels) known |= l.bits == bits;
        if (!known) map.levels.push_back(Level{0, bits, 1});
        Subdivision s;
        s.bits = bits;
        // Coordinates have 24 bits at full resolution: 24 bits give a shift of 0, and 20 bits a
        // shift of 4.
        s.shift = 24 - bits;
        s.flags = flags;
        s.rgnStart = start;
        s.rgnEnd = end;
        // The box lies 100 units around a centre of zero. A test that moves the centre has to move
        // the box too.
        s.west = s.south = unitsToDegrees(-100);
        s.east = s.north = unitsToDegrees(100);
        map.subdivisions.push_back(s);
        return map.subdivisions.back();
    }

    void walk(Store* store = nullptr, std::ostream* manifest = nullptr)
    {
        ::testing::internal::CaptureStderr();
        processMap(map, store, stats, options, Curation{}, manifest);
        err = ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(Walker, ReadsOnlyTheFinestLevelWithoutExtendedData)
{
    Bytes point = classicPoint(0x2C, 0x0B, 0, 0);
    // One identical point per level, so the count alone tells how many levels were read.
    setRgn(point + point + point);
    addSubdivision(18, 0x10, 0, 9);
    addSubdivision(20, 0x10, 9, 18);
    addSubdivision(24, 0x10, 18, 27);
    map.labelCache[1] = "cached";
    walk();
    EXPECT_EQ(err, "  map TESTMAP1 finest=24 extended-route-bpc=24 \n");
    EXPECT_TRUE(map.labelCache.empty());  // released once the map is done
    EXPECT_EQ(stats.rawPOIs, 1u);
    EXPECT_EQ(stats.poiTypes.at(0x2C0B).count, 1u);
}

TEST_F(Walker, ExtendedDataComesFromTheLevelWithMostRouteBytes)
{
    // Classic points everywhere; extended lines of zero bytes, each of which
    // shows up as one parse stop when it is read.
    Bytes point = classicPoint(0x2C, 0x0B, 0, 0);
    // The two points take bytes 0 to 18, the coarse level's lines the next 2048, and the fine
    // level's lines the last 512.
    setRgn(point + point + Bytes(2048 + 512, 0));
    Subdivision& coarse = addSubdivision(22, 0x10, 0, 9);
    coarse.extStart[extLines] = 18;
    coarse.extLength[extLines] = 2048;
    Subdivision& fine = addSubdivision(24, 0x10, 9, 18);
    fine.extStart[extLines] = 18 + 2048;
    fine.extLength[extLines] = 512;
    walk();
    // Sizes are cut to whole KiB, so the 512 bytes of level 24 show as 0KiB, yet the level is
    // still listed.
    EXPECT_EQ(err, "  map TESTMAP1 finest=24 extended-route-bpc=22 22:2KiB 24:0KiB \n");
    EXPECT_EQ(stats.rawPOIs, 1u);     // the classic data of the finest level only
    EXPECT_EQ(stats.parseStops, 1u);  // the extended data of level 22 only

    stats = Stats();
    options.allLevels = true;
    walk();
    EXPECT_EQ(stats.rawPOIs, 2u);
    EXPECT_EQ(stats.parseStops, 2u);
}

TEST_F(Walker, EqualRouteBytesPickTheCoarserLevel)
{
    setRgn(Bytes(2048, 0));
    addSubdivision(20, 0, 0, 0).extLength[extLines] = 1024;
    addSubdivision(22, 0, 0, 0).extLength[extLines] = 1024;
    addSubdivision(24, 0, 0, 0);
    walk();
    // Both levels have 1024 bytes and the tie goes to 20. Level 24 has no route bytes and does not
    // appear in the list.
    EXPECT_EQ(err, "  map TESTMAP1 finest=24 extended-route-bpc=20 20:1KiB 22:1KiB \n");
}

TEST_F(Walker, SplitsClassicDataIntoSections)
{
    // Points and polylines: one offset in the table, then the sections.
    Bytes data = le16(2 + 9) + classicPoint(0x2C, 0x0B, 0, 0) + polyline();
    // The table says that lines start at byte 4, which leaves two bytes for points. That is too
    // short for a record, but the polyline behind it still counts.
    Bytes shortPoints = le16(4) + Bytes{0, 0} + polyline();        // the point section holds 2 bytes
    Bytes badTable = le16(200) + classicPoint(0x2C, 0x0B, 0, 0);   // beyond the data
    Bytes cutSubtype = classicPoint(0x2C, 0x0B, 0, 0);
    cutSubtype.pop_back();                                         // 8 of 9 bytes
    Bytes ext = extendedPoint(0x15, 3, 0, 0);
    // The pieces start at 0, 22, 37 and 48, and the extended point at 56.
    uint32_t a = uint32_t(data.size()), b = a + uint32_t(shortPoints.size()), c = b + uint32_t(badTable.size()),
             d = c + uint32_t(cutSubtype.size());
    setRgn(data + shortPoints + badTable + cutSubtype + ext);
    addSubdivision(24, 0x50, 0, a);
    addSubdivision(24, 0x50, a, b);
    Subdivision& bad = addSubdivision(24, 0x50, b, c);
    bad.extStart[extPoints] = d;
    bad.extLength[extPoints] = uint32_t(ext.size());
    // With points as the only kind there is no offset table, and the first record starts right at
    // the range's start.
    addSubdivision(24, 0x10, c, d);
    walk();
    EXPECT_EQ(stats.lines, 2u);
    EXPECT_EQ(stats.rawPOIs, 2u);  // the first subdivision's point and the extended one
    EXPECT_EQ(stats.poiTypes.count(0x11503), 1u);
    // Data that is cut short or has a bad table is passed over without counting as a parse stop.
    EXPECT_EQ(stats.parseStops, 0u);
}

TEST_F(Walker, ExtendedPointsOutsideTheirSubdivisionAreCounted)
{
    // The box ends at 100 units (+1 unit of the format's own rounding is not
    // applied here); 1 unit is about 2.15e-5 degrees.
    Bytes ext = extendedPoint(0x10, 0, 103, 0) + extendedPoint(0x10, 1, 102, 0) + extendedPoint(0x10, 2, 0, -103);
    setRgn(ext);
    Subdivision& s = addSubdivision(24, 0, 0, 0);
    s.extStart[extPoints] = 0;
    s.extLength[extPoints] = uint32_t(ext.size());
    walk();
    // The points at 103 and -103 units are dropped while the one at 102 passes, so the limit lies
    // a little beyond the box.
    EXPECT_EQ(stats.extendedOutsideBounds, 2u);
    EXPECT_EQ(stats.rawPOIs, 1u);
    EXPECT_EQ(stats.poiTypes.count(0x11001), 1u);
}

TEST_F(Walker, ExtendedPointsSkipTheirAttributeBlocks)
{
    // Flags 0x80: an attribute block follows the record (after its label
    // with 0x20). Filler of 0x7f bytes reads as records far outside the
    // subdivision, so no run of records goes through it.
    const Bytes filler(128, 0x7f);
    // Its code, 0x11f00, turns up only if the reader lands exactly behind the attribute block.
    const Bytes next = extendedPoint(0x1f, 0, 5, 5);
    // After 0xe0 the length byte is twice the number of following bytes plus one: 0x0d means 6 and
    // 0x09 means 4. With 4 + 128 bytes the value would be 2 * 132 + 1 = 265, or 0x109, of which
    // the byte keeps 0x09. The reader must then try 128 bytes more when no records follow the
    // short length.
    struct Case {
        const char* what;
        Bytes data;
        std::vector<std::string> codes;
        // One when the reader gives up on the rest of the section. A block cut off by the
        // section's end counts as none, and its point is not reported either.
        uint64_t parseStops;
    } cases[] = {
        {"one byte", extendedPoint(0x05, 0x80, 1, 1) + Bytes{0x01} + next, {"0x10500", "0x11f00"}, 0},
        {"two bytes", extendedPoint(0x03, 0x81, 1, 1) + Bytes{0x90, 0x0c} + next, {"0x10301", "0x11f00"}, 0},
        {"three bytes", extendedPoint(0x09, 0x83, 1, 1) + Bytes{0xa0, 0x02, 0x00} + next, {"0x10903", "0x11f00"}, 0},
        {"a length byte", extendedPoint(0x01, 0x80, 1, 1) + Bytes{0xe0, 0x0d, 1, 2, 3, 4, 5, 6} + next,
         {"0x10100", "0x11f00"}, 0},
        {"after a label", extendedPoint(0x02, 0xa0, 1, 1) + Bytes{0, 0, 0, 0xe0, 0x09, 1, 2, 3, 4} + next,
         {"0x10200", "0x11f00"}, 0},
        {"a length past 127 bytes, which the byte wraps",
         extendedPoint(0x01, 0x80, 1, 1) + Bytes{0xe0, 0x09, 1, 2, 3, 4} + filler + next, {"0x10100", "0x11f00"}, 0},
        {"the same, last in the section", extendedPoint(0x01, 0x80, 1, 1) + Bytes{0xe0, 0x09, 1, 2, 3, 4} + filler,
         {"0x10100"}, 0},
        {"a wrapped length that no run of records follows",
         extendedPoint(0x01, 0x80, 1, 1) + Bytes{0xe0, 0x09, 1, 2, 3, 4} + Bytes(6, 0x7f) + next, {"0x10100"}, 1},
        {"a length byte of another form", extendedPoint(0x01, 0x80, 1, 1) + Bytes{0xe0, 0x08, 1, 2, 3, 4} + next,
         {"0x10100"}, 1},
        {"a first byte of another form", extendedPoint(0x01, 0x80, 1, 1) + Bytes{0xc0, 1, 2, 3} + next, {"0x10100"}, 1},
        {"a block cut off by the section's end", extendedPoint(0x01, 0x80, 1, 1) + Bytes{0xe0}, {}, 0},
    };
    for (const Case& c : cases) {
        // Clears the subdivisions and levels of the previous case, which would otherwise be walked
        // again.
        map = Map();
        stats = Stats();
        setRgn(c.data);
        Subdivision& s = addSubdivision(24, 0, 0, 0);
        s.extLength[extPoints] = uint32_t(c.data.size());
        std::ostringstream manifest;
        walk(nullptr, &manifest);
        std::vector<std::string> codes;
        std::istringstream rows(manifest.str());
        // The quoted map name, the quoted word "extended", two commas and an opening quote fill 23
        // characters, so the code starts at index 23 and runs to the next quote.
        for (std::string row; std::getline(rows, row);) codes.push_back(row.substr(23, row.find('"', 24) - 23));
        EXPECT_EQ(codes, c.codes) << c.what;
        EXPECT_EQ(stats.parseStops, c.parseStops) << c.what;
        // Filler read as records would land far outside the box and be counted here.
        EXPECT_EQ(stats.extendedOutsideBounds, 0u) << c.what;
    }
}

TEST_F(Walker, BoxFiltersPointsOneByOneAndSkipsSubdivisionsOutside)
{
    Bytes points = classicPoint(0x64, 0x02, -50, 0) + classicPoint(0x64, 0x03, 50, 0);
    setRgn(points);
    addSubdivision(24, 0x10, 0, uint32_t(points.size()));
    options.hasBbox = true;
    options.west = unitsToDegrees(-60);
    options.east = unitsToDegrees(-50);  // inclusive bound
    options.south = -1;
    options.north = 1;
    walk();
    EXPECT_EQ(stats.rawPOIs, 1u);
    EXPECT_EQ(stats.poiTypes.count(0x6402), 1u);

    // The subdivision's box ends at 100 units, so a filter starting at 101 misses it entirely.
    options.west = unitsToDegrees(101);
    options.east = unitsToDegrees(200);
    stats = Stats();
    walk();
    EXPECT_EQ(stats.rawPOIs, 0u);
}

TEST_F(Walker, PoisReachTheManifestAndTheStore)
{
    // 9 + 8 bytes, so the extended point starts at offset 17.
    Bytes points = classicPoint(0x2C, 0x0B, 0, 0) + classicPoint(0x64, -1, 1, 1);
    Bytes ext = extendedPoint(0x15, 3, -1, -1);
    setRgn(points + ext);
    Subdivision& s = addSubdivision(24, 0x10, 0, uint32_t(points.size()));
    s.extStart[extPoints] = uint32_t(points.size());
    s.extLength[extPoints] = uint32_t(ext.size());
    s.lonCenter = 1000;
    s.latCenter = -2000;
    // Without this the extended point, now near (1000, -2000), would count as outside its
    // subdivision.
    s.west = unitsToDegrees(900), s.east = unitsToDegrees(1100);
    s.south = unitsToDegrees(-2100), s.north = unitsToDegrees(-1900);
    auto store = std::make_unique<Store>(dir / "stage.sqlite");
    std::ostringstream manifest;
    walk(store.get(), &manifest);
    EXPECT_EQ(manifest.str(),
              "\"TESTMAP1\",\"classic\",\"0x2c0b\",-0.0429153,0.0214577,\"\"\n"
              "\"TESTMAP1\",\"classic\",\"0x6400\",-0.0428939,0.0214791,\"\"\n"
              "\"TESTMAP1\",\"extended\",\"0x11503\",-0.0429368,0.0214362,\"\"\n");
    store->finish(true);
    // Lets go of the store before the stage is read by path.
    store.reset();
    auto pois = readStagedPois(dir / "stage.sqlite");
    ASSERT_EQ(pois.size(), 3u);
    EXPECT_EQ(pois[0].id, 1000000000001);
    // -2000 units * 360 / 2^24 is -0.0429153 degrees, or -429153 in E7.
    EXPECT_EQ(pois[0].lat, -429153);
    EXPECT_EQ(pois[0].tags, "<tag k=\"garmin:type\" v=\"0x2c0b\"/><tag k=\"garmin:feature\" v=\"poi\"/>"
                            "<tag k=\"garmin:legend\" v=\"church\"/><tag k=\"amenity\" v=\"place_of_worship\"/>"
                            "<tag k=\"garmin:mapset\" v=\"TESTMAP1\"/>");
}

} // namespace
