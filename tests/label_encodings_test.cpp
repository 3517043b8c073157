// Labels in every LBL encoding: hand-made 6-bit and multi-byte label data,
// and maps that mkgmap compiled with 6-bit and with Unicode labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>

#include "img/map.hpp"
#include "support/command.hpp"
#include "support/img_builder.hpp"
#include "support/osm_reader.hpp"
#include "vector/curation/csv.hpp"

using namespace imgtest;

namespace {

// 6-bit codes packed four to three bytes, most significant bit first; the
// bits of a last partial byte stay clear.
Bytes packCodes(const std::vector<uint8_t>& codes)
{
    Bytes out((codes.size() * 6 + 7) / 8, 0);
    for (size_t i = 0; i < codes.size(); ++i)
        for (size_t bit = 0; bit < 6; ++bit)
            if (codes[i] >> (5 - bit) & 1) out[(i * 6 + bit) / 8] |= uint8_t(0x80 >> ((i * 6 + bit) % 8));
    return out;
}

std::vector<uint8_t> repeated(size_t count, uint8_t code) { return std::vector<uint8_t>(count, code); }

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A one-map image with this LBL content, parsed with or without every
// encoding switched on.
std::unique_ptr<MapSet> mapWith(const LblContent& lbl, bool allEncodings = true)
{
    MapContent content;
    content.lbl = lbl;
    ImgBuilder img;
    img.addMap("M", content);
    auto set = img.open();
    set->allEncodings = allEncodings;
    set->parse();
    return set;
}

TEST(SixBitLabels, Codes)
{
    constexpr uint8_t end = 0x3F, symbol = 0x1C, lower = 0x1B;
    struct Case {
        const char* name;
        std::vector<uint8_t> codes;
        std::string text;
    } cases[] = {
        {"letters", {0x01, 0x02, 0x1A, end}, "ABZ"},
        {"digits", {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, end}, "0123456789"},
        {"space, also leading", {0x00, 0x01, 0x00, 0x00, 0x02, 0x00, end}, " A  B "},
        {"symbols 0x00 to 0x0F",
         {symbol, 0x00, symbol, 0x01, symbol, 0x02, symbol, 0x03, symbol, 0x04, symbol, 0x05, symbol, 0x06, symbol,
          0x07, symbol, 0x08, symbol, 0x09, symbol, 0x0A, symbol, 0x0B, symbol, 0x0C, symbol, 0x0D, symbol, 0x0E,
          symbol, 0x0F, end},
         "@!\"#$%&'()*+,-./"},
        {"symbols 0x1A to 0x1F",
         {symbol, 0x1A, symbol, 0x1B, symbol, 0x1C, symbol, 0x1D, symbol, 0x1E, symbol, 0x1F, end},
         ":;<=>?"},
        {"symbols 0x2B to 0x2F", {symbol, 0x2B, symbol, 0x2C, symbol, 0x2D, symbol, 0x2E, symbol, 0x2F, end},
         "[\\]^_"},
        {"symbol shift before a code without symbol",
         {0x01, symbol, 0x10, symbol, 0x19, symbol, 0x20, symbol, 0x2A, 0x02, end}, "AB"},
        {"symbol shift takes an end code", {0x01, symbol, 0x30, 0x02, end}, "AB"},
        {"symbol shift only for the next code", {symbol, 0x01, 0x01, end}, "!A"},
        {"lower case before letters", {lower, 0x01, 0x02, lower, 0x1A, end}, "aBz"},
        {"lower case before a digit", {lower, 0x20, 0x01, end}, "0A"},
        {"lower case before a space", {0x01, lower, 0x00, 0x02, end}, "A B"},
        {"lower case before a symbol shift", {lower, symbol, 0x00, end}, "@"},
        {"lower case before lower case", {lower, lower, 0x03, end}, "c"},
        {"lower case before an end code", {0x01, lower, 0x30, 0x02}, "A"},
        {"leading separators", {0x1D, 0x1E, 0x1F, 0x01, end}, "A"},
        {"inner separators", {0x01, 0x1D, 0x02, 0x1E, 0x03, 0x1F, 0x04, end}, "A B C D"},
        {"repeated separators", {0x01, 0x1D, 0x1F, 0x02, end}, "A  B"},
        {"trailing separator", {0x01, 0x1E, end}, "A "},
        {"road shield markers", {0x2A, 0x01, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x02, end}, "AB"},
        {"100-byte cap", repeated(150, 0x01) + std::vector<uint8_t>{end}, std::string(101, 'A')},
        {"cap reached by a separator", repeated(100, 0x01) + std::vector<uint8_t>{0x1E, 0x02, end},
         std::string(100, 'A') + " "},
        {"one read covers 180 bytes", repeated(238, 0x2A) + std::vector<uint8_t>{0x01, 0x02, end}, "AB"},
        {"nothing past 180 bytes", repeated(240, 0x2A) + std::vector<uint8_t>{0x01, 0x02, end}, ""},
    };
    LblContent lbl;
    lbl.encoding = 6;
    lbl.codepage = 1251;  // 6-bit text is ASCII whatever the code page says
    std::vector<uint32_t> offsets;
    for (const Case& c : cases) {
        offsets.push_back(uint32_t(lbl.labels.size()));
        Bytes packed = packCodes(c.codes);
        lbl.labels.insert(lbl.labels.end(), packed.begin(), packed.end());
    }
    auto set = mapWith(lbl);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(set->maps.at(0).label(offsets[i]), cases[i].text);
    }
}

