#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "img/file.hpp"
#include "img/map.hpp"
#include "img/styles.hpp"
#include "support/command.hpp"
#include "support/img_builder.hpp"

namespace {

using imgtest::buildTyp;
using imgtest::Bytes;
using imgtest::compactHeaderSize;
using imgtest::lineDataField;
using imgtest::lineIndexField;
using imgtest::TypEntry;
using imgtest::pointDataField;
using imgtest::pointIndexField;
using imgtest::put16;
using imgtest::put32;
using imgtest::putIndex;
using imgtest::TypContent;

// ---- Hand-made TYP subfiles -------------------------------------------------

// Distinct table colours: colour i as 0xRRGGBB.
uint32_t rgbOf(int i) { return uint32_t(0x10 + i) << 16 | 0x80u << 8 | uint32_t(0xF0 - i); }
uint32_t packed(uint32_t rgb) { return rgb << 8 | 0xFFu; }

// A point record; the colour table is written blue, green, red.
Bytes pointRecord(int width, int height, int colours, uint8_t mode, const Bytes& bitmap)
{
    Bytes record = {0, uint8_t(width), uint8_t(height), uint8_t(colours), mode};
    for (int i = 0; i < colours; ++i) {
        uint32_t rgb = rgbOf(i);
        record.push_back(uint8_t(rgb));
        record.push_back(uint8_t(rgb >> 8));
        record.push_back(uint8_t(rgb >> 16));
    }
    record.insert(record.end(), bitmap.begin(), bitmap.end());
    return record;
}

// A 4x4 one-colour icon (1 bit per pixel, index 0 everywhere): 12 bytes.
Bytes solidIcon() { return pointRecord(4, 4, 1, 0x00, Bytes(4, 0x00)); }

// A line record of `available` bytes: colour type, pattern rows, first colour.
Bytes lineRecord(int colourType, int rows, uint32_t rgb, size_t available = 8)
{
    Bytes record = {uint8_t(colourType | rows << 3), 0, uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16)};
    record.resize(available, 0);
    return record;
}

// One 4x4 icon under 0x2f06 and one line under 1.
TypContent iconAndLine()
{
    TypContent content;
    content.points = {{0x05E6, 0}};
    content.pointData = solidIcon();
    content.lines = {{0x0020, 0}};
    content.lineData = lineRecord(0, 0, 0x123456);
    return content;
}

// Loads `bytes` as a TYP subfile of `size` bytes (all of them by default),
// stored in whole 512-byte blocks of an image file.
Styles load(Bytes bytes, Styles styles = {}, uint64_t size = UINT64_MAX, IconKinds kinds = IconKinds::plain)
{
    if (size == UINT64_MAX) size = bytes.size();
    TempDir dir;
    const std::string path = dir / "typ.img";
    bytes.resize(std::max<size_t>(512, (bytes.size() + 511) / 512 * 512), 0);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    File file;
    file.open(path);
    Part part;
    part.file = &file;
    part.size = size;
    part.blockSize = 512;
    for (uint32_t b = 0; b < bytes.size() / 512; ++b) part.blocks.push_back(b);
    styles.load(part, kinds);
    return styles;
}

// ---- Sizes and signature ----------------------------------------------------

TEST(TypSubfile, SizeLimits)
{
    TypContent content;
    content.headerSize = compactHeaderSize;
    content.lines = {{0x0020, 0}};
    content.lineData = lineRecord(0, 0, 0x123456);
    const Bytes typ = buildTyp(content);
    ASSERT_LT(typ.size(), 90u);

    struct Case {
        uint64_t size;
        bool loads;
    } cases[] = {{90, false}, {91, true}, {8388608, true}, {8388609, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Bytes padded = typ;
        padded.resize(c.size, 0);
        Styles styles = load(padded);
        EXPECT_EQ(styles.lines.size(), c.loads ? 1u : 0u);
        EXPECT_EQ(styles.iconsLoaded, 0);
    }
}

TEST(TypSubfile, EmptySectionsAndWrongSignatureLoadNothing)
{
    Bytes empty(91, 0);
    const std::string signature = "GARMIN TYP";
    std::copy(signature.begin(), signature.end(), empty.begin() + 2);
    Styles styles = load(empty);
    EXPECT_TRUE(styles.icons.empty());
    EXPECT_TRUE(styles.lines.empty());
    EXPECT_EQ(styles.iconsLoaded, 0);

    Bytes foreign = buildTyp(iconAndLine());
    foreign[11] = 'Q';
    styles = load(foreign);
    EXPECT_TRUE(styles.icons.empty());
    EXPECT_TRUE(styles.lines.empty());
}

TEST(TypSubfile, ReadErrorsOfTheContainerPropagate)
{
    Bytes typ = buildTyp(iconAndLine());
    // The subfile claims one block more than its block list holds.
    typ.resize(600, 0);
    std::string message;
    try {
        load(typ, {}, 600 + 512);
    } catch (const std::runtime_error& error) {
        message = error.what();
    }
    EXPECT_EQ(message, "FAT block chain shorter than section");
}

// ---- Section descriptors -------------------------------------------------------

TEST(TypSections, BadDescriptorSkipsOnlyItsSection)
{
    const Bytes typ = buildTyp(iconAndLine());
    const uint32_t size = uint32_t(typ.size());
    struct Patch {
        const char* what;
        bool points;      // which section is broken
        size_t field;     // header offset patched
        bool wide;        // u32 rather than u16
        uint32_t value;
    } patches[] = {
        {"point entry size 2", true, pointIndexField + 4, false, 2},
        {"point entry size 9", true, pointIndexField + 4, false, 9},
        {"point index length below entry size", true, pointIndexField + 6, true, 3},
        {"point index ends one byte beyond", true, pointIndexField, true, size - 4 + 1},
        {"point index offset past the end", true, pointIndexField, true, size + 1},
        {"point index offset wraps", true, pointIndexField, true, 0xFFFFFFFF},
        {"point data at the end", true, pointDataField, true, size},
        {"line entry size 2", false, lineIndexField + 4, false, 2},
        {"line entry size 9", false, lineIndexField + 4, false, 9},
        {"line index length below entry size", false, lineIndexField + 6, true, 3},
        {"line index length wraps", false, lineIndexField + 6, true, 0xFFFFFFFC},
        {"line index ends one byte beyond", false, lineIndexField, true, size - 4 + 1},
        {"line index offset wraps", false, lineIndexField, true, 0xFFFFFFFF},
        {"line data at the end", false, lineDataField, true, size},
    };
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.what);
        Bytes broken = typ;
        if (p.wide)
            put32(broken, p.field, p.value);
        else
            put16(broken, p.field, p.value);
        Styles styles = load(broken);
        EXPECT_EQ(styles.icons.size(), p.points ? 0u : 1u);
        EXPECT_EQ(styles.iconsLoaded, p.points ? 0 : 1);
        EXPECT_EQ(styles.lines.size(), p.points ? 1u : 0u);
    }
}

