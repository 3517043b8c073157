// --standard-tags: the tables of the standard Garmin types decide the tags
// of the codes they hold. The probe map holds a feature for every main tag
// of the tables, compiled by mkgmap with its default style; each must come
// back with the main tag standard-probes.csv names.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/command.hpp"
#include "support/map_units.hpp"
#include "support/osm_reader.hpp"
#include "vector/curation/csv.hpp"
#include "vector/curation/poi_overrides.hpp"
#include "vector/curation/standard_tags.hpp"

using namespace vector_export;

namespace {

// One row of the probe table. Its place in the file matters too: row i, counted from 0 after the
// header, is looked for in grid cell i, so rows can't be moved without rebuilding the map.
struct Probe {
    std::string kind;  // "poi", "line" or "area"
    std::string tags;
    std::string expected;
};

// Returns the rows in file order. The header is known by its first field, "kind"; a row with fewer
// than three fields makes at() throw, which fails the test instead of shifting the rows after it.
std::vector<Probe> probes()
{
    std::ifstream in(std::string(VEXTREL_DATA) + "/standard-probes.csv");
    std::vector<Probe> out;
    std::string line;
    uint64_t number = 0;
    while (nextCsvLine(in, line, number, "Cannot read standard-probes.csv")) {
        std::vector<std::string> fields = csvParse(line);
        if (fields[0] == "kind") continue;
        out.push_back({fields.at(0), fields.at(1), fields.at(2)});
    }
    return out;
}

// The first tag after "garmin:type", "garmin:feature" and "name", as
// "key=value".
std::string mainTag(const std::vector<std::pair<std::string, std::string>>& tags)
{
    // The order of the tags decides: a roundabout tagged junction=roundabout before highway=trunk
    // gives "junction=roundabout". A feature with nothing but the three skipped keys gives "".
    for (const auto& [key, value] : tags)
        if (key != "garmin:type" && key != "garmin:feature" && key != "name") return key + "=" + value;
    return "";
}

// The probe whose cell holds a position (make-standard.awk's grid).
int cellOf(const OsmNode& node)
{
    // A map unit is 360/2^24 degrees.
    const double unit = 360.0 / 16777216.0;
    // The grid's corner is 47 N, 15 E rounded down to a multiple of 16 units: 47 degrees are
    // 2190358.76 units, which become 2190352, and 15 degrees become 699040.
    const int64_t south = 16 * int64_t(47.0 / unit / 16), west = 16 * int64_t(15.0 / unit / 16);
    // Cells are 256 units wide and high, 20 to a row, numbered eastwards and then northwards. A
    // node 256 units north and 512 units east of the corner is in cell 1 * 20 + 2 = 22. A node 20
    // cells east would count as the first cell of the next row.
    return int((units(node.lat) - south) / 256 * 20 + (units(node.lon) - west) / 256);
}

TEST(StandardTags, EveryProbeComesBackWithItsMainTag)
{
    // Every level, since mkgmap keeps some areas (industrial, residential,
    // retail) off the finest one; contours, which the converter leaves out
    // by default.
    Converted c = convert("standard.img", {"--standard-tags", "--all-levels", "--contours"});
    ASSERT_EQ(c.result.status, 0) << c.result.err;
    ASSERT_EQ(splitLines(c.result.err).front(), "Standard tags of 141 POI, 42 line and 63 area codes");

    // The main tags of the features in each probe's cell, by kind.
    std::map<std::pair<int, std::string>, std::vector<std::string>> found;
    std::map<int64_t, const OsmNode*> nodes;
    for (const OsmNode& node : c.osm.nodes) {
        nodes[node.id] = &node;
        if (!node.tags.empty()) found[{cellOf(node), "poi"}].push_back(mainTag(node.tags));
    }
    for (const OsmWay& way : c.osm.ways) {
        bool line = false;
        for (const auto& tag : way.tags) line = line || tag.first == "garmin:feature";
        found[{cellOf(*nodes.at(way.refs.front())), line ? "line" : "area"}].push_back(mainTag(way.tags));
    }
    const std::vector<Probe> all = probes();
    ASSERT_EQ(all.size(), 263u);
    for (size_t i = 0; i < all.size(); ++i) {
        const Probe& probe = all[i];
        SCOPED_TRACE("probe " + std::to_string(i) + ": " + probe.kind + " " + probe.tags);
        const std::vector<std::string>& tags = found[{int(i), probe.kind}];
        ASSERT_FALSE(tags.empty());
        for (const std::string& tag : tags) EXPECT_EQ(tag, probe.expected);
    }
}

// The settlement codes of Garmin's public type list, which mkgmap's default
// style never writes (so no probe holds them): legend.img has one named POI
// of each. The built-in table leaves them mute; the standard table gives
// each the place its population makes.
TEST(StandardTags, SettlementsOfGarminsTypeListByPopulation)
{
    const std::map<std::string, std::string> expected = {
        {"0xc00", "place=town"},    {"0xd00", "place=village"}, {"0xe00", "place=village"},
        {"0xf00", "place=village"}, {"0x1000", "place=hamlet"}, {"0x1100", "place=hamlet"},
    };
    for (const bool standard : {false, true}) {
        SCOPED_TRACE(standard ? "--standard-tags" : "built-in");
        Converted c = standard ? convert("legend.img", {"--standard-tags"}) : convert("legend.img");
        ASSERT_EQ(c.result.status, 0) << c.result.err;
        std::map<std::string, std::string> found;
        for (const OsmNode& node : c.osm.nodes) {
            std::string type, place;
            for (const auto& [key, value] : node.tags) {
                if (key == "garmin:type") type = value;
                if (key == "place") place = key + "=" + value;
            }
            if (!type.empty()) found[type] = place;
        }
        ASSERT_EQ(found.size(), expected.size());
        for (const auto& [type, place] : expected) EXPECT_EQ(found[type], standard ? place : "") << type;
    }
}

// The POI rules are process-wide: the test leaves them empty.
class StandardTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::testing::internal::CaptureStderr();
        loadStandardTags(curation);
        ::testing::internal::GetCapturedStderr();
    }
    void TearDown() override { overrides.clear(); }

    Curation curation;
};