// Every end code ends the text; a label without one ends with the label data.
TEST(SixBitLabels, Ends)
{
    for (uint8_t end = 0x30; end <= 0x3F; ++end) {
        SCOPED_TRACE(int(end));
        LblContent lbl;
        lbl.encoding = 6;
        lbl.labels = Bytes{0} + packCodes({0x01, end, 0x02, 0x3F});
        EXPECT_EQ(mapWith(lbl)->maps.at(0).label(1), "A");
    }
    struct Case {
        std::vector<uint8_t> codes;
        std::string text;
    } unterminated[] = {
        {{0x01, 0x02, 0x03, 0x04}, "ABCD"},  // exactly three bytes
        {{0x01, 0x02}, "AB"},                // two codes in two bytes, four bits unused
        {{0x01}, "A"},
    };
    for (const Case& c : unterminated) {
        SCOPED_TRACE(c.text);
        LblContent lbl;
        lbl.encoding = 6;
        lbl.labels = Bytes{0} + packCodes(c.codes);
        lbl.poiProps = textBytes("ZZZZ");  // other LBL data follows the labels
        EXPECT_EQ(mapWith(lbl)->maps.at(0).label(1), c.text);
    }
}

TEST(SixBitLabels, OffsetsAndShift)
{
    LblContent lbl;
    lbl.encoding = 6;
    lbl.shift = 1;
    lbl.labels = Bytes{0, 0} + packCodes({0x01, 0x02, 0x3F});  // "AB" at byte 2
    auto set = mapWith(lbl);
    const Map& map = set->maps.at(0);
    EXPECT_EQ(map.label(1), "AB");
    EXPECT_EQ(map.label(0), "");
    EXPECT_EQ(map.label(3), "");  // byte 6: past the label data
    EXPECT_EQ(map.label(0x3FFFFF), "");
}

TEST(LabelEncodings, SwitchedOnOnlyByTheFlag)
{
    const Bytes text = textBytes(std::string("\0ABC\0", 5));
    struct Case {
        uint8_t encoding;
        bool all;
        std::string label;
    } cases[] = {
        {9, false, "ABC"}, {9, true, "ABC"}, {10, false, ""}, {10, true, "ABC"},
        {6, false, ""},    {7, true, ""},    {11, true, ""},  {0, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.encoding) + (c.all ? " all" : ""));
        LblContent lbl;
        lbl.encoding = c.encoding;
        lbl.labels = text;
        EXPECT_EQ(mapWith(lbl, c.all)->maps.at(0).label(1), c.label);
    }
}

