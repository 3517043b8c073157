#include <gtest/gtest.h>

#include "img/map.hpp"
#include "support/command.hpp"
#include "support/img_builder.hpp"

using namespace imgtest;

namespace {

const std::string replacement = "\xEF\xBF\xBD";

// A one-map image whose LBL subfile is built from `lbl`, parsed.
std::unique_ptr<MapSet> withLabels(const LblContent& lbl)
{
    MapContent content;
    content.lbl = lbl;
    ImgBuilder img;
    img.addMap("M", content);
    auto set = img.open();
    set->parse();
    return set;
}

LblContent labelsOf(const Bytes& data, uint16_t codepage = 0)
{
    LblContent lbl;
    lbl.labels = data;
    lbl.codepage = codepage;
    return lbl;
}

TEST(Labels, NoNameCases)
{
    const Bytes abc = textBytes(std::string("ABC\0DEF\0", 8));
    struct Case {
        const char* name;
        uint8_t encoding, shift;
        Bytes data;
        uint32_t offset;
        std::string text;
    } cases[] = {
        {"8-bit", 9, 0, abc, 1, "BC"},
        {"encoding 6", 6, 0, abc, 1, ""},
        {"encoding 10", 10, 0, abc, 1, ""},
        {"offset 0 with text there", 9, 0, abc, 0, ""},
        {"last byte", 9, 0, abc, 7, ""},
        {"one past the data", 9, 0, abc, 8, ""},
        {"far past the data", 9, 0, abc, 0x3FFFFF, ""},
        {"no label data", 9, 0, {}, 1, ""},
        {"shift 31", 9, 31, abc, 1, ""},
        {"shift 40", 9, 40, abc, 1, ""},
        {"shift 255", 9, 255, abc, 0xFFFFFFFF, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LblContent lbl = labelsOf(c.data);
        lbl.encoding = c.encoding;
        lbl.shift = c.shift;
        auto set = withLabels(lbl);
        EXPECT_EQ(set->maps.at(0).label(c.offset), c.text);
    }
}

TEST(Labels, ShiftMultipliesTheOffset)
{
    LblContent lbl = labelsOf(textBytes(std::string("\0abcdFIVE\0TEN\0", 14)));
    lbl.shift = 1;
    auto set = withLabels(lbl);
    const Map& map = set->maps.at(0);
    EXPECT_EQ(map.label(5), "TEN");
    EXPECT_EQ(map.labelCache.count(5), 1u);  // keyed before the shift
    EXPECT_EQ(map.labelCache.count(10), 0u);
    EXPECT_EQ(map.label(7), "");  // byte 14 is past the data
}

TEST(Labels, ControlBytesAndLength)
{
    const std::string a100(100, 'a');
    struct Case {
        std::string bytes, text;
    } cases[] = {
        {"A\x1E" "B", "A B"},
        {"\x1E" "A", "A"},
        {"A\x1E\x1F" "B", "A  B"},
        {"\x01\x1B\x1C" "A\x1D", "A "},
        {"A\x01\x0D\x1A" "B", "AB"},
        {" A  ", " A  "},
        {std::string(150, 'x'), std::string(101, 'x')},
        {std::string(101, 'x'), std::string(101, 'x')},
        {a100 + "\x1E" "bcd", a100 + " "},
        {a100 + "\x01\x01" "bcd", a100 + "b"},
        {std::string(179, '\x01') + "AB", "A"},  // one read covers 180 bytes
        {std::string(180, '\x01') + "AB", ""},
    };
    Bytes data = {0};
    std::vector<uint32_t> offsets;
    for (const Case& c : cases) offsets.push_back(addLabel(data, c.bytes));
    auto set = withLabels(labelsOf(data));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(set->maps.at(0).label(offsets[i]), cases[i].text);
    }
}

// A last label without its terminating zero ends with the label data, even
// when other LBL data follows.
TEST(Labels, ReadStopsAtTheEndOfTheLabelData)
{
    LblContent lbl = labelsOf(textBytes(std::string("\0AB", 3)));
    lbl.poiProps = textBytes("ZZZZ");
    auto set = withLabels(lbl);
    EXPECT_EQ(set->maps.at(0).label(1), "AB");
}

TEST(Labels, CodePagesGiveUtf8)
{
    struct Case {
        uint16_t codepage;
        std::string bytes, text;
    } cases[] = {
        {1251, "\xC0", "\xD0\x90"},
        {1251, "\xCC\xEE\xF1\xEA\xE2\xE0", "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"},
        {1252, "Caf\xE9", "Caf\xC3\xA9"},
        {1252, "\xE9 \x81", replacement + " " + replacement},  // 0x81 has no character: nothing converts
        {1258, "Ha N\xF4i", "Ha N\xC3\xB4i"},
        {0, "Caf\xE9", "Caf" + replacement},
        {65001, "Caf\xC3\xA9", "Caf\xC3\xA9"},
        {65001, "Caf\xE9", "Caf" + replacement},
        {437, "\xE9", "\xCE\x98"},
        {12345, "A\xE9", "A" + replacement},
        // The 101-byte cut may split a sequence; the stub is replaced.
        {65001, std::string(100, 'a') + "\xC3\xA9", std::string(100, 'a') + replacement},
        {1251, std::string(150, '\xC0'), [] {
             std::string s;
             for (int i = 0; i < 101; ++i) s += "\xD0\x90";
             return s;
         }()},
        {1251, "A\x1E\xC0", "A \xD0\x90"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.codepage) + " " + c.bytes);
        Bytes data = {0};
        uint32_t offset = addLabel(data, c.bytes);
        auto set = withLabels(labelsOf(data, c.codepage));
        const Map& map = set->maps.at(0);
        EXPECT_EQ(map.label(offset), c.text);
        EXPECT_EQ(map.labelCache.at(offset), c.text);
    }
}

