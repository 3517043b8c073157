// POI properties records made by hand: every field form, and records,
// indexes and offsets that do not fit.
#include <gtest/gtest.h>

#include <functional>

#include "img/map.hpp"
#include "img/poi_properties.hpp"
#include "support/img_builder.hpp"

using namespace imgtest;

namespace {

// Joins the five fields in a fixed order, so a missing value shows as nothing between its bars:
// "||City 1||" is a city and nothing else. One comparison thus checks the field that was read and
// also that no other field got a value.
std::string text(const PoiDetails& d)
{
    return d.houseNumber + "|" + d.street + "|" + d.city + "|" + d.postcode + "|" + d.phone;
}

// Labels every case can refer to, at fixed offsets of a label area with
// shift 0. "Far" lies beyond 0xFFFF, so that the byte order of a
// house-number or phone label shows.
struct Labels {
    // The area begins with one zero byte, which keeps offset 0 from being the start of a named
    // label; `plain` and `local` refer to label 0.
    Bytes data = {0};
    uint32_t street, sevenA, far;
    std::vector<uint32_t> cities, postcodes;

    Labels()
    {
        street = addLabel(data, "Main Street");
        sevenA = addLabel(data, "7A");
        for (int i = 1; i <= 256; ++i) cities.push_back(addLabel(data, "City " + std::to_string(i)));
        for (int i = 1; i <= 256; ++i) postcodes.push_back(addLabel(data, "PC " + std::to_string(i)));
        // The zeros put the next label at 0x10005, whose three bytes all differ. hi3 writes it as
        // 01 05 00; read low byte first, that would be 0x000501, and the case with the phone "Far"
        // would fail.
        data.resize(0x10005);
        far = addLabel(data, "Far");
    }
};

const Labels& labels()
{
    // Built on the first call and then shared, so the offsets written into the cases and the label
    // area that decode puts in the image come from the same object.
    static const Labels l;
    return l;
}

// Low byte first, as the street fields and the city and postcode records have it. hi3 moves only
// the high byte to the front and leaves the other two low byte first: 0x10005 is 05 00 01 here and
// 01 05 00 there.
Bytes lo3(uint32_t label) { return {uint8_t(label), uint8_t(label >> 8), uint8_t(label >> 16)}; }
// A house number or phone as a label: the high byte first.
Bytes hi3(uint32_t label) { return {uint8_t(label >> 16), uint8_t(label), uint8_t(label >> 8)}; }

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A record's label field: label 0 (the POI's name is not looked at), with
// bit 23 when a byte of local flags follows.
const Bytes plain = {0, 0, 0};
// The bits of the flags byte that follows count only the fields present in the mask, from the
// lowest up. With mask 0x1F, 0x84 (bit 2) picks the city; with mask 0x16, which has street, city
// and phone, the same byte picks the phone.
const Bytes local = {0, 0, 0x80};

struct Case {
    const char* name;
    uint8_t mask;
    Bytes area;  // the POI properties area; the record starts at `offset`
    std::string expected;
    // The table sizes decide the width of an index in the record: one byte up to 255 records, two
    // bytes, low byte first, from 256. The cases fill these members by position, so one that sets
    // `offset` or `patch` has to repeat 4, 2 before it.
    int cities = 4, postcodes = 2;
    uint32_t offset = 0;
    // Runs on the finished LBL bytes, so a case can make the header claim a position or size that
    // does not agree with the data behind it.
    std::function<void(Bytes& lbl)> patch = nullptr;
};

PoiDetails decode(const Case& c)
{
    const Labels& l = labels();
    LblContent lbl;
    lbl.labels = l.data;
    lbl.poiProps = c.area;
    lbl.poiFieldMask = c.mask;
    for (int i = 1; i <= c.cities; ++i) {
        // City 3 is named by a point, city 4 carries a region index.
        uint16_t info = i == 3 ? 0x8001 : i == 4 ? 0x0002 : 0x4001;
        // Five bytes a record: three of label, two of info. A record size patched down to 2
        // therefore no longer covers the label.
        lbl.cities = lbl.cities + lo3(l.cities[size_t(i - 1)]) + Bytes{uint8_t(info), uint8_t(info >> 8)};
    }
    for (int i = 1; i <= c.postcodes; ++i) lbl.postcodes = lbl.postcodes + lo3(l.postcodes[size_t(i - 1)]);
    Bytes bytes = buildLbl(lbl);
    if (c.patch) c.patch(bytes);

    MapContent content;
    ImgBuilder img;
    img.add("M", "TRE", buildTre(content.tre));
    img.add("M", "RGN", buildRgn(content.rgn));
    img.add("M", "LBL", bytes);
    // The map handed to poiDetails is an element of this set, so the set has to live until the
    // call returns.
    auto set = img.open();
    set->parse();
    return poiDetails(set->maps.at(0), c.offset);
}

