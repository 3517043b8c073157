/*
 * Decodes small map images built in memory and checks how the TRE, RGN, LBL and NET headers turn
 * into a Map, or into the warning a map is skipped with. A test changes the raw bytes in a
 * Sections value and openSections packs them into an image. skipReason or decoded then runs
 * parse() on it. The build functions produce headers that agree with their tables, so a test that
 * needs a contradiction builds the bytes first and patches them afterwards.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "img/bytes.hpp"
#include "img/map.hpp"
#include "support/command.hpp"
#include "support/img_builder.hpp"

using namespace imgtest;

namespace {

// A full circle has 2^24 map units. Dividing by a power of two is exact in a double, and so are
// the products used below, which is why the tests compare degrees with EXPECT_EQ and no tolerance.
constexpr double unitDegrees = 360.0 / 16777216.0;

// The raw subfiles of one map named "M"; tests change bytes before decoding.
struct Sections {
    Bytes tre = buildTre({});
    Bytes rgn = buildRgn({});
    std::optional<Bytes> lbl, net;
};

std::unique_ptr<MapSet> openSections(const Sections& s)
{
    ImgBuilder img(4, 9);  // 8 KiB blocks keep big tables to a few entries
    img.add("M", "TRE", s.tre);
    img.add("M", "RGN", s.rgn);
    if (s.lbl) img.add("M", "LBL", *s.lbl);
    if (s.net) img.add("M", "NET", *s.net);
    return img.open();
}

// The message the map was skipped with; "" when it decoded.
std::string skipReason(const Sections& s)
{
    auto set = openSections(s);
    CaptureStderr err;
    std::string error = errorOf([&] { set->parse(); });
    const std::string prefix = "Warning: skip map M: ";
    std::string text = err.text();
    // An exception matters only when nothing was printed; after a warning its text is dropped. The
    // added words keep this fallback from matching an expected reason.
    if (text.empty()) return error.empty() ? "" : "parse failed without a warning: " + error;
    if (text.compare(0, prefix.size(), prefix) != 0 || text.back() != '\n') return "unexpected: " + text;
    return text.substr(prefix.size(), text.size() - prefix.size() - 1);
}

// The decoded map; the set must outlive it.
const Map& decoded(const std::unique_ptr<MapSet>& set)
{
    set->parse();
    // ASSERT_EQ cannot be used here, because it needs a function returning void. Throwing ends the
    // test before maps[0] is read from an empty list.
    if (set->maps.size() != 1) throw std::logic_error("expected one map");
    return set->maps[0];
}

// The caller alters the content before the bytes are made, so the sizes in the header follow the
// change. The result is a whole new subfile and replaces patches made earlier.
Bytes treWith(std::function<void(TreContent&)> change)
{
    TreContent content;
    change(content);
    return buildTre(content);
}

// Rows that break two things at once pin the order of the checks: RGN signature before lock bit,
// lock bit before dateline, dateline before table sizes. A new check or a reordering can change
// which message these rows get.
TEST(MapHeaders, Messages)
{
    const int32_t tenDegrees = 466034, nineNine = 461373;
    Bytes levels1_4_16 = treWith([](TreContent& t) { t.levels = {{0, 18, 1}, {1, 20, 4}, {2, 24, 16}}; });
    // Subdivision records take 16 bytes, but 14 in the last level: 1 * 16 + 4 * 16 + 16 * 14 =
    // 304. The rows with 304 and 303 bytes below rely on this sum.
    ASSERT_EQ(u32(&levels1_4_16[0x2D]), 16u + 64u + 16u * 14u);

    struct Case {
        const char* name;
        std::function<void(Sections&)> change;
        const char* reason;
    } cases[] = {
        {"valid", [](Sections&) {}, ""},
        {"TRE signature", [](Sections& s) { s.tre[11] = 'e'; }, "invalid TRE/RGN header"},
        {"RGN signature", [](Sections& s) { s.rgn[2] = 0; }, "invalid TRE/RGN header"},
        {"locked", [](Sections& s) { s.tre[13] = 0x80; }, "locked/encrypted TRE header"},
        {"other bits of byte 13", [](Sections& s) { s.tre[13] = 0x7F; }, ""},
        {"locked with bad RGN signature",
         [](Sections& s) {
             // The top bit of byte 13 alone marks a locked map: 0x80 is rejected above and 0x7F
             // accepted. 0xFF has that bit set, yet the signature is what gets reported.
             s.tre[13] = 0xFF;
             s.rgn[5] = 'X';
         },
         "invalid TRE/RGN header"},
        {"west 10 east 9.9",
         [&](Sections& s) {
             // The box counts as crossing the dateline when west > east. Equal edges decode, and
             // so does a south above north, as the later rows show.
             s.tre = treWith([&](TreContent& t) { t.west = tenDegrees, t.east = nineNine; });
         },
         "cross-dateline maps are not supported yet"},
        {"west 10 east 9.9, locked",
         [&](Sections& s) {
             s.tre = treWith([&](TreContent& t) { t.west = tenDegrees, t.east = nineNine, t.locked = true; });
         },
         "locked/encrypted TRE header"},
        {"west equals east", [](Sections& s) { s.tre = treWith([](TreContent& t) { t.west = t.east = 5; }); }, ""},
        {"south above north",
         [](Sections& s) { s.tre = treWith([](TreContent& t) { t.south = 500, t.north = -500; }); }, ""},
        {"level table 0 bytes", [](Sections& s) { put32(s.tre, 0x25, 0); }, "unexpected TRE level/subdivision size"},
        {"level table 6 bytes", [](Sections& s) { put32(s.tre, 0x25, 6); }, "unexpected TRE level/subdivision size"},
        {"level table 4100 bytes", [](Sections& s) { put32(s.tre, 0x25, 4100); },
         "unexpected TRE level/subdivision size"},
        {"subdivision table over 32 MiB", [](Sections& s) { put32(s.tre, 0x2D, 0x2000001); },
         "unexpected TRE level/subdivision size"},
        {"subdivision table of 32 MiB is read", [](Sections& s) { put32(s.tre, 0x2D, 0x2000000); },
         "Invalid Garmin section read"},
        {"cross-dateline before table sizes",
         [&](Sections& s) {
             // The box must be set before the size is patched, since treWith returns fresh bytes
             // and would undo put32.
             s.tre = treWith([&](TreContent& t) { t.west = tenDegrees, t.east = nineNine; });
             put32(s.tre, 0x25, 0);
         },
         "cross-dateline maps are not supported yet"},
        {"25 bits", [](Sections& s) { s.tre = treWith([](TreContent& t) { t.levels = {{0, 25, 1}}; }); },
         "bad map level"},
        {"25 bits in a later level",
         [](Sections& s) { s.tre = treWith([](TreContent& t) { t.levels = {{0, 20, 1}, {1, 25, 1}}; }); },
         "bad map level"},
        {"24 and 0 bits",
         [](Sections& s) { s.tre = treWith([](TreContent& t) { t.levels = {{0, 0, 1}, {1, 24, 1}}; }); }, ""},
        {"no subdivisions",
         [](Sections& s) { s.tre = treWith([](TreContent& t) { t.levels = {{0, 20, 0}, {1, 24, 0}}; }); },
         "bad subdivision count"},
        {"levels 1, 4, 16 in 304 bytes", [&](Sections& s) { s.tre = levels1_4_16; }, ""},
        {"levels 1, 4, 16 in 303 bytes",
         [&](Sections& s) {
             // The subfile still holds all 304 bytes; it is the size stated in the header that
             // falls one byte short of what the level counts need.
             s.tre = levels1_4_16;
             put32(s.tre, 0x2D, 303);
         },
         "short TRE subdivision table"},
        {"one 14-byte record in 13 bytes", [](Sections& s) { put32(s.tre, 0x2D, 13); },
         "short TRE subdivision table"},
        {"TRE of 191 bytes", [](Sections& s) { s.tre.resize(191); }, "Invalid Garmin section read"},
        {"RGN of 124 bytes", [](Sections& s) { s.rgn.resize(124); }, "Invalid Garmin section read"},
        {"LBL of 175 bytes",
         [](Sections& s) {
             // 176 bytes are read from LBL before its signature is looked at. That is why 175 zero
             // bytes skip the map in the next row, while 176 zero bytes are accepted as an LBL to
             // ignore.
             s.lbl = buildLbl({});
             s.lbl->resize(175);
         },
         "Invalid Garmin section read"},
        {"unsigned LBL of 175 bytes", [](Sections& s) { s.lbl = Bytes(175, 0); }, "Invalid Garmin section read"},
        {"unsigned LBL of 176 bytes", [](Sections& s) { s.lbl = Bytes(176, 0); }, ""},
        {"NET of 52 bytes", [](Sections& s) { s.net = Bytes(52, 0); }, "Invalid Garmin section read"},
        {"unsigned NET of 53 bytes", [](Sections& s) { s.net = Bytes(53, 0); }, ""},
        {"LBL read before the dateline check",
         [&](Sections& s) {
             s.tre = treWith([&](TreContent& t) { t.west = tenDegrees, t.east = nineNine; });
             s.lbl = Bytes(100, 0);
         },
         "Invalid Garmin section read"},
        {"level table beyond TRE", [](Sections& s) { put32(s.tre, 0x21, 0x10000); }, "Invalid Garmin section read"},
        {"extended table beyond TRE",
         [](Sections& s) {
             // Header length 154 is the shortest that has an extended table. An offset past the
             // end of TRE is a failed read and skips the map, whereas the bad sizes in
             // ExtendedTable only leave the table unused.
             s.tre = treWith([](TreContent& t) { t.extended = true, t.headerLength = 154; });
             put32(s.tre, 0x7C, 0x10000);
         },
         "Invalid Garmin section read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sections s;
        c.change(s);
        EXPECT_EQ(skipReason(s), c.reason);
    }
}

// A level record takes 4 bytes, so 1024 levels give the largest table accepted. The 4100 bytes
// rejected in Messages are just one record more.
TEST(MapHeaders, LevelTableOf4096Bytes)
{
    Sections s;
    s.tre = treWith([](TreContent& t) {
        t.levels.assign(1024, TreLevel{0, 24, 0});
        // One subdivision is needed because a total of 0 is a bad count; single levels may be
        // empty.
        t.levels[0].count = 1;
    });
    ASSERT_EQ(u32(&s.tre[0x25]), 4096u);
    auto set = openSections(s);
    const Map& map = decoded(set);
    EXPECT_EQ(map.levels.size(), 1024u);
    EXPECT_EQ(map.subdivisions.size(), 1u);
}

// The limit is on the sum over the levels: 5 * 60000 passes and one more fails. The accepted table
// takes 4 * 60000 * 16 + 60000 * 14 = 4680000 bytes, far below 32 MiB, so the size check does not
// interfere.
TEST(MapHeaders, AtMost300000Subdivisions)
{
    for (uint16_t extra : {0, 1}) {
        SCOPED_TRACE(extra);
        Sections s;
        s.tre = treWith([&](TreContent& t) {
            t.levels.assign(5, TreLevel{0, 24, 60000});
            if (extra) t.levels.push_back(TreLevel{0, 24, extra});
        });
        if (extra) {
            EXPECT_EQ(skipReason(s), "bad subdivision count");
        } else {
            auto set = openSections(s);
            EXPECT_EQ(decoded(set).subdivisions.size(), 300000u);
        }
    }
}

// Edges are stored in three bytes and need sign extension: -0x400000 is stored as 0xC00000, which
// read as unsigned would give 270 degrees instead of -90.
TEST(MapHeaders, MapBoxIsSigned24Bit)
{
    Sections s;
    s.tre = treWith([](TreContent& t) {
        t.north = 0x400000;   // +90
        t.east = 0x7FFFFF;    // largest positive
        t.south = -0x400000;  // -90
        t.west = -0x800000;   // -180
    });
    auto set = openSections(s);
    const Map& map = decoded(set);
    EXPECT_EQ(map.north, 90.0);
    EXPECT_EQ(map.east, 180.0 - unitDegrees);
    EXPECT_EQ(map.south, -90.0);
    EXPECT_EQ(map.west, -180.0);
}

TEST(MapHeaders, LevelsAndSubdivisions)
{
    Sections s;
    s.tre = treWith([](TreContent& t) {
        // Counts assign subdivisions to levels in table order: the first two get 20 bits, the next
        // three 24. The upper half of the zoom byte is dropped, so 0xF3 becomes 3.
        t.levels = {{0xF3, 20, 2}, {0x02, 24, 3}};
        // The last two numbers of a record are half width and half height. Bit 15 of the width is
        // not part of the size, so 0x8005 counts as 5, while the height uses all 16 bits.
        t.subdivisions = {
            {0x000010, 0x10, -1000, 2000, 0x8005, 7},
            {0x000020, 0x20, 0x7FFFFF, -0x800000, 1, 1},
            {0x000030, 0x40, -123456, 654321, 0xFFFF, 0xFFFF},
            {0x000028, 0x80, 42, -42, 0, 0},  // starts before its predecessor
            {0xFFFFFF, 0xF0, -1, -1, 3, 4},
        };
    });
    RgnContent rgn;
    rgn.classic = Bytes(0x80, 0);
    s.rgn = buildRgn(rgn);
    const uint32_t data = rgnHeaderSize;

    auto set = openSections(s);
    const Map& map = decoded(set);
    ASSERT_EQ(map.levels.size(), 2u);
    EXPECT_EQ(map.levels[0].zoom, 3);
    EXPECT_EQ(map.levels[0].bits, 20);
    EXPECT_EQ(map.levels[0].count, 2);
    EXPECT_EQ(map.levels[1].zoom, 2);
    EXPECT_EQ(map.levels[1].bits, 24);
    EXPECT_EQ(map.levels[1].count, 3);

    // Half sizes are shifted left by 24 - bits, and east and north get one extra unit. For the
    // first record 5 << 4 = 80 and 7 << 4 = 112, so longitude runs from -1000 - 80 to -1000 + 81.
    struct Expected {
        uint32_t rgnStart, rgnEnd;
        int32_t bits, zoom, lon, lat, shift;
        uint8_t flags;
        int32_t west, south, east, north;  // map units
    } expected[] = {
        {data + 0x10, data + 0x20, 20, 3, -1000, 2000, 4, 0x10, -1000 - 80, 2000 - 112, -1000 + 81, 2000 + 113},
        {data + 0x20, data + 0x30, 20, 3, 0x7FFFFF, -0x800000, 4, 0x20, 0x7FFFFF - 16, -0x800000 - 16, 0x7FFFFF + 17,
         -0x800000 + 17},
        {data + 0x30, data + 0x28, 24, 2, -123456, 654321, 0, 0x40, -123456 - 0x7FFF, 654321 - 0xFFFF,
         -123456 + 0x8000, 654321 + 0x10000},
        {data + 0x28, data + 0xFFFFFF, 24, 2, 42, -42, 0, 0x80, 42, -42, 43, -41},
        {data + 0xFFFFFF, data + 0x80, 24, 2, -1, -1, 0, 0xF0, -4, -5, 3, 4},
    };
    ASSERT_EQ(map.subdivisions.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const Subdivision& got = map.subdivisions[i];
        const Expected& e = expected[i];
        EXPECT_EQ(got.rgnStart, e.rgnStart);
        // A range ends where the next record starts, and the last one at the end of the classic
        // data. Nothing is sorted or clamped: the third runs from 0x30 back to 0x28, so readers
        // must expect an end below the start.
        EXPECT_EQ(got.rgnEnd, e.rgnEnd);
        EXPECT_EQ(got.bits, e.bits);
        EXPECT_EQ(got.zoom, e.zoom);
        EXPECT_EQ(got.lonCenter, e.lon);
        EXPECT_EQ(got.latCenter, e.lat);
        EXPECT_EQ(got.shift, e.shift);
        EXPECT_EQ(got.flags, e.flags);
        EXPECT_EQ(got.west, e.west * unitDegrees);
        EXPECT_EQ(got.south, e.south * unitDegrees);
        // Edges are not clamped to 180 degrees; the second subdivision ends at 0x7FFFFF + 17
        // units, slightly beyond it.
        EXPECT_EQ(got.east, e.east * unitDegrees);
        EXPECT_EQ(got.north, e.north * unitDegrees);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(got.extStart[k], 0u);
            EXPECT_EQ(got.extLength[k], 0u);
        }
    }
}

// With 0 bits a half width is shifted by 24 and the box arithmetic wraps at
// 32 bits instead of overflowing.
TEST(MapHeaders, BoxArithmeticWraps)
{
    Sections s;
    s.tre = treWith([](TreContent& t) {
        t.levels = {{0, 0, 1}};
        // Shifted by 24, both 0x7FFF and 0xFFFF keep only 0xFF000000 in 32 bits, which is
        // -16777216 when signed. Subtracting it moves west to +16777216, so west ends up greater
        // than east.
        t.subdivisions = {{0, 0, 0, 0x7FFFFF, 0x7FFF, 0xFFFF}};
    });
    auto set = openSections(s);
    const Subdivision& sub = decoded(set).subdivisions.at(0);
    EXPECT_EQ(sub.shift, 24);
    EXPECT_EQ(sub.west, 16777216 * unitDegrees);         // 0 - 0xFF000000
    EXPECT_EQ(sub.east, (-16777216 + 1) * unitDegrees);  // 0 + 0xFF000000 + 1
    EXPECT_EQ(sub.south, (0x7FFFFF + 16777216) * unitDegrees);
    EXPECT_EQ(sub.north, (0x7FFFFF - 16777216 + 1) * unitDegrees);
}

// Three subdivisions with extended records; RGN holds 8 bytes of extended
// areas, 20 of lines and 9 of points.
struct ExtendedFixture {
    TreContent tre;
    Bytes rgn;
    uint32_t areas, lines, points;

    ExtendedFixture()
    {
        tre.headerLength = 154;
        tre.extended = true;
        tre.levels = {{0, 20, 1}, {1, 24, 2}};
        tre.subdivisions = {{}, {}, {}};
        // Offsets of areas, lines and points, each within its own block. Lengths are not stored:
        // each is the next subdivision's offset minus this one, and the last runs to the end of
        // the block, such as 8 - 6 = 2 bytes of areas.
        tre.subdivisions[0].ext = {0, 0, 0};
        tre.subdivisions[1].ext = {4, 10, 2};
        tre.subdivisions[2].ext = {6, 5, 9};
        RgnContent content;
        content.classic = Bytes(10, 0);
        content.extended = {Bytes(8, 1), Bytes(20, 2), Bytes(9, 3)};
        rgn = buildRgn(content);
        areas = rgnHeaderSize + 10;
        lines = areas + 8;
        points = lines + 20;
    }

    // extStart and extLength of every subdivision, or the reason it was skipped.
    std::vector<std::array<uint32_t, 6>> decode(std::function<void(Bytes&)> change = [](Bytes&) {})
    {
        Sections s;
        s.tre = buildTre(tre);
        s.rgn = rgn;
        change(s.tre);
        auto set = openSections(s);
        std::vector<std::array<uint32_t, 6>> result;
        for (const Subdivision& sub : decoded(set).subdivisions)
            result.push_back({sub.extStart[0], sub.extStart[1], sub.extStart[2], sub.extLength[0], sub.extLength[1],
                              sub.extLength[2]});
        return result;
    }
};

TEST(MapHeaders, ExtendedTable)
{
    ExtendedFixture f;
    using Row = std::array<uint32_t, 6>;
    const std::vector<Row> used = {
        {f.areas, f.lines, f.points, 4, 10, 2},
        {f.areas + 4, f.lines + 10, f.points + 2, 2, 0, 7},  // lines go backwards: length 0
        {f.areas + 6, f.lines + 5, f.points + 9, 2, 15, 0},
    };
    // A table that is turned down does not skip the map; the subdivisions decode and their
    // extended ranges stay zero.
    const std::vector<Row> unused(3, Row{});
    EXPECT_EQ(f.decode(), used);

    // Three records of 12 bytes need 36 bytes, so 35 is too small and 37 is accepted. A size of 32
    // MiB merely disables this table, while the subdivision table is still read at that size and
    // fails.
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
        bool used;
    } cases[] = {
        {"header length 153", [](Bytes& t) { put16(t, 0, 153); }, false},
        {"header length 0xFFFF", [](Bytes& t) { put16(t, 0, 0xFFFF); }, true},
        {"size 0", [](Bytes& t) { put32(t, 0x80, 0); }, false},
        {"record size 11", [](Bytes& t) { put16(t, 0x84, 11); }, false},
        {"size one byte short", [](Bytes& t) { put32(t, 0x80, 35); }, false},
        {"size 32 MiB", [](Bytes& t) { put32(t, 0x80, 0x2000000); }, false},
        {"size larger than needed", [](Bytes& t) { put32(t, 0x80, 37); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Row> got = f.decode([&](Bytes& t) {
            t.push_back(0);  // room for the larger size
            c.change(t);
        });
        EXPECT_EQ(got, c.used ? used : unused);
    }
}

TEST(MapHeaders, ExtendedRecordsLongerThan12Bytes)
{
    ExtendedFixture f;
    // The stored record size is the stride, and the offsets sit in the first 12 bytes of a record.
    // With a fixed stride of 12 the second record would be read from inside the first.
    f.tre.extRecordSize = 20;
    std::vector<std::array<uint32_t, 6>> got = f.decode();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1][1], f.lines + 10);
    EXPECT_EQ(got[2][2], f.points + 9);
    EXPECT_EQ(got[2][5], 0u);
}

TEST(MapHeaders, ExtendedEndsWrapAt32Bits)
{
    ExtendedFixture f;
    // In 32 bits this offset equals -16, so the range starts 16 bytes before the areas block and
    // is 8 + 16 = 24 bytes long. The subdivision before it would end below its own start and gets
    // length 0.
    f.tre.subdivisions[2].ext = {0xFFFFFFF0u, 0, 0};
    std::vector<std::array<uint32_t, 6>> got = f.decode();
    EXPECT_EQ(got[2][0], f.areas + 0xFFFFFFF0u);  // wraps below the end
    EXPECT_EQ(got[2][3], f.areas + 8 - (f.areas + 0xFFFFFFF0u));
    EXPECT_EQ(got[1][3], 0u);
}

// The codepage needs a stated header length of at least 171; the other fields checked here are
// read even when it is 0. A length of 0xFFFF is accepted too, although the subfile is shorter.
TEST(MapHeaders, LabelAndNetFields)
{
    LblContent lbl;
    lbl.shift = 3;
    lbl.encoding = 9;
    lbl.codepage = 1251;
    lbl.labels = Bytes(77, 'a');
    lbl.poiProps = Bytes(12, 1);
    NetContent net{2, Bytes(33, 5)};

    struct Case {
        uint16_t headerLength;
        int32_t codepage;
    } cases[] = {{170, 0}, {171, 1251}, {0xFFFF, 1251}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headerLength);
        lbl.headerLength = c.headerLength;
        Sections s;
        s.lbl = buildLbl(lbl);
        s.net = buildNet(net);
        auto set = openSections(s);
        const Map& map = decoded(set);
        EXPECT_EQ(map.codepage, c.codepage);
        EXPECT_EQ(map.labelOffset, lblDataAt);
        EXPECT_EQ(map.labelLength, 77u);
        EXPECT_EQ(map.labelShift, 3);
        EXPECT_EQ(map.labelEncoding, 9);
        EXPECT_EQ(map.poiPropsOffset, lblDataAt + 77);
        EXPECT_EQ(map.poiPropsLength, 12u);
        EXPECT_EQ(map.netOffset, netHeaderSize);
        EXPECT_EQ(map.netLength, 33u);
        EXPECT_EQ(map.netShift, 2);
    }
}

// Older LBL headers end before the fields of POI properties records.
TEST(MapHeaders, PoiPropertiesFieldsNeedALongEnoughHeader)
{
    LblContent lbl;
    lbl.poiFieldMask = 0x16;
    lbl.cities = Bytes(10, 1);
    lbl.cityRecordSize = 5;
    lbl.postcodes = Bytes(6, 2);
    lbl.postcodeRecordSize = 3;
    // Each field group has its own threshold, tested on both sides: cities from 0x45, the mask
    // from 0x61, postcodes from 0x7C. Below it the values stay zero and the map still decodes.
    struct Case {
        uint16_t headerLength;
        bool cities, mask, postcodes;
    } cases[] = {{0x44, false, false, false}, {0x45, true, false, false}, {0x60, true, false, false},
                 {0x61, true, true, false},   {0x7B, true, true, false},   {0x7C, true, true, true},
                 {196, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headerLength);
        lbl.headerLength = c.headerLength;
        Sections s;
        s.lbl = buildLbl(lbl);
        auto set = openSections(s);
        const Map& map = decoded(set);
        EXPECT_EQ(map.cityOffset, c.cities ? lblDataAt + 1 : 0u);
        EXPECT_EQ(map.cityLength, c.cities ? 10u : 0u);
        EXPECT_EQ(map.cityRecordSize, c.cities ? 5u : 0u);
        EXPECT_EQ(map.poiFieldMask, c.mask ? 0x16 : 0);
        EXPECT_EQ(map.postcodeOffset, c.postcodes ? lblDataAt + 11 : 0u);
        EXPECT_EQ(map.postcodeLength, c.postcodes ? 6u : 0u);
        EXPECT_EQ(map.postcodeRecordSize, c.postcodes ? 3u : 0u);
    }
}

// A wrong signature in LBL or NET is treated like a missing subfile, whereas in TRE or RGN it
// skips the map.
TEST(MapHeaders, UnsignedOrMissingLabelAndNetLeaveZeros)
{
    LblContent lbl;
    lbl.codepage = 1252;
    lbl.shift = 1;
    lbl.labels = Bytes(20, 'a');
    lbl.poiProps = Bytes(5, 1);
    Bytes badLbl = buildLbl(lbl);
    // Only one letter changes and the length stays, so the header can still be read and the
    // signature is what decides.
    badLbl[2] = 'g';
    Bytes badNet = buildNet({4, Bytes(8, 1)});
    badNet[11] = 'n';

    struct Case {
        const char* name;
        std::optional<Bytes> lbl, net;
    } cases[] = {{"missing", std::nullopt, std::nullopt}, {"unsigned", badLbl, badNet}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sections s;
        s.lbl = c.lbl;
        s.net = c.net;
        auto set = openSections(s);
        const Map& map = decoded(set);
        EXPECT_EQ(map.labelEncoding, 0);
        EXPECT_EQ(map.codepage, 0);
        EXPECT_EQ(map.labelShift, 0);
        EXPECT_EQ(map.labelOffset, 0u);
        EXPECT_EQ(map.labelLength, 0u);
        EXPECT_EQ(map.poiPropsOffset, 0u);
        EXPECT_EQ(map.poiPropsLength, 0u);
        EXPECT_EQ(map.netOffset, 0u);
        EXPECT_EQ(map.netLength, 0u);
        EXPECT_EQ(map.netShift, 0);
        EXPECT_EQ(map.label(1), "");
    }
}

} // namespace