TEST(TypSections, IndexMayEndExactlyAtTheEnd)
{
    // Copies of both indexes, under other codes, at the very end of the subfile.
    Bytes typ = buildTyp(iconAndLine());
    const uint32_t pointCopy = uint32_t(typ.size());
    putIndex(typ, 4, {{0x05E7, 0}});
    const uint32_t lineCopy = uint32_t(typ.size());
    putIndex(typ, 4, {{0x21C0, 0}});
    put32(typ, pointIndexField, pointCopy);
    put32(typ, lineIndexField, lineCopy);
    Styles styles = load(typ);
    EXPECT_EQ(styles.icons.count(0x2F07), 1u);
    EXPECT_EQ(styles.lines.count(0x10E00), 1u);

    // One byte more and the line index reaches past the end.
    put32(typ, lineIndexField + 6, 5);
    styles = load(typ);
    EXPECT_EQ(styles.icons.count(0x2F07), 1u);
    EXPECT_TRUE(styles.lines.empty());
}

TEST(TypSections, PointIndexLengthLimit)
{
    // A point index at the end of the subfile, padded with entries whose
    // record offset lies far outside: only the first entry is usable.
    Bytes base = buildTyp(iconAndLine());
    const uint32_t index = uint32_t(base.size());
    putIndex(base, 6, {{0x05E6, 0}});
    put16(base, pointIndexField + 4, 6);
    put32(base, pointIndexField, index);
    base.resize(index + 1000000, 0xFF);

    for (uint32_t length : {999999u, 1000000u}) {
        SCOPED_TRACE(length);
        Bytes typ = base;
        put32(typ, pointIndexField + 6, length);
        Styles styles = load(typ);
        EXPECT_EQ(styles.icons.size(), length <= 999999 ? 1u : 0u);
        EXPECT_EQ(styles.lines.size(), 1u);
    }
}

TEST(TypSections, EntrySizesThreeToEight)
{
    // The second records lie at offset 12 and 8, so a misread offset width
    // sees either the next entry's code word or the 0xEE filler bytes.
    const uint32_t c = packed(rgbOf(0));
    for (uint16_t entrySize = 3; entrySize <= 8; ++entrySize) {
        SCOPED_TRACE(entrySize);
        TypContent content;
        content.pointEntrySize = entrySize;
        content.points = {{0x05E6, 0}, {0x05E7, 12}};
        content.pointData = solidIcon();
        // Every row: transparent, colour, transparent, colour.
        Bytes striped = pointRecord(4, 4, 1, 0x00, Bytes(4, 0x05));
        content.pointData.insert(content.pointData.end(), striped.begin(), striped.end());
        content.lineEntrySize = entrySize;
        content.lines = {{0x0020, 0}, {0x0040, 8}};
        content.lineData = lineRecord(0, 0, 0x111111);
        Bytes secondLine = lineRecord(0, 0, 0x222222);
        content.lineData.insert(content.lineData.end(), secondLine.begin(), secondLine.end());

        Styles styles = load(buildTyp(content));
        ASSERT_EQ(styles.icons.size(), 2u);
        EXPECT_EQ(styles.icons[0x2F06].pixels, std::vector<uint32_t>(16, c));
        EXPECT_EQ(styles.icons[0x2F07].pixels,
                  std::vector<uint32_t>({0, c, 0, c, 0, c, 0, c, 0, c, 0, c, 0, c, 0, c}));
        EXPECT_EQ(styles.iconsLoaded, 2);
        ASSERT_EQ(styles.lines.size(), 2u);
        EXPECT_EQ(styles.lines[1].colour, 0x111111FFu);
        EXPECT_EQ(styles.lines[2].colour, 0x222222FFu);
    }
}

// ---- Code words --------------------------------------------------------------

TEST(TypCodes, PointCodeWordsKeepAllTypeBits)
{
    struct Case {
        uint16_t word;
        int code;
    } cases[] = {{0x22C2, 0x11602}, {0x05E6, 0x2F06}, {0x0000, 0}, {0x4021, 0x20101}, {0xFFFF, 0x7FF1F}};
    TypContent content;
    for (const Case& c : cases) content.points.push_back({c.word, 0});
    content.pointData = solidIcon();
    Styles styles = load(buildTyp(content));
    EXPECT_EQ(styles.icons.size(), std::size(cases));
    for (const Case& c : cases) EXPECT_EQ(styles.icons.count(c.code), 1u) << std::hex << c.word;
}

TEST(TypCodes, LineCodeWords)
{
    // Classic lines drop the subtype and bits 14 and 15; extended ones keep
    // the subtype and seven type bits.
    struct Case {
        uint16_t word;
        int code;
    } cases[] = {{0x0020, 1}, {0x21C0, 0x10E00}, {0x21DF, 0x10E1F}, {0xC0E6, 0x07}, {0xE1C1, 0x10E01}};
    TypContent content;
    for (size_t i = 0; i < std::size(cases); ++i) {
        content.lines.push_back({cases[i].word, uint32_t(8 * i)});
        Bytes record = lineRecord(0, 0, 0x010101 * uint32_t(i + 1));
        content.lineData.insert(content.lineData.end(), record.begin(), record.end());
    }
    Styles styles = load(buildTyp(content));
    EXPECT_EQ(styles.lines.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].word);
        ASSERT_EQ(styles.lines.count(cases[i].code), 1u);
        EXPECT_EQ(styles.lines[cases[i].code].colour, (0x010101u * uint32_t(i + 1)) << 8 | 0xFF);
    }
}

// ---- Point bitmaps ---------------------------------------------------------------

TEST(TypIcons, BitsPerPixelAndPacking)
{
    // Row 0 as given, rows 1 to 3 all index 0. Records end the subfile
    // exactly, so too many bits per pixel would run past it. Expected
    // indices: -1 is a transparent pixel.
    struct Case {
        int colours;
        uint8_t mode;
        int width;
        Bytes row;
        std::vector<int> indices;
    } cases[] = {
        // 1 bpp; the three spare bits of the row byte are set.
        {1, 0x00, 5, {0xE5}, {-1, 0, -1, 0, 0}},
        {1, 0x10, 4, {0xE4}, {0, -1, -1, -1}},
        {2, 0x00, 4, {0xE4}, {0, 1, -1, -1}},
        {2, 0x10, 4, {0x1B}, {-1, -1, 1, 0}},
        {3, 0x00, 4, {0xC6}, {2, 1, 0, -1}},
        {3, 0x10, 4, {0x23, 0x01}, {-1, 2, 1, 0}},
        {4, 0x10, 4, {0x43, 0x10}, {3, -1, 0, 1}},
        {14, 0x00, 5, {0xED, 0x0F, 0xF7}, {13, -1, -1, 0, 7}},
        {15, 0x00, 4, {0xFE, 0x01}, {14, -1, 1, 0}},
        {15, 0x10, 4, {14, 15, 0, 200}, {14, -1, 0, -1}},
        {16, 0x00, 4, {15, 16, 255, 3}, {15, -1, -1, 3}},
        {128, 0x10, 4, {127, 128, 0, 64}, {127, -1, 0, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.colours) + " colours, mode " + std::to_string(c.mode));
        Bytes bitmap = c.row;
        bitmap.resize(4 * c.row.size(), 0);
        TypContent content;
        content.points = {{0x05E6, 0}};
        content.pointData = pointRecord(c.width, 4, c.colours, c.mode, bitmap);
        Styles styles = load(buildTyp(content));
        ASSERT_EQ(styles.icons.count(0x2F06), 1u);
        const Icon& icon = styles.icons[0x2F06];
        EXPECT_EQ(icon.width, c.width);
        EXPECT_EQ(icon.height, 4);
        std::vector<uint32_t> expected;
        for (int index : c.indices) expected.push_back(index < 0 ? 0 : packed(rgbOf(index)));
        for (int i = 0; i < 3 * c.width; ++i) expected.push_back(packed(rgbOf(0)));
        EXPECT_EQ(icon.pixels, expected);
    }
}