TEST(Labels, CacheServesRepeatsAndEmptiesPast10000)
{
    Bytes data = {0};
    std::vector<uint32_t> offsets;
    for (int i = 0; i < 10002; ++i) offsets.push_back(addLabel(data, "L" + std::to_string(i)));
    auto set = withLabels(labelsOf(data));
    const Map& map = set->maps.at(0);

    EXPECT_EQ(map.label(offsets[0]), "L0");
    map.labelCache[offsets[0]] = "cached";
    EXPECT_EQ(map.label(offsets[0]), "cached");

    for (int i = 1; i < 10001; ++i) map.label(offsets[i]);
    EXPECT_EQ(map.labelCache.size(), 10001u);
    EXPECT_EQ(map.label(offsets[5]), "L5");  // a hit stores nothing
    EXPECT_EQ(map.labelCache.size(), 10001u);

    EXPECT_EQ(map.label(offsets[10001]), "L10001");
    EXPECT_EQ(map.labelCache.size(), 1u);
    EXPECT_EQ(map.labelCache.count(offsets[10001]), 1u);
    EXPECT_EQ(map.label(offsets[0]), "L0");
}

// POI properties records are 3 bytes: a 22-bit label offset.
TEST(Labels, PoiPropertiesRecords)
{
    LblContent lbl;
    uint32_t first = addLabel(lbl.labels, "First");
    uint32_t second = addLabel(lbl.labels, "Second");
    lbl.poiProps = {0xEE, 0, 0, 0, 0, 0, 0};
    put24(lbl.poiProps, 1, first | 0xC00000);  // bits 22 and 23 are not part of the offset
    put24(lbl.poiProps, 4, second);
    auto set = withLabels(lbl);
    const Map& map = set->maps.at(0);
    ASSERT_EQ(map.poiPropsLength, 7u);

    struct Case {
        uint32_t offset;
        std::string text;
    } cases[] = {
        {1, "First"},
        {4, "Second"},  // ends exactly at the end of the area
        {5, ""},
        {7, ""},
        {0xFFFFFFFD, ""},  // offset + 3 must not wrap into range
        {0xFFFFFFFF, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(map.poiLabel(c.offset), c.text);
    }
}

TEST(Labels, PoiWithoutPropertiesOrLbl)
{
    LblContent lbl;
    addLabel(lbl.labels, "Name");
    auto set = withLabels(lbl);
    EXPECT_EQ(set->maps.at(0).poiPropsLength, 0u);
    EXPECT_EQ(set->maps.at(0).poiLabel(0), "");

    Map bare;
    bare.poiPropsLength = 10;
    EXPECT_EQ(bare.poiLabel(0), "");
}

} // namespace

namespace {

TEST(Labels, ADamagedLabelAreaIsReadLabelByLabel)
{
    // The header claims far more label data than the subfile holds: the area
    // cannot be read at once, so labels are read one by one, and only those
    // whose read runs past the subfile fail.
    Bytes data = {0};
    uint32_t first = addLabel(data, "First");
    data.resize(400, 'x');
    uint32_t last = addLabel(data, "Last");
    auto set = withLabels(labelsOf(data));
    Map& map = set->maps[0];
    map.labelLength = 1 << 20;
    EXPECT_EQ(map.label(first), "First");
    EXPECT_EQ(errorOf([&] { map.label(last); }), "Invalid Garmin section read");

    // The same labels from an intact area, read at once.
    auto intact = withLabels(labelsOf(data));
    EXPECT_EQ(intact->maps[0].label(first), "First");
    EXPECT_EQ(intact->maps[0].label(last), "Last");
    EXPECT_FALSE(intact->maps[0].labelArea.empty());
}

} // namespace
