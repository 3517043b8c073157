/*
 * Checks how areaTags turns an area type code and a label into a tag list. The first test compares
 * complete lists for chosen codes, so a surplus tag fails as surely as a lost one. The second
 * sweeps a range of codes with an empty label and separates those that gain a tag beyond
 * garmin:type from those that do not.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "vector/tags/area_tags.hpp"

using namespace vector_export;

namespace {

// One call and its complete result. An empty label expects no name tag: 0x04 with "" gives
// garmin:type alone, while "Town" adds a name after it.
struct AreaCase {
    int code;
    std::string label;
    Tags expected;
};

} // namespace

TEST(AreaTags, Table)
{
    // The garmin:type value is lowercase hex without padding, so 0x04 becomes "0x4" and 0x4C
    // becomes "0x4c".
    const AreaCase cases[] = {
        {0x28, "Lake", {{"garmin:type", "0x28"}, {"name", "Lake"}, {"natural", "water"}, {"water", "sea"}}},
        {0x4C, "", {{"garmin:type", "0x4c"}, {"natural", "water"}, {"intermittent", "yes"}}},
        {0x04, "", {{"garmin:type", "0x4"}}},
        {0x04, "Town", {{"garmin:type", "0x4"}, {"name", "Town"}}},
        // The low byte of an extended code equals the parking row, yet it matches nothing.
        {0x10105, "P", {{"garmin:type", "0x10105"}, {"name", "P"}}},
        {0x10105, "", {{"garmin:type", "0x10105"}}},
        {0x01, "", {{"garmin:type", "0x1"}, {"landuse", "residential"}}},
        {0x02, "", {{"garmin:type", "0x2"}, {"landuse", "residential"}}},
        {0x03, "", {{"garmin:type", "0x3"}, {"landuse", "residential"}}},
        {0x05, "", {{"garmin:type", "0x5"}, {"amenity", "parking"}}},
        {0x07, "", {{"garmin:type", "0x7"}, {"aeroway", "aerodrome"}}},
        {0x09, "", {{"garmin:type", "0x9"}, {"leisure", "marina"}}},
        {0x0B, "", {{"garmin:type", "0xb"}, {"amenity", "hospital"}}},
        {0x0C, "", {{"garmin:type", "0xc"}, {"landuse", "industrial"}}},
        {0x13, "", {{"garmin:type", "0x13"}, {"building", "yes"}}},
        {0x14, "", {{"garmin:type", "0x14"}, {"boundary", "national_park"}}},
        {0x15, "", {{"garmin:type", "0x15"}, {"boundary", "national_park"}}},
        {0x16, "", {{"garmin:type", "0x16"}, {"boundary", "national_park"}}},
        {0x17, "", {{"garmin:type", "0x17"}, {"leisure", "park"}}},
        {0x18, "", {{"garmin:type", "0x18"}, {"leisure", "golf_course"}}},
        {0x32, "", {{"garmin:type", "0x32"}, {"natural", "water"}, {"water", "sea"}}},
        {0x3C, "", {{"garmin:type", "0x3c"}, {"natural", "water"}}},
        {0x3D, "", {{"garmin:type", "0x3d"}, {"natural", "water"}}},
        {0x40, "", {{"garmin:type", "0x40"}, {"natural", "water"}}},
        {0x41, "", {{"garmin:type", "0x41"}, {"natural", "water"}}},
        {0x4D, "", {{"garmin:type", "0x4d"}, {"natural", "glacier"}}},
        {0x4E, "", {{"garmin:type", "0x4e"}, {"landuse", "orchard"}}},
        {0x4F, "", {{"garmin:type", "0x4f"}, {"natural", "scrub"}}},
        {0x50, "", {{"garmin:type", "0x50"}, {"natural", "wood"}}},
        {0x51, "", {{"garmin:type", "0x51"}, {"natural", "wetland"}}},
        {0x52, "W", {{"garmin:type", "0x52"}, {"name", "W"}, {"natural", "grassland"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(areaTags(c.code, c.label), c.expected) << "code " << std::hex << c.code;
}

TEST(AreaTags, UnmappedCodesKeepOnlyProvenance)
{
    // Holds the same codes as the mapped rows of the table above. A newly mapped code in the swept
    // range has to be added here too, or the size comparison below fails.
    const std::set<int> mapped = {0x01, 0x02, 0x03, 0x05, 0x07, 0x09, 0x0B, 0x0C, 0x13, 0x14, 0x15,
                                  0x16, 0x17, 0x18, 0x28, 0x32, 0x3C, 0x3D, 0x40, 0x41, 0x4C, 0x4D,
                                  0x4E, 0x4F, 0x50, 0x51, 0x52};
    for (int code = 0; code <= 0x7F; ++code) {
        // The empty label keeps name out of the list, so a second tag can only come from the
        // mapping.
        Tags tags = areaTags(code, "");
        // Stops the test before tags[0] would read from an empty list.
        ASSERT_FALSE(tags.empty());
        EXPECT_EQ(tags[0].first, "garmin:type");
        // Comparing two booleans checks both directions: 0x04 must give false on both sides, 0x05
        // true on both.
        EXPECT_EQ(tags.size() > 1, mapped.count(code) == 1) << "code " << std::hex << code;
        for (const auto& [key, value] : tags) EXPECT_NE(key, "garmin:feature");
    }
    // Extended codes whose low byte matches a classic row stay unmapped.
    for (int low : mapped) EXPECT_EQ(areaTags(0x10000 + low, "").size(), 1u);
    // A negative code is accepted as well and yields a single tag.
    EXPECT_EQ(areaTags(-1, "").size(), 1u);
}
