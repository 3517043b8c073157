/*
 * Checks the ordered tag lists that lineTags builds from a line code, an extended flag and a name,
 * plus the colour text and the roundabout step that feed or amend such lists. A list starts with
 * the type and feature, then a name if there is one; classic lines end with tags from a fixed
 * table, extended ones with the route overlay and perhaps a colour. Comparisons cover order as
 * well as content, so moving a tag fails a test. The styles are global state, so tests that set
 * them use the fixture, which restores them.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "vector/tags/line_tags.hpp"
#include "vector/tags/styles.hpp"

using namespace vector_export;

namespace {

// Gives a test its own line styles and puts the global ones back afterwards.
class LineTagsTest : public ::testing::Test {
protected:
    void SetUp() override { saved = gStyles; }
    // Runs after a failed ASSERT too, so styles set by one test can't leak into the next.
    void TearDown() override { gStyles = saved; }
    Styles saved;
};

// Listed in the order expected after the type, feature and name; a colour, when there is one,
// comes after the last entry.
const Tags overlay = {{"highway", "path"}, {"foot", "yes"}, {"trailblazed", "yes"}, {"garmin:route_overlay", "yes"}};

// Takes the head by value, so the caller's list stays unchanged. Entries keep their order and
// repeated keys are not merged.
Tags concat(Tags head, const Tags& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

} // namespace

// The value holds red, green, blue and alpha from the highest byte down: 0x010203FE gives 01, 02
// and 03, and FE is dropped. Digits are lower case and leading zeros stay.
TEST(HexColor, RendersRgbAndIgnoresAlpha)
{
    EXPECT_EQ(hexColor(0x1E90FFFFu), "#1e90ff");
    EXPECT_EQ(hexColor(0xFF0000FFu), "#ff0000");
    EXPECT_EQ(hexColor(0x00000000u), "#000000");
    EXPECT_EQ(hexColor(0x010203FEu), "#010203");
    EXPECT_EQ(hexColor(0xFFFFFFFFu), "#ffffff");
}

TEST(Roundabout, TakesTheHighwayOfItsRoadClass)
{
    const struct {
        // A missing class is a separate case from class 0, though both expect unclassified, as
        // does 5, which lies above the classes with their own highway.
        std::optional<uint8_t> roadClass;
        const char* highway;
    } cases[] = {
        {4, "trunk"},        {3, "primary"},      {2, "secondary"}, {1, "tertiary"},
        {0, "unclassified"}, {5, "unclassified"}, {std::nullopt, "unclassified"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.highway);
        // The standard table's tags gain the key; the built-in ones have it
        // replaced where it stands.
        Tags standard = {{"garmin:type", "0xc"}, {"junction", "roundabout"}};
        // No highway key exists yet, so the new one goes to the end, after junction.
        tagRoundabout(standard, c.roadClass);
        EXPECT_EQ(standard, (Tags{{"garmin:type", "0xc"}, {"junction", "roundabout"}, {"highway", c.highway}}));
        // This list already has a highway, residential, ahead of junction. The value must change
        // at that position; an appended second highway would fail the comparison.
        Tags builtIn = lineTags(roundaboutLine, false, "");
        tagRoundabout(builtIn, c.roadClass);
        EXPECT_EQ(builtIn, (Tags{{"garmin:type", "0xc"},
                                 {"garmin:feature", "polyline"},
                                 {"highway", c.highway},
                                 {"junction", "roundabout"}}));
    }
}

TEST_F(LineTagsTest, ClassicTable)
{
    gStyles = Styles{};
    // Mapping per code; every code not listed must yield no category tags.
    const std::map<int, Tags> rows = {
        {0x00, {{"highway", "road"}}},
        {0x01, {{"highway", "motorway"}}},
        {0x02, {{"highway", "primary"}}},
        {0x03, {{"highway", "secondary"}}},
        {0x04, {{"highway", "tertiary"}}},
        {0x05, {{"highway", "unclassified"}}},
        {0x06, {{"highway", "residential"}}},
        {0x07, {{"highway", "service"}}},
        {0x08, {{"highway", "motorway_link"}}},
        {0x09, {{"highway", "motorway_link"}}},
        {0x0A, {{"highway", "track"}, {"surface", "unpaved"}}},
        {0x0B, {{"highway", "motorway_link"}}},
        {0x0C, {{"highway", "residential"}, {"junction", "roundabout"}}},
        {0x0F, {{"highway", "path"}}},
        {0x13, {{"highway", "path"}}},
        {0x14, {{"railway", "rail"}}},
        {0x15, {{"natural", "coastline"}}},
        {0x16, {{"highway", "path"}}},
        {0x18, {{"waterway", "stream"}}},
        {0x1A, {{"route", "ferry"}}},
        {0x1B, {{"route", "ferry"}}},
        {0x1C, {{"boundary", "administrative"}}},
        {0x1D, {{"boundary", "administrative"}}},
        {0x1E, {{"boundary", "administrative"}}},
        {0x1F, {{"waterway", "river"}}},
        {0x20, {{"contour", "elevation"}}},
        {0x21, {{"contour", "elevation"}}},
        {0x22, {{"contour", "elevation"}}},
        {0x23, {{"contour", "elevation"}}},
        {0x24, {{"contour", "elevation"}}},
        {0x25, {{"contour", "elevation"}}},
        {0x26, {{"waterway", "stream"}, {"intermittent", "yes"}}},
        {0x27, {{"aeroway", "runway"}}},
        {0x29, {{"power", "line"}}},
    };
    // Starts at -1 so that a code below the table is also shown to get no category.
    for (int code = -1; code <= 0x7F; ++code) {
        auto row = rows.find(code);
        Tags category = row == rows.end() ? Tags{} : row->second;
        Tags tags = lineTags(code, false, "");
        // Stops the test here if the list is too short, since the index and the iterator offset
        // below need two entries.
        ASSERT_GE(tags.size(), 2u);
        EXPECT_EQ(tags[1], (std::pair<std::string, std::string>{"garmin:feature", "polyline"}));
        // The name passed is empty and adds no tag, so the category starts at index 2.
        EXPECT_EQ(Tags(tags.begin() + 2, tags.end()), category) << "code " << std::hex << code;
    }
}

TEST_F(LineTagsTest, DocumentedExamples)
{
    gStyles = Styles{};
    EXPECT_EQ(lineTags(0x0C, false, ""), (Tags{{"garmin:type", "0xc"},
                                               {"garmin:feature", "polyline"},
                                               {"highway", "residential"},
                                               {"junction", "roundabout"}}));
    // Code 0x28 has no table row, yet the name is still kept.
    EXPECT_EQ(lineTags(0x28, false, "X"),
              (Tags{{"garmin:type", "0x28"}, {"garmin:feature", "polyline"}, {"name", "X"}}));
    EXPECT_EQ(lineTags(0x0A, false, "Forest road"), (Tags{{"garmin:type", "0xa"},
                                                          {"garmin:feature", "polyline"},
                                                          {"name", "Forest road"},
                                                          {"highway", "track"},
                                                          {"surface", "unpaved"}}));
    // The hex text is not padded: 6 gives 0x6, not 0x06.
    EXPECT_EQ(lineTags(6, false, "")[0].second, "0x6");
    // A contour label is a name, never an elevation.
    EXPECT_EQ(lineTags(0x21, false, "1200"), (Tags{{"garmin:type", "0x21"},
                                                   {"garmin:feature", "polyline"},
                                                   {"name", "1200"},
                                                   {"contour", "elevation"}}));
}

TEST_F(LineTagsTest, ExtendedIsRouteOverlayWithoutStyle)
{
    gStyles = Styles{};
    Tags head{{"garmin:type", "0x10e01"}, {"garmin:feature", "extended_polyline"}, {"name", "Red trail"}};
    // The name comes before the overlay tags, just as it precedes the category on classic lines.
    EXPECT_EQ(lineTags(0x10E01, true, "Red trail"), concat(head, overlay));
    // Whatever the code, extended lines ignore the classic table.
    EXPECT_EQ(lineTags(0x10001, true, ""),
              concat({{"garmin:type", "0x10001"}, {"garmin:feature", "extended_polyline"}}, overlay));
}

TEST_F(LineTagsTest, ExtendedColourFromExactStyleOnly)
{
    gStyles = Styles{};
    gStyles.lines[0x10E01].colour = 0xFF0000FFu;
    // Colours the bare type, so that 0x10E02, which has no entry of its own, would come out as
    // #1e90ff if lookup fell back to it.
    gStyles.lines[0x10E00].colour = 0x1E90FFFFu;
    // The entry exists but holds zero, which tests a different case from a missing entry.
    gStyles.lines[0x10F00].colour = 0;
    gStyles.lines[0x06].colour = 0x00FF00FFu;

    Tags coloured = concat({{"garmin:type", "0x10e01"}, {"garmin:feature", "extended_polyline"}}, overlay);
    // The colour follows the whole overlay, which is why the checks below need only look at the
    // last tag.
    coloured.emplace_back("colour", "#ff0000");
    EXPECT_EQ(lineTags(0x10E01, true, ""), coloured);
    EXPECT_EQ(lineTags(0x10E00, true, "").back(), (std::pair<std::string, std::string>{"colour", "#1e90ff"}));

    // No fallback from a subtype to its bare type.
    EXPECT_EQ(lineTags(0x10E02, true, "").back().first, "garmin:route_overlay");
    // A zero colour is no colour.
    EXPECT_EQ(lineTags(0x10F00, true, "").back().first, "garmin:route_overlay");
    // Classic lines never read the styles, even with an entry under their code.
    EXPECT_EQ(lineTags(0x06, false, ""), (Tags{{"garmin:type", "0x6"},
                                               {"garmin:feature", "polyline"},
                                               {"highway", "residential"}}));
}