// Encoding 10 follows the 8-bit rules, code page conversion included.
// A road shield code that begins a label is kept in its text form when
// asked for (the road number follows it), in every encoding; any other
// stays dropped, as it always is without the request.
TEST(LabelEncodings, ShieldCodesKeptOnlyAtTheStart)
{
    constexpr uint8_t end = 0x3F;
    struct Case {
        const char* name;
        uint8_t encoding;
        Bytes bytes;
        std::string kept, dropped;
    } cases[] = {
        {"8-bit box", 9, textBytes("\x05" "B2"), "~[0x05]B2", "B2"},
        {"8-bit interstate", 9, textBytes("\x01" "5"), "~[0x01]5", "5"},
        {"8-bit code 7 is no shield", 9, textBytes("\x07" "B2"), "B2", "B2"},
        {"8-bit shield inside", 9, textBytes("Main \x04" "A1"), "Main A1", "Main A1"},
        {"Unicode", 10, textBytes("\x06" "D41"), "~[0x06]D41", "D41"},
        {"6-bit hbox", 6, packCodes({0x2D, 0x01, 0x21, end}), "~[0x04]A1", "A1"},
        {"6-bit oval", 6, packCodes({0x2F, 0x21, end}), "~[0x06]1", "1"},
        {"6-bit shield inside", 6, packCodes({0x01, 0x2A, 0x21, end}), "A1", "A1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LblContent lbl;
        lbl.encoding = c.encoding;
        lbl.labels = Bytes{0} + c.bytes + Bytes{0};
        auto set = mapWith(lbl);
        const Map& map = set->maps.at(0);
        EXPECT_EQ(map.label(1, true), c.kept);
        EXPECT_EQ(map.label(1), c.dropped);
        EXPECT_EQ(map.label(1, true), c.kept);  // each from its own cache entry
    }
}

TEST(LabelEncodings, MultiByteFollowsThe8BitRules)
{
    struct Case {
        uint16_t codepage;
        std::string bytes, text;
    } cases[] = {
        {65001, "\xCE\x9A\xCE\xB1\xCF\x86\xCE\xAD", "\xCE\x9A\xCE\xB1\xCF\x86\xCE\xAD"},
        {65001, "Caf\xE9", "Caf\xEF\xBF\xBD"},
        {65001, "\x1E" "A\x1F\x01" "B", "A B"},
        {65001, std::string(50, 'a') + std::string(60, '\xD0') , std::string(50, 'a') + [] {
             std::string s;
             for (int i = 0; i < 51; ++i) s += "\xEF\xBF\xBD";
             return s;
         }()},
        {1251, "\xC0", "\xD0\x90"},
        {932, "\x82\xA0", "\xE3\x81\x82"},  // a double-byte code page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.codepage) + " " + c.bytes);
        LblContent lbl;
        lbl.encoding = 10;
        lbl.codepage = c.codepage;
        uint32_t offset = addLabel(lbl.labels, c.bytes);
        EXPECT_EQ(mapWith(lbl)->maps.at(0).label(offset), c.text);
    }
}

// ---- Maps compiled by mkgmap ---------------------------------------------

std::string input(const std::string& name) { return std::string(VEXTREL_DATA) + "/osm/" + name; }

std::string upper(std::string text)
{
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Every name of the file, as "node NAME" or "way NAME", upper-cased on request.
std::multiset<std::string> names(const OsmData& osm, bool upperCase = false)
{
    std::multiset<std::string> out;
    auto add = [&](const char* kind, const std::string& name) {
        if (!name.empty()) out.insert(kind + (upperCase ? upper(name) : name));
    };
    for (const OsmNode& n : osm.nodes) add("node ", tagValue(n.tags, "name"));
    for (const OsmWay& w : osm.ways) add("way ", tagValue(w.tags, "name"));
    return out;
}

// The two maps in other encodings, with the input each was compiled from;
// 6-bit labels hold upper case only.
struct EncodedMap {
    const char* map;
    const char* input;
    bool upperCase;
};
const EncodedMap encodedMaps[] = {{"sixbit.img", "sixbit.osm", true}, {"unicode.img", "unicode.osm", false}};

// Standard error of a run without its last line, "Wrote " and the path.
std::vector<std::string> progressOf(const CommandResult& result)
{
    std::vector<std::string> lines = splitLines(result.err);
    if (!lines.empty()) lines.pop_back();
    return lines;
}

// The streets of both maps are routable roads named through NET; the other
// lines, the areas and the POIs (through POI properties) directly.
TEST(LabelEncodingsEndToEnd, EveryNameComesBack)
{
    for (const EncodedMap& c : encodedMaps) {
        SCOPED_TRACE(c.map);
        std::multiset<std::string> expected = names(parseOsm(readFile(input(c.input))), c.upperCase);
        ASSERT_EQ(expected.size(), 10u);

        Converted run = convert(c.map, {"--all-encodings"});
        ASSERT_EQ(run.result.status, 0) << run.result.err;
        EXPECT_EQ(names(run.osm), expected);
    }
}

// Without the flag these maps convert as they always did: not one name.
// With it, the names are all that changes.
TEST(LabelEncodingsEndToEnd, OnlyTheFlagAddsNames)
{
    const std::regex nameTag("<tag k=\"name\" v=\"[^\"]*\"/>");
    for (const EncodedMap& c : encodedMaps) {
        SCOPED_TRACE(c.map);
        Converted plain = convert(c.map);
        ASSERT_EQ(plain.result.status, 0) << plain.result.err;
        EXPECT_EQ(plain.text.find("k=\"name\""), std::string::npos);
        Converted all = convert(c.map, {"--all-encodings"});
        ASSERT_EQ(all.result.status, 0) << all.result.err;
        EXPECT_EQ(std::regex_replace(all.text, nameTag, ""), plain.text);
        EXPECT_EQ(progressOf(all.result), progressOf(plain.result));
    }
}

// POI addresses and phones are labels like names (or digits), so with both
// flags they come back in every encoding.
TEST(LabelEncodingsEndToEnd, DetailsInEveryEncoding)
{
    const char* const keys[] = {"addr:housenumber", "addr:street", "addr:city", "addr:postcode", "phone"};
    for (const EncodedMap& c : encodedMaps) {
        SCOPED_TRACE(c.map);
        std::multiset<std::string> expected, found;
        for (const OsmNode& n : parseOsm(readFile(input(c.input))).nodes)
            for (const char* key : keys)
                if (!tagValue(n.tags, key).empty())
                    expected.insert(key + ("=" + (c.upperCase ? upper(tagValue(n.tags, key)) : tagValue(n.tags, key))));
        ASSERT_EQ(expected.size(), 10u);

        Converted run = convert(c.map, {"--all-encodings", "--details"});
        ASSERT_EQ(run.result.status, 0) << run.result.err;
        for (const OsmNode& n : run.osm.nodes)
            for (const auto& [key, value] : n.tags)
                if (std::find(std::begin(keys), std::end(keys), key) != std::end(keys)) found.insert(key + "=" + value);
        EXPECT_EQ(found, expected);
    }
}

// A curator writes the upper-case names that the manifest and the catalog
// show; name fixes and override name filters find them.
TEST(LabelEncodingsEndToEnd, CuratedFilesMatchSixBitNames)
{
    TempDir dir;
    CommandResult first = runVextrel({"--input", testMap("sixbit.img"), "--inspect", "--all-encodings",
                                      "--poi-manifest", "manifest.csv", "--poi-types-out", "types.csv"},
                                     dir.path());
    ASSERT_EQ(first.status, 0) << first.err;
    std::vector<std::string> church;
    for (const std::string& line : splitLines(readFile(dir / "manifest.csv"))) {
        std::vector<std::string> fields = vector_export::csvParse(line);
        if (fields.size() == 6 && fields[5] == "CHURCH OF ST. MARY") church = fields;
    }
    ASSERT_EQ(church.size(), 6u) << readFile(dir / "manifest.csv");
    EXPECT_NE(readFile(dir / "types.csv").find("CHURCH OF ST. MARY"), std::string::npos);

    writeFile(dir / "fixes.csv", "mapset,code,lat,lon,name,replacement,note\n" + church[0] + "," + church[2] + "," +
                                     church[3] + "," + church[4] + ",CHURCH OF ST. MARY,St. Mary's Church,\n");
    writeFile(dir / "rules.csv", "code,name_contains,mode,tags,note\n"
                                 "0x2e05,A&B'S,append,brand=A&B,\n"
                                 "0x2b01,\\ONE],drop,,\n");
    CommandResult second = runVextrel({"--input", testMap("sixbit.img"), "--output", "out.osm", "--all-encodings",
                                       "--poi-name-fixes", "fixes.csv", "--poi-overrides", "rules.csv"},
                                      dir.path());
    ASSERT_EQ(second.status, 0) << second.err;
    OsmData osm = parseOsm(readFile(dir / "out.osm"));
    std::set<std::string> pois;
    for (const OsmNode& n : osm.nodes)
        if (!n.tags.empty()) pois.insert(tagValue(n.tags, "name") + "|" + tagValue(n.tags, "brand"));
    EXPECT_EQ(pois, (std::set<std::string>{"AT@HOME! \"NO\" #1 $5 %|", "A&B'S (C) *+,-./|A&B", "X:Y;<Z=>?|",
                                           "St. Mary's Church|", "STOP 0123456789|"}));
}

} // namespace