TEST_F(StandardTables, DecideTheCodesTheyHoldAndLeaveTheOthers)
{
    using T = Tags;
    // Held: the table's tags in place of the built-in ones.
    EXPECT_EQ(defaultPoiTags(curation, 0x2f06, "Bank"),
              (T{{"garmin:type", "0x2f06"}, {"garmin:feature", "poi"}, {"name", "Bank"}, {"amenity", "bank"}}));
    EXPECT_EQ(defaultPoiTags(curation, 0x2a0e, ""),
              (T{{"garmin:type", "0x2a0e"}, {"garmin:feature", "poi"}, {"amenity", "cafe"}}));
    EXPECT_EQ(defaultLineTags(curation, 0x03, false, ""),
              (T{{"garmin:type", "0x3"}, {"garmin:feature", "polyline"}, {"highway", "primary"}}));
    EXPECT_EQ(defaultLineTags(curation, 0x10801, true, ""), (T{{"garmin:type", "0x10801"},
                                                     {"garmin:feature", "extended_polyline"},
                                                     {"junction", "roundabout"},
                                                     {"highway", "trunk"}}));
    EXPECT_EQ(defaultAreaTags(curation, 0x3c, "Lake"),
              (T{{"garmin:type", "0x3c"}, {"name", "Lake"}, {"natural", "water"}, {"water", "lake"}}));
    // Not held: the built-in tags, the seed family's codes and extended
    // codes alike.
    EXPECT_EQ(defaultPoiTags(curation, 0x6600, "1250"), (T{{"garmin:type", "0x6600"},
                                                 {"garmin:feature", "poi"},
                                                 {"name", "1250"},
                                                 {"ele", "1250"},
                                                 {"garmin:legend", "triangulation"}}));
    EXPECT_EQ(defaultPoiTags(curation, 0x6501, ""), (T{{"garmin:type", "0x6501"},
                                             {"garmin:feature", "poi"},
                                             {"garmin:legend", "restaurant"},
                                             {"amenity", "restaurant"}}));
    EXPECT_EQ(defaultPoiTags(curation, 0x640e, ""), (T{{"garmin:type", "0x640e"},
                                             {"garmin:feature", "poi"},
                                             {"garmin:legend", "bus_stop_station"},
                                             {"highway", "bus_stop"}}));
    EXPECT_EQ(defaultLineTags(curation, 0x10e02, true, ""), (T{{"garmin:type", "0x10e02"},
                                                     {"garmin:feature", "extended_polyline"},
                                                     {"highway", "path"},
                                                     {"foot", "yes"},
                                                     {"trailblazed", "yes"},
                                                     {"garmin:route_overlay", "yes"}}));
    EXPECT_EQ(defaultAreaTags(curation, 0x4b, ""), (T{{"garmin:type", "0x4b"}}));
    EXPECT_EQ(defaultAreaTags(curation, 0x10f04, ""), (T{{"garmin:type", "0x10f04"}}));
}