TEST(TypIcons, RowsStartOnByteBoundaries)
{
    // 16 pixels wide: 2 row bytes at 1 bpp, 8 at 4 bpp. Row y has only pixel
    // y set to index 1; everything else is index 0.
    for (int colours : {1, 5}) {
        SCOPED_TRACE(colours);
        const int bpp = colours == 1 ? 1 : 4;
        const size_t rowBytes = colours == 1 ? 2 : 8;
        Bytes bitmap(16 * rowBytes, 0);
        for (int y = 0; y < 16; ++y) bitmap[y * rowBytes + y * bpp / 8] |= uint8_t(1 << (y * bpp % 8));
        TypContent content;
        content.points = {{0x05E6, 0}};
        content.pointData = pointRecord(16, 16, colours, 0x00, bitmap);
        Styles styles = load(buildTyp(content));
        ASSERT_EQ(styles.icons.count(0x2F06), 1u);
        const uint32_t one = colours == 1 ? 0 : packed(rgbOf(1));
        std::vector<uint32_t> expected(256, packed(rgbOf(0)));
        for (int y = 0; y < 16; ++y) expected[y * 16 + y] = one;
        EXPECT_EQ(styles.icons[0x2F06].pixels, expected);
    }
}

TEST(TypIcons, BadRecordsAreSkipped)
{
    // Records the plain kinds refuse; the kinds of --all-icons take some.
    struct Case {
        const char* what;
        Bytes record;
        bool allKinds;
    } cases[] = {
        {"colour mode 0x20", pointRecord(4, 4, 1, 0x20, Bytes(400, 0)), true},
        {"colour mode 0x30", pointRecord(4, 4, 1, 0x30, Bytes(400, 0)), false},
        {"width 3", pointRecord(3, 4, 1, 0x00, Bytes(400, 0)), true},
        {"width 41", pointRecord(41, 4, 1, 0x00, Bytes(400, 0)), true},
        {"height 3", pointRecord(4, 3, 1, 0x00, Bytes(400, 0)), true},
        {"height 41", pointRecord(4, 41, 1, 0x00, Bytes(400, 0)), true},
        {"width 0", pointRecord(0, 4, 1, 0x00, Bytes(400, 0)), false},
        {"height 0", pointRecord(4, 0, 1, 0x00, Bytes(400, 0)), false},
        {"no colours", pointRecord(4, 4, 0, 0x00, Bytes(400, 0)), true},
        {"129 colours", pointRecord(4, 4, 129, 0x00, Bytes(400, 0)), true},
        {"bitmap one byte short", pointRecord(4, 4, 1, 0x00, Bytes(3, 0)), false},
        {"40x40 bitmap one byte short", pointRecord(40, 40, 16, 0x00, Bytes(1599, 0)), false},
        {"seven bytes", Bytes{0, 4, 4, 1, 0, 0xFF, 0xFF}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TypContent content;
        content.points = {{0x05E6, 0}};
        content.pointData = c.record;
        Styles styles = load(buildTyp(content));
        EXPECT_TRUE(styles.icons.empty());
        EXPECT_EQ(styles.iconsLoaded, 0);
        styles = load(buildTyp(content), {}, UINT64_MAX, IconKinds::all);
        EXPECT_EQ(styles.icons.size(), c.allKinds ? 1u : 0u);
        EXPECT_EQ(styles.iconsLoaded, c.allKinds ? 1 : 0);
    }

    // The same records made whole load, and 4 and 40 are allowed sizes.
    for (const Bytes& record : {pointRecord(4, 4, 1, 0x00, Bytes(4, 0)), pointRecord(40, 40, 16, 0x00, Bytes(1600, 0))}) {
        TypContent content;
        content.points = {{0x05E6, 0}};
        content.pointData = record;
        EXPECT_EQ(load(buildTyp(content)).icons.size(), 1u);
    }
}

// A 16x16 image with colour count 0 in mode 0x00 as mkgmap writes a table
// of 256 colours: entry i is red i, green 255 - i, blue 0x40; pixel k takes
// index 255 - k. Its first 770 bytes alone are a true-colour image.
Bytes table256()
{
    Bytes image = {0, 0x00};
    for (int i = 0; i < 256; ++i) image.insert(image.end(), {0x40, uint8_t(255 - i), uint8_t(i)});
    for (int k = 0; k < 256; ++k) image.push_back(uint8_t(255 - k));
    return image;
}

uint32_t packedAt(const Bytes& bytes, size_t at)
{
    return uint32_t(bytes[at + 2]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at]) << 8 | 0xFF;
}

