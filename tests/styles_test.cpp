#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "img/file.hpp"
#include "img/styles.hpp"
#include "support/command.hpp"
#include "support/img_builder.hpp"

namespace {

using imgtest::buildTyp;
using imgtest::Bytes;
using imgtest::compactHeaderSize;
using imgtest::lineDataField;
using imgtest::lineIndexField;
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

} // namespace