TEST_F(StandardTables, UserRulesOfEveryModeApplyOnTop)
{
    overrides[0x2f06] = {{0x2f06, "", "append", "", {{"operator", "Bank"}}},
                         {0x2f06, "ATM", "replace", "", {{"amenity", "atm"}}}};
    overrides[0x2f05] = {{0x2f05, "", "keep_raw", "", {}}};
    overrides[0x2b01] = {{0x2b01, "", "drop", "", {}}};
    curation.lineOverrides[0x03] = {{0x03, "", "append", "", {{"ref", "A1"}, {"highway", "trunk"}}}};
    EXPECT_EQ(configuredPoi(curation, 0x2f06, "Town Bank"), (Tags{{"garmin:type", "0x2f06"},
                                                         {"garmin:feature", "poi"},
                                                         {"name", "Town Bank"},
                                                         {"amenity", "bank"},
                                                         {"operator", "Bank"}}));
    EXPECT_EQ(configuredPoi(curation, 0x2f06, "ATM 1"),
              (Tags{{"garmin:type", "0x2f06"}, {"garmin:feature", "poi"}, {"name", "ATM 1"}, {"amenity", "atm"}}));
    EXPECT_EQ(configuredPoi(curation, 0x2f05, ""), (Tags{{"garmin:type", "0x2f05"}, {"garmin:feature", "poi"}}));
    EXPECT_EQ(configuredPoi(curation, 0x2b01, "Hotel"), std::nullopt);
    Tags line = defaultLineTags(curation, 0x03, false, "");
    ASSERT_TRUE(applyOverrides(curation.lineOverrides, 0x03, "", line));
    EXPECT_EQ(line, (Tags{{"garmin:type", "0x3"}, {"garmin:feature", "polyline"}, {"ref", "A1"}, {"highway", "trunk"}}));
}

// The tables in the repository are rule files users start from: each loads
// as one, every code once.
TEST(StandardTagFiles, LoadAsRuleFilesOfTheirKind)
{
    const std::pair<std::string, std::string> files[] = {
        {"pois.csv", "--poi-overrides"}, {"lines.csv", "--line-overrides"}, {"areas.csv", "--area-overrides"}};
    for (const auto& [file, option] : files) {
        SCOPED_TRACE(file);
        const std::string path = std::string(VEXTREL_SOURCE) + "/data/standard-tags/" + file;
        OverrideTable table;
        std::ifstream in(path);
        const size_t rules = readOverrides(in, path, "Cannot read " + path, table);
        // The table is keyed by code, so a code with two rules would make the rule count one
        // larger than the table.
        EXPECT_EQ(rules, table.size());
        for (const auto& [code, list] : table) EXPECT_EQ(list.front().mode, "replace") << code;
        // The run is meant to fail on the map alone: the last error names the missing input and
        // not the rule file.
        CommandResult r = runVextrel({"--input", "missing.img", "--inspect", option, path});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(splitLines(r.err).back(), "ERROR: Cannot open missing.img");
    }
}

} // namespace
