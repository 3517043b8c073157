/*
 * Checks which tags a point's type code and label give, and how the tags of a code alone are
 * written as one string. Results of poiTags are compared whole, order included, with lists that
 * provenance and concat put together. The legend table is used twice: row by row for the exact
 * tags, then in a sweep over the whole code range to show that no other code has a legend. The
 * other tests cover codes decided by rules outside the table and the two codes whose label can
 * give an elevation.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "vector/tags/poi_tags.hpp"

using namespace vector_export;

namespace {

// The tags belong to the code, not to the legend word: 0x6600 and 0x6603 are both "triangulation",
// but only the second has a tag of its own, and four codes share "church". A row can therefore not
// be derived from another with the same legend.
struct LegendRow {
    int code;
    const char* legend;
    // Pairs of key=value joined by ";", the form semanticTags returns, so a test can append the
    // text as it is. Empty when the code has a legend but no further tag.
    const char* tagText;
};

// The verified legend, row for row.
const LegendRow legendRows[] = {
        {0x0200, "capital_city", "place=city;capital=yes"},
        {0x0800, "large_city", "place=city"},
        {0x0900, "town", "place=town"},
        {0x2C05, "school", "amenity=school"},
        {0x2C0B, "church", "amenity=place_of_worship"},
        {0x2D04, "casino", "amenity=casino"},
        {0x2D08, "ice_rink", "leisure=ice_rink"},
        {0x2E05, "pharmacy", "amenity=pharmacy"},
        {0x2E07, "clothes_shop", "shop=clothes"},
        {0x2F0A, "synagogue", "amenity=place_of_worship;religion=jewish"},
        {0x2F0C, "mosque", "amenity=place_of_worship;religion=muslim"},
        {0x2F0E, "car_wash", "amenity=car_wash"},
        {0x3004, "courthouse", "amenity=courthouse"},
        {0x3008, "fire_station", "amenity=fire_station"},
        {0x4700, "port", "industrial=port"},
        {0x6400, "quarry", "landuse=quarry"},
        {0x6401, "bridge", "man_made=bridge"},
        {0x6402, "building", "building=yes"},
        {0x6403, "graveyard_tombstone", ""},
        {0x6404, "church", "amenity=place_of_worship"},
        {0x6405, "hunting_lodge", ""},
        {0x6406, "barrier_gate", "barrier=gate"},
        {0x6407, "picnic_site", "tourism=picnic_site"},
        {0x6408, "mountain_rescue", "emergency=mountain_rescue"},
        {0x6409, "monument", "historic=monument"},
        {0x640A, "danger", ""},
        {0x640B, "chapel", "amenity=place_of_worship"},
        {0x640C, "mine_shaft", "man_made=mine_shaft"},
        {0x640D, "lift", ""},
        {0x640E, "bus_stop_station", "highway=bus_stop"},
        {0x640F, "graveyard_tombstone", ""},
        {0x6411, "tower", "man_made=tower"},
        {0x6412, "trailhead", "highway=trailhead"},
        {0x6413, "tunnel", ""},
        {0x6414, "drinking_water", "amenity=drinking_water"},
        {0x6415, "camp_site", "tourism=camp_site"},
        {0x6416, "ruins", "historic=ruins"},
        {0x6417, "well", "man_made=water_well"},
        {0x641A, "church", "amenity=place_of_worship"},
        {0x641B, "church", "amenity=place_of_worship"},
        {0x641C, "bus_stop_station", "highway=bus_stop"},
        {0x6500, "reservoir", ""},
        {0x6501, "restaurant", "amenity=restaurant"},
        {0x6502, "river_passage", ""},
        {0x6503, "crossroad", ""},
        {0x6505, "shop", "shop=yes"},
        {0x6506, "museum", "tourism=museum"},
        {0x650B, "winter_marking", ""},
        {0x650C, "dead_end", "noexit=yes"},
        {0x6511, "spring", "natural=spring"},
        {0x6600, "triangulation", ""},
        {0x6601, "natural_phenomenon", ""},
        {0x6602, "viewpoint", "tourism=viewpoint"},
        {0x6603, "triangulation", "man_made=survey_point"},
        {0x6608, "hotel", "tourism=hotel"},
        {0x6609, "hut", "tourism=alpine_hut"},
        {0x660A, "refuge", "amenity=shelter;shelter_type=basic_hut"},
        {0x660B, "mark", ""},
        {0x6610, "meadow", ""},
        {0x6613, "waterfall", "waterway=waterfall"},
        {0x6614, "rock", ""},
        {0x6615, "cave", "natural=cave_entrance"},
        {0x6617, "peak", "natural=peak"},
        {0x6618, "tree", "natural=tree"},
        {0x6619, "prehistoric_site", "historic=archaeological_site"},
        {0x661A, "antiquity_site", "historic=archaeological_site"},
        {0x661B, "medieval_site", "historic=archaeological_site"},
};

// The tags at the head of every expected poiTags result, in this order. An empty label gives no
// name tag at all, so whatever follows moves up one place. The type is written with code(), whose
// own format is pinned by the Code test with literal strings.
Tags provenance(int type, const std::string& label)
{
    Tags tags{{"garmin:type", code(type)}, {"garmin:feature", "poi"}};
    if (!label.empty()) tags.emplace_back("name", label);
    return tags;
}

// The comparison of tags looks at their order, so `tail` must be listed in the order in which
// poiTags adds them. An empty tail leaves the head alone, which is how "no category" is expected.
Tags concat(Tags head, const Tags& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

std::string eleOf(const Tags& tags)
{
    // Stays empty when there is no elevation tag, so the tables below can write "" for a label
    // that is refused. With several such tags the last one would count.
    std::string ele;
    for (const auto& [key, value] : tags)
        if (key == "ele") ele = value;
    return ele;
}

} // namespace

TEST(Code, LowerCaseHexWithoutLeadingZeros)
{
    // 12042 is 0x2F0A given in decimal: the digits come out in lower case, and the prefix is there
    // even for 0.
    EXPECT_EQ(code(12042), "0x2f0a");
    EXPECT_EQ(code(0), "0x0");
    EXPECT_EQ(code(6), "0x6");
    EXPECT_EQ(code(0x10E01), "0x10e01");
    EXPECT_EQ(code(0x1FFFF), "0x1ffff");
}

TEST(PoiTags, LegendTableIsExact)
{
    // The count is fixed by hand, so adding or removing a row means changing it here too.
    ASSERT_EQ(sizeof legendRows / sizeof legendRows[0], 67u);
    for (const auto& row : legendRows) {
        std::string text = row.tagText;
        // The separator is added only when tags follow: 0x6403 gives
        // "garmin:legend=graveyard_tombstone" with no ";" at the end, 0x0200 gives
        // "garmin:legend=capital_city;place=city;capital=yes".
        std::string expected = std::string("garmin:legend=") + row.legend + (text.empty() ? "" : ";" + text);
        EXPECT_EQ(semanticTags(row.code), expected) << "code " << code(row.code);
    }
}

TEST(PoiTags, LegendHoldsExactlyTheVerifiedCodes)
{
    std::set<int> listed;
    for (const auto& row : legendRows) listed.insert(row.code);
    // Every classic and extended code: only the listed classic codes carry a
    // legend; the same codes with the extended bit do not.
    for (int type = 0; type <= 0x1FFFF; ++type) {
        bool hasLegend = false;
        for (const auto& [key, value] : poiTags(type, "")) hasLegend |= key == "garmin:legend";
        ASSERT_EQ(hasLegend, listed.count(type) == 1) << "code " << code(type);
    }
}

TEST(PoiTags, LegendEntriesInOrder)
{
    EXPECT_EQ(poiTags(0x0200, "Sofia"),
              concat(provenance(0x0200, "Sofia"),
                     {{"garmin:legend", "capital_city"}, {"place", "city"}, {"capital", "yes"}}));
    // 0x0201 lies right after a legend code and gets nothing: the lookup is by the exact code,
    // with no fallback to a neighbour.
    EXPECT_EQ(poiTags(0x0201, "Sofia"), provenance(0x0201, "Sofia"));
    EXPECT_EQ(poiTags(0x660A, ""),
              concat(provenance(0x660A, ""),
                     {{"garmin:legend", "refuge"}, {"amenity", "shelter"}, {"shelter_type", "basic_hut"}}));
    EXPECT_EQ(poiTags(0x6503, "X"), concat(provenance(0x6503, "X"), {{"garmin:legend", "crossroad"}}));
    // Only 0x6616 reads an elevation from parentheses; the legend peak does not.
    EXPECT_EQ(poiTags(0x6617, "Vrah (2925)"),
              concat(provenance(0x6617, "Vrah (2925)"), {{"garmin:legend", "peak"}, {"natural", "peak"}}));
}

// Some rules hold for the classic code only (0x2800, 0x660C, 0x6616, 0x661E), others also with the
// extended bit (0x2B05, 0x2F05, 0x2D09). 0x2B05 has to win over the hotel rule, which holds on
// both sides of it, at 0x2B00 and 0x2B07. Codes next to a rule, such as 0x2F06 and 0x2D0A, get no
// category.
TEST(PoiTags, BuiltInRules)
{
    const struct {
        int code;
        Tags category;
    } cases[] = {
        {0x2800, {{"place", "locality"}}},
        {0x12800, {}},
        {0x660C, {{"natural", "saddle"}}},
        {0x1660C, {}},
        {0x6616, {{"natural", "peak"}}},
        {0x16616, {}},
        {0x661E, {{"amenity", "shelter"}}},
        {0x1661E, {}},
        {0x2B05, {{"tourism", "camp_site"}}},
        {0x12B05, {{"tourism", "camp_site"}}},
        {0x2B00, {{"tourism", "hotel"}}},
        {0x2B07, {{"tourism", "hotel"}}},
        {0x12B1F, {{"tourism", "hotel"}}},
        {0x2F05, {{"amenity", "post_office"}}},
        {0x12F05, {{"amenity", "post_office"}}},
        {0x2F06, {}},
        {0x2D09, {{"leisure", "swimming_pool"}}},
        {0x12D09, {{"leisure", "swimming_pool"}}},
        {0x2D0A, {}},
        {0x4400, {}},
        {0x0000, {}},
        // A legend code with the extended bit falls through to the rules.
        {0x10200, {}},
        {0x12C05, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(poiTags(c.code, "N"), concat(provenance(c.code, "N"), c.category)) << "code " << code(c.code);
}

TEST(PoiTags, TriangulationElevation)
{
    EXPECT_EQ(poiTags(0x6600, "1250"), concat(provenance(0x6600, "1250"),
                                              {{"ele", "1250"}, {"garmin:legend", "triangulation"}}));
    EXPECT_EQ(poiTags(0x6600, ""), concat(provenance(0x6600, ""), {{"garmin:legend", "triangulation"}}));

    // The whole label must be one decimal number from 0 to 8848. A leading blank, a sign and
    // leading zeros are accepted but do not reach the tag: "+0042" gives "42" and "-0" gives "0".
    // Anything after the digits, even a blank, refuses the label. The long numbers go past the
    // 32-bit and then the 64-bit range and must be refused, not wrapped into the valid one.
    const struct {
        const char* label;
        const char* ele;
    } cases[] = {
        {"+0042", "42"},
        {" 42", "42"},
        {"\t42", "42"},
        {"00042", "42"},
        {"0", "0"},
        {"-0", "0"},
        {"8848", "8848"},
        {"8849", ""},
        {"-1", ""},
        {"42 ", ""},
        {"1250 m", ""},
        {"12a", ""},
        {"0x10", ""},
        {"abc", ""},
        {"+", ""},
        {" ", ""},
        {"2147483647", ""},
        {"2147483648", ""},
        {"-2147483649", ""},
        {"99999999999999999999", ""},
        {"Vrah (2925)", ""},
    };
    for (const auto& c : cases) {
        // None of the labels here is empty, so the name is at index 2, after type and feature. An
        // accepted elevation goes between the name and the legend, which stays last.
        Tags tags = poiTags(0x6600, c.label);
        EXPECT_EQ(eleOf(tags), c.ele) << "label '" << c.label << "'";
        // The label stays the name and the legend follows, whatever the elevation.
        EXPECT_EQ(tags[2], (std::pair<std::string, std::string>{"name", c.label}));
        EXPECT_EQ(tags.back(), (std::pair<std::string, std::string>{"garmin:legend", "triangulation"}));
    }
}

TEST(PoiTags, PeakElevation)
{
    EXPECT_EQ(poiTags(0x6616, "Vrah (2925)"),
              concat(provenance(0x6616, "Vrah (2925)"), {{"natural", "peak"}, {"ele", "2925"}}));

    // Here the label must end in parentheses around two to four digits and nothing else. The text
    // is copied as it stands, so "0925" keeps the zero that a triangulation label would lose. Only
    // the last group counts: "Vrah (12)(3)" gives nothing, since (3) is too short and (12) is not
    // tried instead.
    const struct {
        const char* label;
        const char* ele;
    } cases[] = {
        {"Vrah (2376)", "2376"},
        {"Vrah (0925)", "0925"},
        {"(12)", "12"},
        {"Vrah (1) (123)", "123"},
        {"Vrah (12345)", ""},
        {"Vrah (9)", ""},
        {"Vrah (2376 m)", ""},
        {"Vrah (2376) ", ""},
        {"Vrah (12)(3)", ""},
        {"Vrah 2376)", ""},
        {"Vrah (+123)", ""},
        {"Vrah ( 123)", ""},
        {"Vrah ()", ""},
        {"Vrah (", ""},
        {")", ""},
        {"2376", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        Tags tags = poiTags(0x6616, c.label);
        EXPECT_EQ(eleOf(tags), c.ele) << "label '" << c.label << "'";
        // Tests the first character, so it skips the labels without an elevation. For the others
        // the elevation must come after the category, unlike that of 0x6600, which comes before
        // the legend.
        if (*c.ele) {
            EXPECT_EQ(tags.back().first, "ele");
        }
    }
}

// Without a label there can be no name and no elevation, so 0x6600 and 0x6616 show only their
// fixed tags. Legend codes and rule codes both pass through here; a code with neither gives an
// empty string.
TEST(SemanticTags, DefaultTagsWithoutProvenance)
{
    EXPECT_EQ(semanticTags(0x6402), "garmin:legend=building;building=yes");
    EXPECT_EQ(semanticTags(0x6403), "garmin:legend=graveyard_tombstone");
    EXPECT_EQ(semanticTags(0x2B01), "tourism=hotel");
    EXPECT_EQ(semanticTags(0x4400), "");
    EXPECT_EQ(semanticTags(0x2F0A), "garmin:legend=synagogue;amenity=place_of_worship;religion=jewish");
    EXPECT_EQ(semanticTags(0x6600), "garmin:legend=triangulation");
    EXPECT_EQ(semanticTags(0x6616), "natural=peak");
}