TEST(PoiProperties, FieldFormsAndWhatDoesNotFit)
{
    const Labels& l = labels();
    // The bytes of a number have the top bit set on the first and the last one; a first byte
    // without it starts a label. The low seven bits hold two base-11 symbols, 10 being a dash:
    // 0x8D is 13 = 1*11+2, "12", and 0xF8 is 120 = 10*11+10, two dashes, which are dropped at the
    // end of a number.
    const Case cases[] = {
        {"every field, numbers", 0x1F,
         plain + Bytes{0x8D, 0xF8} + lo3(l.street) + Bytes{2, 1} + Bytes{0x88, 0x60, 0x0D, 0x25, 0xBD},
         "12|Main Street|City 2|PC 1|0888123456"},
        {"local flags: the city", 0x1F, local + Bytes{0x84, 1}, "||City 1||"},
        {"local flags: the phone", 0x1F, local + Bytes{0x90, 0x8C, 0xA0}, "||||112"},
        {"local flags: nothing", 0x1F, local + Bytes{0x80, 0x8D, 0xF8}, "||||"},
        {"mask without local flags: nothing", 0x00, plain + Bytes{0x8D, 0xF8}, "||||"},
        {"labels, high byte first", 0x1F, local + Bytes{0x91} + hi3(l.sevenA) + hi3(l.far), "7A||||Far"},
        {"local flags count the fields of the mask", 0x16, local + Bytes{0x84, 0xBC, 0xCC}, "||||556"},
        {"local flags of a mask 0x16: street and city", 0x16, local + Bytes{0x83} + lo3(l.street) + Bytes{1},
         "|Main Street|City 1||"},
        {"mask 0x16, no local flags", 0x16, plain + lo3(l.street) + Bytes{2, 0xBC, 0xC1},
         "|Main Street|City 2||555"},
        {"fields after the phone", 0x3F, local + Bytes{0xB0, 0x8D, 0xF8, 0x12, 0x34}, "||||12"},
        {"dashes inside, padding at the end", 0x1F, local + Bytes{0x91, 0x95, 0xAB, 0xF8, 0x95}, "1-3||||--1"},
        {"one digit, padded", 0x1F, local + Bytes{0x91, 0xC1, 0xF8, 0x8A, 0xF8}, "5||||0"},
        {"a symbol above 120 spoils only its field", 0x1F, local + Bytes{0x91, 0xFF, 0xF8, 0x8D, 0xF8}, "||||12"},
        {"all padding is no value", 0x1F, local + Bytes{0x91, 0xF8, 0xF8, 0x8D, 0xF8}, "||||12"},
        {"area ends in the label field", 0x1F, {0, 0}, "||||"},
        {"area ends before the local flags", 0x1F, local, "||||"},
        {"street cut short keeps the house number", 0x1F, local + Bytes{0x83, 0x8D, 0xF8, 5, 0}, "12||||"},
        {"number without an end byte in the area", 0x1F, local + Bytes{0x92, 0x8D, 0x0D, 0x0D}, "||||"},
        {"number ending with the area", 0x1F, local + Bytes{0x90, 0x8D, 0xF8}, "||||12"},
        {"label cut short", 0x1F, local + Bytes{0x90, 0x00, 0x05}, "||||"},
        {"street past the label area, phone after it", 0x1F, local + Bytes{0x92, 0xFF, 0xFF, 0x3F, 0x8D, 0xF8},
         "||||12"},
        {"index 0 and past the end, phone after them", 0x1F, local + Bytes{0x9C, 0, 3, 0x8D, 0xF8}, "||||12"},
        {"city past the table", 0x1F, local + Bytes{0x84, 5}, "||||"},
        {"city named by a point", 0x1F, local + Bytes{0x84, 3}, "||||"},
        {"city with a region", 0x1F, local + Bytes{0x84, 4}, "||City 4||"},
        {"255 records: 1-byte indexes", 0x1F, local + Bytes{0x8C, 255, 255, 0x8D, 0xF8}, "||City 255|PC 255|",
         255, 255},
        {"256 records: 2-byte indexes", 0x1F, local + Bytes{0x9C, 0, 1, 0xFF, 0, 0x8D, 0xF8},
         "||City 256|PC 255|12", 256, 256},
        {"2-byte index past the table", 0x1F, local + Bytes{0x84, 1, 1}, "||||", 256},
        {"second record", 0x1F, local + Bytes{0x84, 1} + local + Bytes{0x84, 2}, "||City 2||", 4, 2, 5},
        {"offset at the end of the area", 0x1F, local + Bytes{0x84, 1}, "||||", 4, 2, 5},
        {"offset far past the area", 0x1F, local + Bytes{0x84, 1}, "||||", 4, 2, 0xFFFFFFFF},
        {"city table beyond the subfile", 0x1F, local + Bytes{0x8C, 1, 1}, "|||PC 1|", 4, 2, 0,
         [](Bytes& lbl) { put32(lbl, 0x3B, 0xFFFFFF00); }},
        // 1 MiB of 3-byte records: 2-byte indexes.
        {"postcode table running past the subfile", 0x1F, local + Bytes{0x8C, 1, 2, 0}, "||City 1|PC 2|", 4, 2, 0,
         [](Bytes& lbl) { put32(lbl, 0x76, 0x100000); }},
        {"city records too short for a label", 0x1F, local + Bytes{0x84, 1}, "||||", 4, 2, 0,
         [](Bytes& lbl) { put16(lbl, 0x43, 2); }},
        {"properties area beyond the subfile", 0x1F, local + Bytes{0x84, 1}, "||||", 4, 2, 0,
         [](Bytes& lbl) { put32(lbl, 0x57, 0xFFFFFFF0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(decode(c)), c.expected);
    }
}

// Calls poiNumber without a record around it. In "12-34", 0x71 is 113 = 10*11+3, "-3", and 0xB6 is
// 54 = 4*11+10, "4-", whose dash is trimmed as padding. Leading zeros stay, as in "0012".
TEST(PoiProperties, NumberSymbols)
{
    struct Case {
        Bytes bytes;
        std::string text;
    } cases[] = {
        {{0x8D, 0xF8}, "12"},
        {{0x8C, 0xA0}, "112"},
        {{0x88, 0x60, 0x0D, 0x25, 0xBD}, "0888123456"},
        {{0x80, 0x8D}, "0012"},
        {{0x8D, 0x71, 0xB6}, "12-34"},
        {{0xF8, 0xF8}, ""},
        {{0x78}, ""},
        {{0xF9}, ""},  // 121: no pair of symbols
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(poiNumber(c.bytes.data(), c.bytes.size()), c.text);
    }
}

} // namespace

// The city table read whole: a record names its city by a label or, with
// bit 15 of its last word, by an indexed point (its index, then the
// subdivision's number), as the 2019 city map of tests/data/realmaps does
// for all its cities (see SOURCES.md there).
TEST(PoiProperties, CityRecordsByLabelOrByPoint)
{
    const Labels& l = labels();
    LblContent lbl;
    lbl.labels = l.data;
    lbl.cities = lo3(l.cities[0]) + Bytes{0x01, 0x00} + Bytes{0x03, 0x10, 0x00, 0x01, 0xC0} + lo3(l.cities[1]) +
                 Bytes{0x01, 0x40} + Bytes{0x01};  // and a stray byte, no record
    MapContent content;
    content.lbl = lbl;
    ImgBuilder img;
    img.addMap("M", content);
    auto set = img.open();
    set->parse();
    const std::vector<CityRecord> cities = cityRecords(set->maps.at(0));
    ASSERT_EQ(cities.size(), 3u);
    EXPECT_EQ(cities[0].name, "City 1");
    EXPECT_EQ(cities[0].subdivision, 0u);
    EXPECT_EQ(cities[1].name, "");
    EXPECT_EQ(cities[1].subdivision, 0x10u);
    EXPECT_EQ(cities[1].point, 3u);
    EXPECT_EQ(cities[2].name, "City 2");
}
