/*
 * Checks the decoding of map geometry by writing bitstreams bit by bit, wrapping them in classic
 * or extended record headers and running them through decodeShapes into a SQLite stage database.
 * The rows are then read back, so coordinates and tags are compared as they were stored, while
 * counters in a shared Stats show what was counted or stopped. The fixture builds the walk once
 * over its own map, options and stats, and tests change those objects in place between decodes.
 * Rows pile up within a test, so later checks look at the newest row or at the growth in size.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "img/bits.hpp"
#include "img/bytes.hpp"
#include "support/command.hpp"
#include "support/img_builder.hpp"
#include "support/stage_reader.hpp"
#include "vector/common/e7.hpp"
#include "vector/stage/store.hpp"
#include "vector/walk/geometry.hpp"

using namespace vector_export;
using namespace imgtest;

namespace {

// Packs values least significant bit first, the order the decoder reads.
struct BitWriter {
    std::vector<uint8_t> bytes;
    // Counts bits, not bytes. Unwritten high bits of the last byte stay zero, and the decoder sees
    // them as part of the stream, so a test must leave fewer spare bits than one more point needs.
    size_t pos = 0;
    BitWriter& put(uint32_t value, int n)
    {
        for (int i = 0; i < n; ++i, ++pos) {
            if (pos / 8 >= bytes.size()) bytes.push_back(0);
            // Bits of value at n and above are dropped, so a negative delta is passed as its two's
            // complement pattern: put(7, 3) writes 1, 1, 1, which reads as -1 in a signed 3-bit
            // field.
            if (value >> i & 1) bytes[pos / 8] |= uint8_t(1 << (pos % 8));
        }
        // Returning the object itself lets calls chain. The trailing .bytes in the tests is copied
        // into the variable before the temporary writer is destroyed.
        return *this;
    }
};

std::vector<uint8_t> classicRecord(uint8_t typeByte, uint32_t label, int16_t lon, int16_t lat, uint8_t base,
                                   const std::vector<uint8_t>& stream)
{
    // Multi-byte fields go low byte first: a latitude of -20 is 0xFFEC and becomes EC FF.
    std::vector<uint8_t> r{typeByte, uint8_t(label), uint8_t(label >> 8), uint8_t(label >> 16),
                           uint8_t(lon),     uint8_t(uint16_t(lon) >> 8), uint8_t(lat), uint8_t(uint16_t(lat) >> 8)};
    r.push_back(uint8_t(stream.size()));
    // Bit 7 of the type byte announces a second length byte; without it a stream must stay below
    // 256 bytes. The length covers the stream alone, not the base byte, so an empty stream has
    // length 0 and still carries a base byte.
    if (typeByte & 0x80) r.push_back(uint8_t(stream.size() >> 8));
    r.push_back(base);
    r.insert(r.end(), stream.begin(), stream.end());
    return r;
}

std::vector<uint8_t> extendedRecord(uint8_t type, uint8_t subtype, int16_t lon, int16_t lat, uint8_t base,
                                    const std::vector<uint8_t>& stream)
{
    std::vector<uint8_t> r{type, subtype, uint8_t(lon), uint8_t(uint16_t(lon) >> 8), uint8_t(lat),
                           uint8_t(uint16_t(lat) >> 8)};
    // Unlike the classic length, this one includes the base byte, hence the 1 added.
    uint32_t e = uint32_t(stream.size()) + 1;
    if (e < 0x80) {
        // The set low bit marks the one-byte form, which holds values up to 127: a one-byte stream
        // gives e = 2 and the byte 5.
        r.push_back(uint8_t(e << 1 | 1));
    } else {
        // The two-byte form has a clear low bit and puts the low 6 bits of e above it: e = 200
        // gives 0x20, then 0x03. Values must stay below 16384 to fit.
        r.push_back(uint8_t(e << 2));
        r.push_back(uint8_t(e >> 6));
    }
    r.push_back(base);
    r.insert(r.end(), stream.begin(), stream.end());
    return r;
}

// Takes its left side by value, so a sum leaves its operands alone. Adding records sets them back
// to back, which is how a run of several shapes is made.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

using Units = std::vector<std::pair<int32_t, int32_t>>;

class Geometry : public ::testing::Test {
protected:
    // Declaration order matters: the store opens a file inside dir, and the walk is built from the
    // members above it. Destruction runs the other way, so the store goes before its directory.
    TempDir dir;
    Map map;
    Subdivision sub;
    Stats stats;
    Options options;
    std::unique_ptr<Store> store = std::make_unique<Store>(dir / "stage.sqlite");
    Curation curation;
    Walk walk{map, store.get(), stats, options, curation, nullptr};

    Geometry()
    {
        // Two different non-zero centres make swapped axes or a forgotten centre show up in the
        // expected coordinates.
        sub.lonCenter = 1000;
        sub.latCenter = 2000;
        walk.subdivision = &sub;
    }

    void decode(const std::vector<uint8_t>& data, bool isLine, bool extended)
    {
        decodeShapes(walk, data, 0, data.size(), isLine, extended);
    }

    std::vector<StagedWay> ways()
    {
        // The reader gets only the path of the database, so rows must be committed before it can
        // see them. The BEGIN that follows gives later decodes an open transaction again, which
        // the next COMMIT needs.
        store->sql("COMMIT");
        store->sql("BEGIN");
        return readStagedWays(dir / "stage.sqlite");
    }

    // Lets expectations be written in map units, longitude first, and compared exactly as
    // integers.
    static std::vector<std::pair<int32_t, int32_t>> e7(const Units& units)
    {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (auto [x, y] : units) out.emplace_back(toE7(unitsToDegrees(x)), toE7(unitsToDegrees(y)));
        return out;
    }
};

TEST(Bits, ReadsLeastSignificantBitFirstAndRefusesToOverrun)
{
    const uint8_t data[] = {0xB4, 0x01};  // 1011 0100, 0000 0001
    Bits bits(data, sizeof data);
    EXPECT_EQ(bits.get(2), 0u);
    // Bits 2 to 4 of 0xB4 are 1, 0, 1, lowest first, which makes 1 + 4 = 5.
    EXPECT_EQ(bits.get(3), 5u);
    EXPECT_EQ(bits.get(4), 13u);  // bits 5..7 of byte 0 (1,0,1), then bit 0 of byte 1 (1)
    // 2 + 3 + 4 = 9 of the 16 bits are used, so the 8-bit read below asks for one too many.
    EXPECT_EQ(bits.remaining(), 7u);
    try {
        bits.get(8);
        FAIL() << "read past the end";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "short Garmin geometry bitstream");
    }
}

TEST_F(Geometry, FieldWidthsFollowTheBaseByteAndSignRules)
{
    // Base 0x00, individual signs: 3 bits each; 1 is +1, 7 is -1.
    auto narrow = BitWriter().put(0, 1).put(0, 1).put(1, 3).put(7, 3).bytes;
    // Base 0x0A, longitude shared negative, latitude shared positive: 13 and 2 bits.
    auto shared = BitWriter().put(1, 1).put(1, 1).put(1, 1).put(0, 1).put(4096, 13).put(3, 2).bytes;
    // Base 0xFF, individual signs: 24 bits each.
    auto wide = BitWriter().put(0, 1).put(0, 1).put(0xFFFFFF, 24).put(0xC00000, 24).bytes;
    decode(classicRecord(0x06, 0, 10, -20, 0x00, narrow) + classicRecord(0x06, 0, 0, 0, 0x0A, shared) +
               classicRecord(0x06, 0, 0, 0, 0xFF, wide),
           true, false);
    auto w = ways();
    ASSERT_EQ(w.size(), 3u);
    // The first node is the record's own offset from the centre, 1000 + 10 and 2000 - 20; the
    // single delta of +1 and -1 gives the second.
    EXPECT_EQ(w[0].nodes, e7({{1010, 1980}, {1011, 1979}}));
    // With a shared sign the field holds a bare magnitude, so 4096 fits in 13 bits and the sign
    // comes from the header.
    EXPECT_EQ(w[1].nodes, e7({{1000, 2000}, {1000 - 4096, 2003}}));
    // In 24 signed bits 0xFFFFFF is -1 and 0xC00000 is -0x400000.
    EXPECT_EQ(w[2].nodes, e7({{1000, 2000}, {999, 2000 - 0x400000}}));
    EXPECT_EQ(stats.lines, 3u);
    EXPECT_EQ(stats.parseStops, 0u);
}

TEST_F(Geometry, ContinuationValuesExtendTheDelta)
{
    // Extended layout with the extra bit: base 0 gives 2 + 1 sign + 1 extra = 4
    // bits, the width of the worked examples of the format.
    auto stream = BitWriter()
                      .put(0, 1).put(0, 1).put(1, 1)        // individual signs, extra bit
                      .put(9, 4).put(8, 4).put(3, 4)        // -7, then 3 + 7 = 10
                      .put(8, 4).put(8, 4).put(12, 4)       // 12 - 16 - 14 = -18
                      .put(0, 4)
                      .bytes;
    // A shift of 2 multiplies the start offset and the deltas by 4 but not the centre: 1000 + 1 *
    // 4 = 1004, then -7 * 4 = -28 and 10 * 4 = 40.
    sub.shift = 2;
    decode(extendedRecord(0x10, 0x21 & 0x1F, 1, 1, 0x00, stream), true, true);
    auto w = ways();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].nodes, e7({{1004, 2004}, {1004 - 28, 2004 + 40}, {1004 - 28 - 72, 2044}}));
    // The stored type combines 0x10000, the type byte 0x10 shifted by 8 and the subtype 1.
    EXPECT_NE(w[0].tags.find("<tag k=\"garmin:type\" v=\"0x11001\"/><tag k=\"garmin:feature\" "
                             "v=\"extended_polyline\"/>"),
              std::string::npos);
}

TEST_F(Geometry, ClassicExtraBitPrecedesEveryPoint)
{
    auto stream = BitWriter().put(0, 1).put(0, 1).put(1, 1).put(2, 3).put(1, 3).put(0, 1).put(6, 3).put(0, 3).bytes;
    // Bit 22 of the label field asks for the extra bit. It is read before both points, once as 1
    // and once as 0, and changes neither the field width nor the deltas: (2, 1), then 6 as -2 and
    // 0.
    decode(classicRecord(0x01, 0x400000, 0, 0, 0x00, stream), true, false);
    auto w = ways();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].nodes, e7({{1000, 2000}, {1002, 2001}, {1000, 2001}}));
}

TEST_F(Geometry, RecordLayoutsAndTypeCodes)
{
    auto step = BitWriter().put(0, 1).put(0, 1).put(1, 3).put(1, 3).put(1, 3).put(0, 3).bytes;
    auto empty = std::vector<uint8_t>{};
    // An empty bitstream is skipped; 0x86 has a two-byte length and type 6;
    // polygon 0xC1 is type 0x41.
    decode(classicRecord(0x06, 0, 0, 0, 0x00, empty) + classicRecord(0x86, 0, 0, 0, 0x00, step), true, false);
    decode(classicRecord(0xC1, 0, 0, 0, 0x00, step), false, false);
    auto w = ways();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].tags, "<tag k=\"garmin:type\" v=\"0x6\"/><tag k=\"garmin:feature\" v=\"polyline\"/>"
                         "<tag k=\"highway\" v=\"residential\"/>");
    EXPECT_EQ(w[1].tags, "<tag k=\"garmin:type\" v=\"0x41\"/><tag k=\"natural\" v=\"water\"/>");
    // The start and two deltas make three points; the fourth node closes the ring.
    EXPECT_EQ(w[1].nodes.size(), 4u);
    EXPECT_EQ(stats.lines, 1u);
    EXPECT_EQ(stats.areas, 1u);
}

// Bit 6 of a classic polyline's type byte marks a direction; with --details
// it makes roads one-way and nothing else.
TEST_F(Geometry, DirectionBitMakesRoadsOneWayWithDetails)
{
    auto step = BitWriter().put(0, 1).put(0, 1).put(1, 3).put(1, 3).bytes;
    // The extended header has a third bit, for the extra bit, even when it is off.
    auto extendedStep = BitWriter().put(0, 1).put(0, 1).put(0, 1).put(1, 3).put(1, 3).bytes;
    // A polygon needs three points to be stored, so the two-point step would not do here.
    auto triangle = BitWriter().put(0, 1).put(0, 1).put(1, 3).put(1, 3).put(1, 3).put(0, 3).bytes;
    struct Case {
        const char* name;
        std::vector<uint8_t> record;
        bool isLine, extended, oneWay;
    } cases[] = {
        {"residential", classicRecord(0x46, 0, 0, 0, 0x00, step), true, false, true},
        {"residential, 2-byte length", classicRecord(0xC6, 0, 0, 0, 0x00, step), true, false, true},
        {"roundabout", classicRecord(0x4C, 0, 0, 0, 0x00, step), true, false, true},
        {"residential without the bit", classicRecord(0x06, 0, 0, 0, 0x00, step), true, false, false},
        {"stream", classicRecord(0x58, 0, 0, 0, 0x00, step), true, false, false},
        {"railway", classicRecord(0x54, 0, 0, 0, 0x00, step), true, false, false},
        {"unknown line type", classicRecord(0x7F, 0, 0, 0, 0x00, step), true, false, false},
        {"extended path of type 0x46", extendedRecord(0x46, 0, 0, 0, 0x00, extendedStep), true, true, false},
        {"polygon 0x41", classicRecord(0x41, 0, 0, 0, 0x00, triangle), false, false, false},
    };
    for (bool details : {false, true}) {
        options.details = details;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (details ? " with details" : ""));
            // Earlier cases leave their rows in the store, so one more row than before proves that
            // this record was stored.
            size_t before = ways().size();
            decode(c.record, c.isLine, c.extended);
            std::vector<StagedWay> stored = ways();
            ASSERT_EQ(stored.size(), before + 1);
            const std::string tags = stored.back().tags;
            const std::string oneWay = "<tag k=\"oneway\" v=\"yes\"/>";
            // The size check comes first because the subtraction is unsigned: with tags one
            // character shorter than the tag, it would wrap to npos and equal a failed rfind.
            bool marked = tags.size() > oneWay.size() && tags.rfind(oneWay) == tags.size() - oneWay.size();
            EXPECT_EQ(marked, details && c.oneWay) << tags;
            // The 8 characters are those before the key in the tag. As find returns the first
            // match, this also rules out an earlier oneway tag.
            EXPECT_EQ(tags.find("oneway"), marked ? tags.size() - oneWay.size() + 8 : std::string::npos) << tags;
        }
    }
}

TEST_F(Geometry, ShapesWithTooFewPointsAreNotCounted)
{
    // Base 0x11 with individual signs needs 8 bits a point; 6 are left.
    auto headerOnly = BitWriter().put(0, 1).put(0, 1).bytes;
    auto twoPoints = BitWriter().put(0, 1).put(0, 1).put(1, 3).put(1, 3).bytes;
    decode(classicRecord(0x06, 0, 0, 0, 0x11, headerOnly), true, false);
    // The same two points would make a valid line; as a polygon they are dropped.
    decode(classicRecord(0x4C, 0, 0, 0, 0x00, twoPoints), false, false);
    EXPECT_EQ(stats.lines, 0u);
    EXPECT_EQ(stats.areas, 0u);
    EXPECT_TRUE(ways().empty());
}

TEST_F(Geometry, ContoursNeedTheirOption)
{
    auto step = BitWriter().put(0, 1).put(0, 1).put(1, 3).put(1, 3).bytes;
    auto record = classicRecord(0x21, 0, 0, 0, 0x00, step);
    decode(record, true, false);
    EXPECT_EQ(stats.lines, 0u);
    // The walk sees the change without being rebuilt, so the same record is now stored.
    options.contours = true;
    decode(record, true, false);
    EXPECT_EQ(stats.lines, 1u);
    auto w = ways();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_NE(w[0].tags.find("<tag k=\"contour\" v=\"elevation\"/>"), std::string::npos);
}

TEST_F(Geometry, RunsThatDoNotFitStopAndCount)
{
    auto step = BitWriter().put(0, 1).put(0, 1).put(1, 3).put(1, 3).bytes;
    auto extendedStep = BitWriter().put(0, 1).put(0, 1).put(0, 1).put(1, 3).put(1, 3).bytes;
    // The full record has 40 bytes, 10 before the stream and 30 in it. Cutting it to 20 leaves a
    // length that promises 30 bytes where 10 remain.
    auto cut = classicRecord(0x06, 0, 0, 0, 0, std::vector<uint8_t>(30, 0));
    cut.resize(20);
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        bool extended;
        // Shapes decoded before the stop still count, so a good record followed by stray bytes
        // gives one line and one stop.
        uint64_t lines;
        uint64_t parseStops;
    } cases[] = {
        {"five stray bytes", classicRecord(0x06, 0, 0, 0, 0, step) + std::vector<uint8_t>(5, 0), false, 1, 1},
        {"length beyond the run", cut, false, 0, 1},
        {"extended E = 0", std::vector<uint8_t>{0x10, 0, 0, 0, 0, 0, 0x01, 0, 0, 0}, true, 0, 1},
        {"extended stray bytes", extendedRecord(0x10, 0, 0, 0, 0, extendedStep) + std::vector<uint8_t>(7, 0), true, 1, 1},
        {"extended label cut off", extendedRecord(0x10, 0x20, 0, 0, 0, extendedStep) + std::vector<uint8_t>(2, 0), true, 0,
         0},
    };
    for (const Case& c : cases) {
        // Assigned in place, since the walk was built over this very object.
        stats = Stats();
        decode(c.data, true, c.extended);
        EXPECT_EQ(stats.lines, c.lines) << c.what;
        EXPECT_EQ(stats.parseStops, c.parseStops) << c.what;
    }
}

// NET1 road records as the compilers write them: up to four label pointers
// of 3 bytes (bit 23 marks the last), the flags byte, then the rest of the
// record. One map per case, its NET1 area holding just that record.
TEST_F(Geometry, RoadsTakeTheirNamesFromEveryLabelOfTheirNetRecord)
{
    LblContent lbl;
    const uint32_t mainRoad = addLabel(lbl.labels, "Main Road");
    const uint32_t oldRoad = addLabel(lbl.labels, "Old Road");
    // The literal is split because a hex escape takes every hex digit after it and would swallow
    // A1.
    const uint32_t number = addLabel(lbl.labels, "\x04" "A1");
    const uint32_t lane = addLabel(lbl.labels, "Mill Lane");
    constexpr uint32_t last = 0x800000;
    auto pointers = [](std::initializer_list<uint32_t> list) {
        Bytes bytes;
        for (uint32_t p : list) bytes.insert(bytes.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)});
        return bytes;
    };
    // Flags, length, one level of one polyline reference.
    const Bytes rest = {0x04, 0x10, 0, 0, 0x81, 0, 1, 0};
    struct Case {
        const char* name;
        Bytes net;
        // Without details one label alone becomes the name, even a number. With details the number
        // moves to ref, the first plain name is the name and the next one alt_name.
        const char* plain;    // name, ref and alt_name without --details
        const char* details;  // and with it
    } cases[] = {
        {"one label", pointers({mainRoad | last}) + rest, "Main Road||", "Main Road||"},
        {"an empty pointer first", pointers({0, mainRoad | last}) + rest, "Main Road||", "Main Road||"},
        {"only an empty pointer", pointers({last}) + rest, "||", "||"},
        {"two labels", pointers({mainRoad, oldRoad | last}) + rest, "Main Road||", "Main Road||Old Road"},
        {"a number, then two names", pointers({0, number, mainRoad, lane | last}) + rest, "A1||",
         "Main Road|A1|Mill Lane"},
        {"a list that never ends inside NET1", pointers({mainRoad, oldRoad}), "||", "||"},
        {"five labels", pointers({mainRoad, mainRoad, mainRoad, mainRoad, oldRoad | last}) + rest, "||", "||"},
    };
    auto step = BitWriter().put(0, 1).put(0, 1).put(1, 3).put(1, 3).bytes;
    auto value = [](const std::string& tags, const std::string& key) {
        // The quote before the key keeps a search for name from matching inside alt_name. A
        // missing key and an empty value both come back as an empty string.
        const std::string start = "k=\"" + key + "\" v=\"";
        const size_t at = tags.find(start);
        if (at == std::string::npos) return std::string();
        const size_t from = at + start.size();
        return tags.substr(from, tags.find('"', from) - from);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapContent content;
        content.lbl = lbl;
        content.net = NetContent{0, c.net};
        ImgBuilder img;
        img.addMap("M", content);
        auto set = img.open();
        set->parse();
        ASSERT_EQ(set->maps.size(), 1u);
        map = set->maps.front();
        for (bool details : {false, true}) {
            options.details = details;
            // Bit 23 of the label field makes it refer to NET1 instead of a label; the remaining
            // bits are 0, the offset of the case's record.
            decode(classicRecord(0x06, 0x800000, 0, 0, 0, step), true, false);
            const std::string tags = ways().back().tags;
            EXPECT_EQ(value(tags, "name") + "|" + value(tags, "ref") + "|" + value(tags, "alt_name"),
                      details ? c.details : c.plain)
                << tags;
        }
        // Emptied while the image set still exists, so the fixture keeps no copy of a map whose
        // set is gone.
        map = Map{};
    }
}

TEST_F(Geometry, ContinuationThatLeavesNoRoomForLatitudeFails)
{
    // After the 2 header bits 14 remain, enough to start an 8-bit point. Each 8 is a continuation
    // in a 4-bit field, so three of them use 12 bits and the next read finds only 2.
    auto stream = BitWriter().put(0, 1).put(0, 1).put(8, 4).put(8, 4).put(8, 4).bytes;  // 14 of 16 bits
    try {
        // Running out inside a point throws out of decodeShapes, whereas too few bits to start one
        // merely end the shape.
        decode(classicRecord(0x06, 0, 0, 0, 0x11, stream), true, false);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "short Garmin geometry bitstream");
    }
}

} // namespace