TEST(TypIcons, ColourCountZeroIsTrueColourUnlessATableOf256EndsTheRecord)
{
    const Bytes image = table256();
    const Bytes trueColour(image.begin(), image.begin() + 770);
    std::vector<uint32_t> asTable, asTrueColour;
    for (size_t k = 0; k < 256; ++k) {
        asTable.push_back(packedAt(image, 2 + 3 * size_t(image[770 + k])));
        asTrueColour.push_back(packedAt(image, 2 + 3 * k));
    }
    Bytes longLabel = {0x22, 0x03};  // 200 << 2 | 2
    longLabel.resize(202, 'x');
    Bytes nightTrueColour = {0, 0x00};
    nightTrueColour.resize(770, 0x55);

    // The record: flags, size, an image, what follows it; then whether
    // another record comes after it, and the reading expected.
    struct Case {
        const char* what;
        uint8_t flags;
        Bytes image;
        Bytes tail;
        bool followed;
        bool table;
    } cases[] = {
        {"table, ending the point data", 0x01, image, {}, false, true},
        {"table, up to the next record", 0x01, image, {}, true, true},
        {"table and one byte more", 0x01, image, {0}, false, false},
        {"table, one-byte label length, font colours", 0x0D, image, {0x07, 0, 'A', 0, 0x18, 1, 2, 3, 4, 5, 6}, true,
         true},
        {"table, two-byte label length", 0x05, image, longLabel, false, true},
        {"table, night image in true colour", 0x03, image, nightTrueColour, true, true},
        {"table, flags of unknown meaning", 0x11, image, {}, false, false},
        {"true colour with a label, where a table would fit", 0x05, trueColour, {0x03, 0}, true, false},
        {"true colour ending the point data", 0x01, trueColour, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes record = {c.flags, 16, 16};
        record.reserve(record.size() + c.image.size() + c.tail.size());
        record.insert(record.end(), c.image.begin(), c.image.end());
        record.insert(record.end(), c.tail.begin(), c.tail.end());
        TypContent content;
        content.points = {{0x05E6, 0}};
        content.pointData = record;
        if (c.followed) {
            // Long enough for the other reading to fit before the subfile ends.
            content.points.push_back({0x05E7, uint32_t(record.size())});
            Bytes next = pointRecord(16, 16, 100, 0x00, Bytes(256, 1));
            content.pointData.insert(content.pointData.end(), next.begin(), next.end());
        }
        Styles styles = load(buildTyp(content), {}, UINT64_MAX, IconKinds::all);
        ASSERT_EQ(styles.icons.count(0x2F06), 1u);
        EXPECT_EQ(styles.icons[0x2F06].pixels, c.table ? asTable : asTrueColour);
        EXPECT_EQ(styles.iconsLoaded, c.followed ? 2 : 1);
        // The plain kinds take no count 0.
        EXPECT_EQ(load(buildTyp(content)).icons.count(0x2F06), 0u);
    }

    // Where the header's point data length reaches past the subfile, the
    // last record's end is unknown: true colour.
    TypContent content;
    content.points = {{0x05E6, 0}};
    content.pointData = {0x01, 16, 16};
    content.pointData.insert(content.pointData.end(), image.begin(), image.end());
    Bytes typ = buildTyp(content);
    put32(typ, pointDataField + 4, 0xFFFFFF00u);
    Styles styles = load(typ, {}, UINT64_MAX, IconKinds::all);
    ASSERT_EQ(styles.icons.count(0x2F06), 1u);
    EXPECT_EQ(styles.icons[0x2F06].pixels, asTrueColour);
}

TEST(TypIcons, EveryKindTogetherHoldsAtMost16MiPixels)
{
    // One opaque 255x255 record shared by 300 codes: 258 of its 65025
    // pixels fit into 2^24, the rest are skipped with a warning.
    TypContent content;
    content.pointEntrySize = 5;
    for (uint16_t i = 0; i < 300; ++i) content.points.push_back({uint16_t(0x0400 + i), 0});
    content.pointData = pointRecord(255, 255, 1, 0x00, Bytes(255 * 32, 0));
    imgtest::CaptureStderr captured;
    Styles styles = load(buildTyp(content), {}, UINT64_MAX, IconKinds::all);
    EXPECT_EQ(styles.iconsLoaded, 258);
    EXPECT_EQ(styles.icons.size(), 258u);
    EXPECT_EQ(captured.text(), "Warning: skip 42 TYP icons beyond 16777216 pixels\n");
}

TEST(TypIcons, RecordOffsetsOutsideTheData)
{
    TypContent content;
    content.pointEntrySize = 6;
    const uint32_t size = uint32_t(solidIcon().size());
    // At the end, one past it, far past it; and one good entry.
    content.points = {{0x0001, size}, {0x0002, size + 1}, {0x0003, 0xFFFFFFFF}, {0x0004, 0}};
    content.pointData = solidIcon();
    content.lineEntrySize = 6;
    content.lines = {{0x0020, 8}, {0x0040, 0xFFFFFFFF}, {0x0060, 0}};
    content.lineData = lineRecord(0, 0, 0x123456);
    Styles styles = load(buildTyp(content));
    ASSERT_EQ(styles.icons.size(), 1u);
    EXPECT_EQ(styles.icons.count(4), 1u);
    ASSERT_EQ(styles.lines.size(), 1u);
    EXPECT_EQ(styles.lines.count(3), 1u);
}

TEST(TypIcons, AllTransparentIconIsDroppedUncounted)
{
    TypContent content;
    // Two colours at 2 bpp: indices 2 and 3 are transparent.
    content.points = {{0x05E6, 0}, {0x05E7, 15}};
    content.pointData = pointRecord(4, 4, 2, 0x00, Bytes(4, 0xEE));  // indices 2 and 3 only
    // Row 0 holds indices 0, 1, 2, 3; the other rows are transparent.
    Bytes visible = pointRecord(4, 4, 2, 0x00, {0xE4, 0xEE, 0xEE, 0xEE});
    content.pointData.insert(content.pointData.end(), visible.begin(), visible.end());
    Styles styles = load(buildTyp(content));
    EXPECT_EQ(styles.icons.count(0x2F06), 0u);
    ASSERT_EQ(styles.icons.count(0x2F07), 1u);
    EXPECT_EQ(styles.iconsLoaded, 1);
    std::vector<uint32_t> expected(16, 0);
    expected[0] = packed(rgbOf(0));
    expected[1] = packed(rgbOf(1));
    EXPECT_EQ(styles.icons[0x2F07].pixels, expected);
}

TEST(TypIcons, LaterEntriesReplaceEarlierOnes)
{
    TypContent content;
    content.points = {{0x05E6, 0}, {0x05E6, 12}};
    content.pointData = solidIcon();
    Bytes striped = pointRecord(4, 4, 1, 0x00, Bytes(4, 0x05));
    content.pointData.insert(content.pointData.end(), striped.begin(), striped.end());
    content.lines = {{0x0020, 0}, {0x0026, 8}};  // both are line code 1
    content.lineData = lineRecord(0, 0, 0x111111);
    Bytes second = lineRecord(0, 0, 0x222222);
    content.lineData.insert(content.lineData.end(), second.begin(), second.end());

    // Entries loaded before, under other codes, stay.
    Styles before;
    before.icons[0x1234] = Icon{4, 4, std::vector<uint32_t>(16, 0xFF)};
    before.lines[7] = Style{0x777777FF};
    before.iconsLoaded = 1;
    Styles styles = load(buildTyp(content), before);
    EXPECT_EQ(styles.icons.size(), 2u);
    EXPECT_EQ(styles.iconsLoaded, 3);
    const uint32_t c = packed(rgbOf(0));
    EXPECT_EQ(styles.icons[0x2F06].pixels, std::vector<uint32_t>({0, c, 0, c, 0, c, 0, c, 0, c, 0, c, 0, c, 0, c}));
    EXPECT_EQ(styles.icons.count(0x1234), 1u);
    EXPECT_EQ(styles.lines.size(), 2u);
    EXPECT_EQ(styles.lines[1].colour, 0x222222FFu);
    EXPECT_EQ(styles.lines[7].colour, 0x777777FFu);
}

// ---- Line records -------------------------------------------------------------------

TEST(TypLines, RecordAcceptance)
{
    // Colour type T, pattern rows R, bytes available to the record.
    struct Case {
        int type;
        int rows;
        size_t available;
        bool accepted;
    } cases[] = {
        {0, 0, 8, true},    {0, 0, 7, false},   {1, 0, 8, true},    {2, 0, 200, false}, {4, 0, 200, false},
        {3, 0, 8, true},    {5, 0, 8, true},    {6, 0, 8, true},    {7, 0, 8, true},    {1, 2, 22, true},
        {1, 2, 21, false},  {2, 1, 9, true},    {2, 1, 8, false},   {4, 1, 9, true},    {7, 31, 132, true},
        {7, 31, 131, false}, {5, 3, 23, true},  {5, 3, 22, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("T=" + std::to_string(c.type) + " R=" + std::to_string(c.rows) + " A=" +
                     std::to_string(c.available));
        TypContent content;
        content.lines = {{0x21C0, 0}};
        content.lineData = lineRecord(c.type, c.rows, 0x1E90FF, c.available);
        Styles styles = load(buildTyp(content));
        if (!c.accepted) {
            EXPECT_TRUE(styles.lines.empty());
            continue;
        }
        ASSERT_EQ(styles.lines.count(0x10E00), 1u);
        EXPECT_EQ(styles.lines[0x10E00].colour, 0x1E90FFFFu);
    }
}

// ---- Labels and day colours ------------------------------------------------------

constexpr size_t codePageField = 0x15;
constexpr size_t polygonDataField = 0x27, polygonIndexField = 0x47;

using Labels = std::vector<std::pair<int, std::string>>;

Labels labelsOf(const TypeDescription& description)
{
    Labels labels;
    for (const TypLabel& label : description.labels) labels.emplace_back(label.language, label.text);
    return labels;
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Language byte, text and terminator of each label.
Bytes labelBytes(const std::vector<std::pair<uint8_t, std::string>>& labels)
{
    Bytes bytes;
    for (const auto& [language, text] : labels) {
        bytes.push_back(language);
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
    }
    return bytes;
}

// A label block: the labels after their length, in one byte up to 127 and
// in two beyond.
Bytes labelBlock(const std::vector<std::pair<uint8_t, std::string>>& labels)
{
    const Bytes body = labelBytes(labels);
    Bytes block;
    if (body.size() <= 127) {
        block.push_back(uint8_t(body.size() << 1 | 1));
    } else {
        put16(block, 0, uint32_t(body.size() << 2 | 2));
    }
    block.insert(block.end(), body.begin(), body.end());
    return block;
}

// The TYP of `content` in code page `codePage`, with a polygon section after
// everything else: its index, then its data, which ends the subfile.
Bytes withPolygons(const TypContent& content, const std::vector<TypEntry>& entries, const Bytes& data,
                   uint16_t codePage = 1252)
{
    Bytes typ = buildTyp(content);
    put16(typ, codePageField, codePage);
    const uint32_t index = uint32_t(typ.size());
    putIndex(typ, 4, entries);
    const uint32_t at = uint32_t(typ.size());
    typ.insert(typ.end(), data.begin(), data.end());
    put32(typ, polygonDataField, at);
    put32(typ, polygonDataField + 4, uint32_t(data.size()));
    put32(typ, polygonIndexField, index);
    put16(typ, polygonIndexField + 4, 4);
    put32(typ, polygonIndexField + 6, uint32_t(4 * entries.size()));
    return typ;
}

// A polygon record of one colour (colour type 6, #123456) and `tail` as its
// label block.
Bytes labelledPolygon(const Bytes& tail) { return join({{0x16, 0x56, 0x34, 0x12}, tail}); }

// What loads of one polygon record of classic type 1, followed by another
// record (type 2) that bounds it.
Styles loadPolygon(const Bytes& record, uint16_t codePage = 1252)
{
    return load(withPolygons({}, {{0x0020, 0}, {0x0040, uint32_t(record.size())}},
                             join({record, {0x06, 0x21, 0x43, 0x65}}), codePage));
}

TEST(TypLabels, TextIsDecodedFromTheCodePageOfTheHeader)
{
    // The label between two ASCII ones; nullptr: it does not decode and is
    // left out alone.
    struct Case {
        uint16_t codePage;
        std::string bytes;
        const char* text;
    } cases[] = {
        {1252, "For\xEAt ferm\xE9" "e", "Forêt fermée"},
        {1250, "\xA3\xB9ka", "Łąka"},
        {1251, "\xCB\xE5\xF1", "Лес"},
        // Its composing converter gives a character only at the input's end.
        {1255, "\xE0", "א"},
        {932, "\x93\xFA", "日"},
        {65001, "\xC3\xA9t\xC3\xA9", "été"},
        {0, "Forest", "Forest"},
        // Bytes the code page does not define.
        {1252, "A\x81", nullptr},
        {0, "For\xEAt", nullptr},
        {65001, "\xC3", nullptr},
        {65001, "\xED\xA0\x80", nullptr},
        {932, "\x93", nullptr},
        // A code page iconv does not know: no label at all.
        {12345, "Forest", nullptr},
        {1, "Forest", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.codePage) + " " + c.bytes);
        Styles styles = loadPolygon(labelledPolygon(labelBlock({{4, "A"}, {1, c.bytes}, {2, "B"}})), c.codePage);
        ASSERT_EQ(styles.polygonTypes.count(1), 1u);
        Labels expected = {{4, "A"}, {1, c.text ? c.text : ""}, {2, "B"}};
        if (!c.text) expected.erase(expected.begin() + 1);
        const bool known = c.codePage != 12345 && c.codePage != 1;
        if (!known) expected.clear();
        EXPECT_EQ(labelsOf(styles.polygonTypes[1]), expected);
        EXPECT_EQ(styles.polygonTypes[1].dayColours, std::vector<uint32_t>{0x123456FFu});
    }
}

TEST(TypLabels, DamagedBlocksGiveOnlyWholeLabels)
{
    // What follows the record's colour; a record of type 2 comes right
    // after it, so its extent ends there.
    const Bytes body = labelBytes({{4, "A"}, {1, "B"}});  // 6 bytes
    const Labels both = {{4, "A"}, {1, "B"}};
    struct Case {
        const char* what;
        Bytes tail;
        Labels labels;
    } cases[] = {
        {"one-byte length", join({{6 << 1 | 1}, body}), both},
        {"two-byte length, which a reader takes for any length", join({{6 << 2 | 2, 0}, body}), both},
        {"one-byte length one past the record", join({{7 << 1 | 1}, body}), {}},
        {"two-byte length one past the record", join({{7 << 2 | 2, 0}, body}), {}},
        {"two-byte length cut by the record's end", {6 << 2 | 2}, {}},
        {"no length: the record ends", {}, {}},
        {"a prefix of three bytes", join({{6 << 3 | 4, 0, 0}, body}), {}},
        {"length byte 0", join({{0}, body}), {}},
        {"empty block", {0x01}, {}},
        {"last label without terminator", join({{5 << 1 | 1}, body}), {{4, "A"}}},
        {"terminator only past the block", join({{5 << 1 | 1}, body, {0}}), {{4, "A"}}},
        {"language byte alone", join({{4 << 1 | 1}, body}), {{4, "A"}}},
        {"a label without text", {2 << 1 | 1, 4, 0}, {{4, ""}}},
        {"first label not in the code page", {7 << 1 | 1, 4, 0x81, 0, 1, 'B', 'c', 0}, {{1, "Bc"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Styles styles = loadPolygon(labelledPolygon(c.tail));
        ASSERT_EQ(styles.polygonTypes.count(1), 1u);
        EXPECT_EQ(labelsOf(styles.polygonTypes[1]), c.labels);
        EXPECT_EQ(styles.polygonTypes[1].dayColours, std::vector<uint32_t>{0x123456FFu});
        ASSERT_EQ(styles.polygonTypes.count(2), 1u);
        EXPECT_EQ(styles.polygonTypes[2].dayColours, std::vector<uint32_t>{0x654321FFu});
    }
}

TEST(TypLabels, LastRecordEndsWithItsDataOrTheSubfile)
{
    // The last record's labels reach one byte past the polygon data the
    // header gives, which the subfile holds: no labels. Once that length
    // reaches past the subfile, the end of the subfile bounds the record.
    const Bytes record = labelledPolygon(labelBlock({{4, "Wood"}}));
    const uint32_t length = uint32_t(record.size());
    const Labels wood = {{4, "Wood"}};
    Bytes typ = withPolygons({}, {{0x0020, 0}}, record);
    struct Case {
        uint32_t dataLength;
        bool labels;
    } cases[] = {{length, true}, {length - 1, false}, {0xFFFFFFFF, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataLength);
        put32(typ, polygonDataField + 4, c.dataLength);
        Styles styles = load(typ);
        ASSERT_EQ(styles.polygonTypes.count(1), 1u);
        EXPECT_EQ(labelsOf(styles.polygonTypes[1]), c.labels ? wood : Labels{});
    }
}

TEST(TypLabels, AtMost4MiBOfLabelsALoad)
{
    // One record with a block of 16383 bytes, shared by 300 extended codes:
    // 256 of them fit into 2^22 bytes, the rest keep their colour only, with
    // a warning. The next load starts afresh.
    const Bytes record = labelledPolygon(labelBlock({{4, std::string(16381, 'x')}}));
    std::vector<TypEntry> entries;
    for (uint16_t i = 0; i < 300; ++i) entries.push_back({uint16_t(0x2000 + i), 0});
    const Bytes typ = withPolygons({}, entries, record);
    for (int run = 0; run < 2; ++run) {
        imgtest::CaptureStderr captured;
        Styles styles = load(typ);
        EXPECT_EQ(styles.polygonTypes.size(), 300u);
        size_t labelled = 0;
        for (const auto& [code, description] : styles.polygonTypes) {
            labelled += description.labels.size();
            EXPECT_EQ(description.dayColours, std::vector<uint32_t>{0x123456FFu});
        }
        EXPECT_EQ(labelled, 256u);
        EXPECT_EQ(captured.text(), "Warning: skip the labels of 44 TYP types beyond 4194304 bytes of labels\n");
    }
}

// A line record: colour type, pattern rows and flags, `colours` table
// colours, `fill` bytes of widths or pattern, then `tail`.
Bytes lineWith(int type, int rows, uint8_t flags, int colours, size_t fill, const Bytes& tail)
{
    Bytes record = {uint8_t(type | rows << 3), flags};
    for (int i = 0; i < colours; ++i) {
        const uint32_t rgb = rgbOf(i);
        record.insert(record.end(), {uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16)});
    }
    record.resize(record.size() + fill, 0xAA);
    record.insert(record.end(), tail.begin(), tail.end());
    return record;
}

// The packed table colours of these indexes.
std::vector<uint32_t> colours(std::initializer_list<int> indexes)
{
    std::vector<uint32_t> packedColours;
    for (int i : indexes) packedColours.push_back(packed(rgbOf(i)));
    return packedColours;
}

TEST(TypTypes, LineRecords)
{
    // Each record is followed by one more, under another code, that bounds
    // it. Day colours by colour type: the first, the second unless bit 1 of
    // the type clears it; a solid line's widths take one byte (types 6 and
    // 7) or two, a pattern four bytes a row.
    const Bytes path = labelBlock({{4, "Path"}, {1, "Sentier"}});
    const Labels labels = {{4, "Path"}, {1, "Sentier"}};
    struct Case {
        const char* what;
        Bytes record;
        bool read;
        std::vector<uint32_t> dayColours;
        Labels labels;
    } cases[] = {
        {"solid, line and border", lineWith(0, 0, 0x01, 2, 2, path), true, colours({0, 1}), labels},
        {"solid, line and border by day and by night", lineWith(1, 0, 0x01, 4, 2, path), true, colours({0, 1}), labels},
        {"solid, no border by day", lineWith(3, 0, 0x01, 3, 2, path), true, colours({0}), labels},
        {"solid, no border by night", lineWith(5, 0, 0x03, 3, 2, path), true, colours({0, 1}), labels},
        {"solid, one colour", lineWith(6, 0, 0x01, 1, 1, path), true, colours({0}), labels},
        {"solid, by day and by night", lineWith(7, 0, 0x05, 2, 1, path), true, colours({0}), labels},
        {"pattern of two rows in two colours", lineWith(0, 2, 0x01, 2, 8, path), true, colours({0, 1}), labels},
        {"pattern in four colours", lineWith(1, 3, 0x01, 4, 12, path), true, colours({0, 1}), labels},
        {"pattern on a clear background", lineWith(6, 1, 0x01, 1, 4, path), true, colours({0}), labels},
        {"pattern of 31 rows by day and by night", lineWith(7, 31, 0x01, 2, 124, path), true, colours({0}), labels},
        {"pattern of type 2", lineWith(2, 1, 0x01, 1, 4, path), true, colours({0}), labels},
        {"pattern of type 4", lineWith(4, 1, 0x01, 1, 4, path), true, colours({0}), labels},
        {"no labels flag", lineWith(6, 0, 0x06, 1, 1, path), true, colours({0}), {}},
        {"labels flag, no labels", lineWith(6, 0, 0x01, 1, 1, {}), true, colours({0}), {}},
        {"solid of type 2", lineWith(2, 0, 0x01, 1, 1, path), false, {}, {}},
        {"solid of type 4", lineWith(4, 0, 0x01, 1, 2, path), false, {}, {}},
        {"widths one byte short", lineWith(0, 0, 0x00, 2, 1, {}), false, {}, {}},
        {"pattern one byte short", lineWith(0, 2, 0x00, 2, 7, {}), false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TypContent content;
        content.lines = {{0x21C0, 0}, {0x0040, uint32_t(c.record.size())}};
        content.lineData = join({c.record, lineRecord(6, 0, 0x654321, 6)});
        Styles styles = load(buildTyp(content));
        EXPECT_EQ(styles.lineTypes.count(0x10E00), c.read ? 1u : 0u);
        if (c.read) {
            EXPECT_EQ(styles.lineTypes[0x10E00].dayColours, c.dayColours);
            EXPECT_EQ(labelsOf(styles.lineTypes[0x10E00]), c.labels);
        }
        ASSERT_EQ(styles.lineTypes.count(2), 1u);
        EXPECT_EQ(styles.lineTypes[2].dayColours, std::vector<uint32_t>{0x654321FFu});
    }
}

// A polygon record: colour type and flags, `colours` table colours,
// `fill` bytes of pattern, then `tail`.
Bytes polygonWith(uint8_t typeAndFlags, int colours, size_t fill, const Bytes& tail)
{
    Bytes record = lineWith(0, 0, 0, colours, fill, tail);
    record.erase(record.begin());
    record[0] = typeAndFlags;
    return record;
}

TEST(TypTypes, PolygonRecords)
{
    // Each record is followed by one more, under another code, that bounds
    // it. Types 8 and up hold a pattern of 128 bytes; bit 0 gives night
    // colours of their own, bits 1 and 2 clear the day and night background.
    const Bytes wood = labelBlock({{4, "Wood"}, {1, "For\xEAt"}});  // code page 1252
    const Labels labels = {{4, "Wood"}, {1, "Forêt"}};
    struct Case {
        const char* what;
        Bytes record;
        bool read;
        std::vector<uint32_t> dayColours;
        Labels labels;
    } cases[] = {
        {"solid", polygonWith(0x16, 1, 0, wood), true, colours({0}), labels},
        {"solid by day and by night", polygonWith(0x17, 2, 0, wood), true, colours({0}), labels},
        {"pattern in two colours", polygonWith(0x18, 2, 128, wood), true, colours({0, 1}), labels},
        {"pattern in two colours by day, two by night", polygonWith(0x19, 4, 128, wood), true, colours({0, 1}),
         labels},
        {"pattern, clear background by day", polygonWith(0x1B, 3, 128, wood), true, colours({0}), labels},
        {"pattern, clear background by night", polygonWith(0x1D, 3, 128, wood), true, colours({0, 1}), labels},
        {"pattern, clear background", polygonWith(0x1E, 1, 128, wood), true, colours({0}), labels},
        {"pattern, clear backgrounds by day and by night", polygonWith(0x1F, 2, 128, wood), true, colours({0}),
         labels},
        {"font flag too", polygonWith(0x36, 1, 0, join({wood, {0x08, 1, 2, 3}})), true, colours({0}), labels},
        {"no labels flag", polygonWith(0x06, 1, 0, wood), true, colours({0}), {}},
        {"type 0", polygonWith(0x10, 2, 0, wood), false, {}, {}},
        {"type 5", polygonWith(0x15, 2, 0, wood), false, {}, {}},
        {"type 0x0a", polygonWith(0x1A, 1, 128, wood), false, {}, {}},
        {"type 0x0c", polygonWith(0x1C, 2, 128, wood), false, {}, {}},
        {"solid colours one byte short", polygonWith(0x07, 1, 2, {}), false, {}, {}},
        {"pattern one byte short", polygonWith(0x08, 2, 127, {}), false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Styles styles = loadPolygon(c.record);
        EXPECT_EQ(styles.polygonTypes.count(1), c.read ? 1u : 0u);
        if (c.read) {
            EXPECT_EQ(styles.polygonTypes[1].dayColours, c.dayColours);
            EXPECT_EQ(labelsOf(styles.polygonTypes[1]), c.labels);
        }
        ASSERT_EQ(styles.polygonTypes.count(2), 1u);
    }
}

TEST(TypTypes, PointRecords)
{
    // Labels follow the day image and the night image the flags announce;
    // each record is followed by a plain icon under another code. A point
    // has no day colours.
    const Bytes inn = labelBlock({{4, "Inn"}, {1, "Auberge"}});
    const Labels labels = {{4, "Inn"}, {1, "Auberge"}};
    const Bytes dayImage = {4, 4, 1, 0x00, 0x10, 0x20, 0x30, 0, 0, 0, 0};   // 4x4, one colour, 1 bpp
    const Bytes nightImage = {1, 0x00, 0x40, 0x50, 0x60, 0, 0, 0, 0};      // one colour, 1 bpp
    const Bytes alphaImage = {4, 4, 2, 0x20, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0};  // 2 x 7 nibbles, 2 bpp
    const Bytes trueColour = {2, 2, 0, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    Bytes table = {16, 16};
    const Bytes image = table256();
    table.insert(table.end(), image.begin(), image.end());
    struct Case {
        const char* what;
        Bytes record;
        bool read;
        Labels labels;
    } cases[] = {
        {"day image", join({{0x05}, dayImage, inn}), true, labels},
        {"day and night images, font colours", join({{0x0F}, dayImage, nightImage, inn, {0x18, 1, 2, 3, 4, 5, 6}}),
         true, labels},
        {"colours with alpha", join({{0x05}, alphaImage, inn}), true, labels},
        {"true colour", join({{0x05}, trueColour, inn}), true, labels},
        {"table of 256 colours", join({{0x05}, table, inn}), true, labels},
        {"night image in true colour", join({{0x07}, dayImage, {0, 0x00}, Bytes(48, 7), inn}), true, labels},
        {"night image in true colour, a byte to spare", join({{0x07}, dayImage, {0, 0x00}, Bytes(48, 7), inn, {0}}),
         true, labels},
        {"night image a table of 256 colours", join({{0x07, 16, 16, 1, 0x00, 1, 2, 3}, Bytes(32, 0), image, inn}),
         true, labels},
        {"a size the plain icons do not load", join({{0x05, 50, 3, 1, 0x00, 1, 2, 3}, Bytes(21, 0), inn}), true,
         labels},
        {"no labels flag", join({{0x01}, dayImage, inn}), true, {}},
        {"unknown day mode", join({{0x05}, {4, 4, 1, 0x30, 1, 2, 3, 0, 0, 0, 0}, inn}), false, {}},
        {"unknown night mode", join({{0x07}, dayImage, {1, 0x30, 1, 2, 3, 0, 0, 0, 0}, inn}), false, {}},
        {"day image one byte short", join({{0x01}, {4, 4, 1, 0x00, 1, 2, 3, 0, 0, 0}}), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TypContent content;
        content.points = {{0x05E6, 0}, {0x05E7, uint32_t(c.record.size())}};
        content.pointData = join({c.record, solidIcon()});
        for (IconKinds kinds : {IconKinds::plain, IconKinds::all}) {
            Styles styles = load(buildTyp(content), {}, UINT64_MAX, kinds);
            EXPECT_EQ(styles.pointTypes.count(0x2F06), c.read ? 1u : 0u);
            if (c.read) {
                EXPECT_EQ(labelsOf(styles.pointTypes[0x2F06]), c.labels);
                EXPECT_TRUE(styles.pointTypes[0x2F06].dayColours.empty());
            }
            ASSERT_EQ(styles.pointTypes.count(0x2F07), 1u);
        }
    }
}

TEST(TypTypes, PointsWithoutABitmapKeepTheirLabels)
{
    // A point of 0 pixels wide or high has no icon, only labels: after its
    // size, or after an empty image's count, mode and colours. Each record
    // is read followed by another (which bounds it) and as the last of the
    // data (which its length bounds).
    const Bytes hamlet = labelBlock({{1, "Hameau"}, {4, "Hamlet"}});
    const Labels labels = {{1, "Hameau"}, {4, "Hamlet"}};
    struct Case {
        const char* what;
        Bytes record;
        Labels labels;
    } cases[] = {
        {"labels flag, 0x0, labels at once", join({{0x04, 0, 0}, hamlet}), labels},
        {"day-image flag, 0x0, labels at once", join({{0x05, 0, 0}, hamlet}), labels},
        {"labels and font", join({{0x0C, 0, 0}, hamlet, {0x02}}), labels},
        {"label of language 0x00", join({{0x04, 0, 0}, labelBlock({{0, "Hameau"}})}), {{0, "Hameau"}}},
        {"label of language 0x10", join({{0x04, 0, 0}, labelBlock({{0x10, "Hameau"}})}), {{0x10, "Hameau"}}},
        {"empty true-colour image", join({{0x05, 0, 0, 0, 0x00}, hamlet}), labels},
        {"empty image of one colour", join({{0x05, 0, 0, 1, 0x00, 1, 2, 3}, hamlet}), labels},
        {"0 wide, 16 high", join({{0x04, 0, 16}, hamlet}), labels},
        {"no labels flag", join({{0x01, 0, 0}, hamlet}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool last : {false, true}) {
            SCOPED_TRACE(last ? "last record" : "followed by another");
            TypContent content;
            content.points = {{0x05E6, last ? uint32_t(solidIcon().size()) : 0},
                              {0x05E7, last ? 0 : uint32_t(c.record.size())}};
            content.pointData = last ? join({solidIcon(), c.record}) : join({c.record, solidIcon()});
            for (IconKinds kinds : {IconKinds::plain, IconKinds::all}) {
                Styles styles = load(buildTyp(content), {}, UINT64_MAX, kinds);
                ASSERT_EQ(styles.pointTypes.count(0x2F06), 1u);
                EXPECT_EQ(labelsOf(styles.pointTypes[0x2F06]), c.labels);
                EXPECT_EQ(styles.icons.count(0x2F06), 0u);
                EXPECT_EQ(styles.pointTypes.count(0x2F07), 1u);
                EXPECT_EQ(styles.icons.count(0x2F07), 1u);
            }
        }
    }
}

TEST(TypTypes, CodesAsTheMapsFeaturesCarryThem)
{
    // Points as the icons; lines and polygons: classic ones the bare type
    // (subtype bits and bits 14 and 15 dropped), extended ones 0x10000 +
    // type * 256 + subtype. A later entry replaces an earlier one of the
    // same code; what an earlier load put under other codes stays.
    const Bytes first = labelledPolygon(labelBlock({{4, "First"}}));
    const Bytes second = labelledPolygon(labelBlock({{4, "Second"}}));
    TypContent content;
    content.points = {{0x22C2, 0}, {0x05E6, 0}};
    content.pointData = join({{0x05}, {4, 4, 1, 0x00, 0x10, 0x20, 0x30, 0, 0, 0, 0}, labelBlock({{4, "Point"}})});
    content.lines = {{0x21C1, 0}, {0xC0E6, 0}};
    content.lineData = lineWith(6, 0, 0x01, 1, 1, labelBlock({{4, "Line"}}));
    const Bytes typ = withPolygons(content, {{0x01A0, 0}, {0x21E4, 0}, {0xC1B5, uint32_t(first.size())}},
                                   join({first, second}));
    Styles before;
    before.polygonTypes[0x3C].labels = {TypLabel{4, "Lake"}};
    Styles styles = load(typ, before);

    std::map<int, Labels> points, lines, polygons;
    for (const auto& [code, description] : styles.pointTypes) points[code] = labelsOf(description);
    for (const auto& [code, description] : styles.lineTypes) lines[code] = labelsOf(description);
    for (const auto& [code, description] : styles.polygonTypes) polygons[code] = labelsOf(description);
    EXPECT_EQ(points, (std::map<int, Labels>{{0x11602, {{4, "Point"}}}, {0x2F06, {{4, "Point"}}}}));
    EXPECT_EQ(lines, (std::map<int, Labels>{{0x10E01, {{4, "Line"}}}, {0x07, {{4, "Line"}}}}));
    EXPECT_EQ(polygons,
              (std::map<int, Labels>{{0x0D, {{4, "Second"}}}, {0x10F04, {{4, "First"}}}, {0x3C, {{4, "Lake"}}}}));
}

TEST(TypTypes, BadPolygonDescriptorSkipsOnlyItsSection)
{
    const Bytes typ = withPolygons(iconAndLine(), {{0x01A0, 0}}, labelledPolygon(labelBlock({{4, "Quarry"}})));
    const uint32_t size = uint32_t(typ.size());
    struct Patch {
        const char* what;
        size_t field;
        bool wide;
        uint32_t value;
    } patches[] = {
        {"entry size 2", polygonIndexField + 4, false, 2},
        {"entry size 9", polygonIndexField + 4, false, 9},
        {"index length below entry size", polygonIndexField + 6, true, 3},
        {"index length wraps", polygonIndexField + 6, true, 0xFFFFFFFC},
        {"index offset wraps", polygonIndexField, true, 0xFFFFFFFF},
        {"data at the end", polygonDataField, true, size},
    };
    ASSERT_EQ(load(typ).polygonTypes.count(0x0D), 1u);
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.what);
        Bytes broken = typ;
        if (p.wide)
            put32(broken, p.field, p.value);
        else
            put16(broken, p.field, p.value);
        Styles styles = load(broken);
        EXPECT_TRUE(styles.polygonTypes.empty());
        EXPECT_EQ(styles.icons.size(), 1u);
        EXPECT_EQ(styles.lines.size(), 1u);
        EXPECT_EQ(styles.pointTypes.size(), 1u);
    }
}

// ---- The TYP of types.img ---------------------------------------------------------

// The styles of the TYP subfile of a test map.
Styles mapStyles(const std::string& map)
{
    MapSet mapSet;
    mapSet.open(testMap(map));
    mapSet.parse();
    for (const auto& [name, types] : mapSet.parts) {
        auto typ = types.find("TYP");
        if (typ == types.end()) continue;
        Styles styles;
        styles.load(typ->second);
        return styles;
    }
    throw std::runtime_error(map + " has no TYP subfile");
}

struct Described {
    Labels labels;
    std::vector<uint32_t> dayColours;

    bool operator==(const Described& other) const
    {
        return labels == other.labels && dayColours == other.dayColours;
    }
};

void PrintTo(const Described& described, std::ostream* out)
{
    for (const auto& [language, text] : described.labels) *out << "[" << language << " " << text << "] ";
    for (uint32_t colour : described.dayColours) *out << std::hex << colour << std::dec << " ";
}

std::map<int, Described> described(const std::unordered_map<int, TypeDescription>& types)
{
    std::map<int, Described> all;
    for (const auto& [code, description] : types) all[code] = {labelsOf(description), description.dayColours};
    return all;
}

TEST(TypTypes, EveryTypeOfTheTypesMap)
{
    // typ/types.txt as mkgmap compiled it in code page 1252: labels in
    // English (0x04) and French (0x01), day colours by colour type.
    const Styles styles = mapStyles("types.img");
    EXPECT_EQ(described(styles.pointTypes), (std::map<int, Described>{
                                                 {0x2C0B, {{{4, "Church"}, {1, "Église"}}, {}}},
                                                 {0x6501, {{{4, "Inn"}, {1, "Auberge"}}, {}}},
                                                 {0x2F06, {{{0, "Cash"}}, {}}},
                                                 {0x11602, {{{4, "Guidepost"}, {1, "Poteau indicateur"}}, {}}},
                                             }));
    EXPECT_EQ(described(styles.lineTypes),
              (std::map<int, Described>{
                  {0x06, {{{4, "Street"}, {1, "Rue"}}, {0x808080FF}}},
                  {0x10E01, {{{4, "Blue trail"}, {1, "Sentier balisé bleu"}}, {0x0000FFFF}}},
                  {0x10E02, {{{4, "Yellow trail"}, {1, "Sentier balisé jaune"}}, {0xFFCC00FF, 0x604000FF}}},
                  {0x18, {{{4, "Stream"}, {1, "Ruisseau"}}, {0x0080FFFF, 0xC0E0FFFF}}},
              }));
    EXPECT_EQ(described(styles.polygonTypes),
              (std::map<int, Described>{
                  {0x50, {{{4, "Forest"}, {1, "Forêt fermée"}}, {0x008000FF, 0x80C080FF}}},
                  {0x10F04, {{{4, "Nature reserve"}, {1, "Réserve naturelle"}}, {0xC0FFC0FF}}},
                  {0x0D, {{{4, "Quarry"}, {1, "Carrière"}}, {0xC0A080FF}}},
                  {0x1A, {{{4, "Cemetery"}, {1, "Cimetière"}}, {0x404040FF}}},
                  {0x3C, {{{4, "Lake"}}, {0x4080FFFF, 0x80C0FFFF}}},
              }));
    // The line styles keep their first colour, as the conversion uses them.
    std::map<int, uint32_t> lines;
    for (const auto& [code, style] : styles.lines) lines[code] = style.colour;
    EXPECT_EQ(lines, (std::map<int, uint32_t>{
                         {0x06, 0x808080FF}, {0x10E01, 0x0000FFFF}, {0x10E02, 0xFFCC00FF}, {0x18, 0x0080FFFF}}));
    EXPECT_EQ(styles.iconsLoaded, 4);
}

} // namespace
