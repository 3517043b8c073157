// --details on maps mkgmap compiled with --poi-address from POIs with
// addresses and phone numbers, and with one-way streets, through the binary.
#include <gtest/gtest.h>

#include <regex>

#include "img/map.hpp"
#include "support/command.hpp"
#include "support/osm_reader.hpp"

namespace {

using Tags = std::vector<std::pair<std::string, std::string>>;

// The order matters: detailsOf accepts detail tags only in this sequence, and the expected lists
// of the tests are built by walking it.
const char* const detailKeys[] = {"addr:housenumber", "addr:street", "addr:city", "addr:postcode", "phone"};

std::string input(const std::string& name) { return std::string(VEXTREL_DATA) + "/osm/" + name; }
// The generated inputs stay beside the maps.
std::string generated(const std::string& name) { return std::string(VEXTREL_MAPS) + "/" + name; }

bool isDetail(const std::string& key)
{
    for (const char* k : detailKeys)
        if (key == k) return true;
    return false;
}

// The detail tags of a POI, with the tags around them: they must follow all
// other tags but "garmin:mapset", which stays last, in the order of
// detailKeys.
Tags detailsOf(const OsmNode& poi)
{
    // A misplaced mapset tag fails the test and returns an empty list, so the caller's comparison
    // fails too wherever details were expected.
    Tags details;
    const Tags& tags = poi.tags;
    if (tags.empty() || tags.back().first != "garmin:mapset") {
        ADD_FAILURE() << "garmin:mapset is not the last tag";
        return details;
    }
    // Skip to the first detail tag. Without one, first ends at tags.size() and the loop below does
    // not run, which gives an empty list.
    size_t first = 0;
    while (first < tags.size() && !isDetail(tags[first].first)) ++first;
    // The rank only moves forward through detailKeys. For name, addr:city, phone, garmin:mapset it
    // stops at 2 and then at 4; an addr:street after addr:city would find no match from 2 on, run
    // to 5 and fail.
    size_t rank = 0;
    // The bound i + 1 leaves out the closing garmin:mapset.
    for (size_t i = first; i + 1 < tags.size(); ++i) {
        while (rank < std::size(detailKeys) && tags[i].first != detailKeys[rank]) ++rank;
        // An ordinary tag between the details also ends here with a rank of 5. A repeated key
        // passes, because the rank stays where it matched, but the repeat is kept in the result
        // and shows up in the caller's comparison.
        EXPECT_LT(rank, std::size(detailKeys)) << "out of place: " << tags[i].first;
        details.push_back(tags[i]);
    }
    return details;
}

TEST(Details, EveryValueComesBackAsInTheInput)
{
    // A map and the OSM inputs whose named nodes it must give back; cities.img takes two, and
    // their POIs are counted together.
    struct Case {
        const char* map;
        std::vector<std::string> inputs;
    } cases[] = {
        {"details.img", {input("details.osm")}},
        {"details-route.img", {input("details.osm")}},
        {"details-mask.img", {input("details-mask.osm")}},
        {"cities.img", {generated("cities-1.osm"), generated("cities-2.osm")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        Converted out = convert(c.map, {"--details"});
        ASSERT_EQ(out.result.status, 0) << out.result.err;
        size_t pois = 0, values = 0;
        for (const std::string& path : c.inputs) {
            for (const OsmNode& in : parseOsm(readFile(path)).nodes) {
                std::string name = tagValue(in.tags, "name");
                // Nodes without a name cannot be looked up in the output, and those tagged
                // highway=residential are passed over as well; neither kind enters the count
                // compared with the converted POIs.
                if (name.empty() || tagValue(in.tags, "highway") == "residential") continue;
                SCOPED_TRACE(name);
                const OsmNode* poi = poiNamed(out.osm, name);
                ASSERT_NE(poi, nullptr);
                ++pois;
                Tags expected;
                // Built in the order of detailKeys, whatever order the input has its tags in. A
                // key that is missing or empty in the input must be missing from the output, as
                // the lists are compared whole.
                for (const char* key : detailKeys)
                    if (!tagValue(in.tags, key).empty()) expected.emplace_back(key, tagValue(in.tags, key));
                EXPECT_EQ(detailsOf(*poi), expected);
                values += expected.size();
            }
        }
        // The lookups above only go from input to output. This count also catches a converted POI
        // that no input node accounts for.
        size_t converted = 0;
        for (const OsmNode& n : out.osm.nodes) converted += tagValue(n.tags, "garmin:feature") == "poi";
        EXPECT_EQ(converted, pois);
        // More values than POIs means that the comparisons above were not mostly between empty
        // lists.
        EXPECT_GT(values, pois);
    }
}

// The generated tiles hold what they are made for: city and postcode tables
// on both sides of 256 records (1- and 2-byte indexes), and labels beyond
// offset 0xFFFF (house numbers and phones as labels whose first byte counts).
TEST(Details, CityTilesCrossTheIndexWidths)
{
    // Reads the map through the parser directly, since the record sizes and table lengths do not
    // appear in the converted output.
    MapSet set;
    set.open(testMap("cities.img"));
    set.parse();
    ASSERT_EQ(set.maps.size(), 2u);
    const Map& first = set.maps[0];
    const Map& second = set.maps[1];
    // The record sizes are divisors below, so a zero must end the test here.
    ASSERT_TRUE(first.cityRecordSize && first.postcodeRecordSize && second.cityRecordSize &&
                second.postcodeRecordSize);
    // A table's length over its record size is its number of records. The two maps mirror each
    // other, 256 cities with 255 postcodes and then 255 with 256, so each table is met on both
    // sides of the limit.
    EXPECT_EQ(first.cityLength / first.cityRecordSize, 256u);
    EXPECT_EQ(first.postcodeLength / first.postcodeRecordSize, 255u);
    EXPECT_EQ(second.cityLength / second.cityRecordSize, 255u);
    EXPECT_EQ(second.postcodeLength / second.postcodeRecordSize, 256u);
    EXPECT_GT(first.labelLength >> first.labelShift, 0x10000u);
    EXPECT_EQ(first.poiFieldMask, 0x1F);
}

TEST(Details, WithoutTheFlagNothingChanges)
{
    for (const char* map : {"details.img", "details-route.img"}) {
        SCOPED_TRACE(map);
        Converted plain = convert(map);
        Converted details = convert(map, {"--details"});
        ASSERT_EQ(plain.result.status, 0) << plain.result.err;
        ASSERT_EQ(details.result.status, 0) << details.result.err;
        // The same lines, but for the output paths at the end.
        std::vector<std::string> plainLines = splitLines(plain.result.err), detailLines = splitLines(details.result.err);
        ASSERT_EQ(plainLines.size(), detailLines.size());
        EXPECT_EQ(std::vector<std::string>(plainLines.begin(), plainLines.end() - 1),
                  std::vector<std::string>(detailLines.begin(), detailLines.end() - 1));
        // The prefix addr: covers the four address keys at once; phone and oneway are searched
        // with their quotes, so that only a whole attribute value counts.
        EXPECT_EQ(plain.text.find("addr:"), std::string::npos);
        EXPECT_EQ(plain.text.find("\"phone\""), std::string::npos);
        EXPECT_EQ(plain.text.find("\"oneway\""), std::string::npos);
        // The flag adds these tags and nothing else.
        static const std::regex added(R"re(<tag k="(addr:[a-z]+|phone|oneway)" v="[^"]*"/>)re");
        // Without this check the next one would also pass if the flag did nothing.
        EXPECT_NE(details.text, plain.text);
        // Cutting the added elements out must give back the plain text exactly, so they may not
        // bring line breaks or indentation of their own.
        EXPECT_EQ(std::regex_replace(details.text, added, ""), plain.text);
    }
}

TEST(Details, CuratedInputsAndInventoriesWorkAsBefore)
{
    TempDir dir;
    writeFile(dir / "rules.csv",
              "code,name_contains,mode,tags,note\n"
              "0x6501,Full,replace,tourism=information,keeps the address\n"
              "0x2e05,,drop,,\n");
    writeFile(dir / "additions.csv", "lat,lon,name,tags\n44.0050000,25.0050000,Added,amenity=bench\n");
    std::vector<std::string> inventories[2];
    std::string osm;
    // The same command runs without the flag and then with it. The number in the file names keeps
    // the results apart, and osm is left holding the output of the second run, the one with
    // --details.
    for (int details = 0; details < 2; ++details) {
        std::string tag = std::to_string(details);
        std::vector<std::string> args{"--input", testMap("details.img"), "--output", "out" + tag + ".osm",
                                      "--poi-overrides", "rules.csv", "--poi-additions", "additions.csv",
                                      "--poi-manifest", "manifest" + tag + ".csv", "--poi-types-out",
                                      "types" + tag + ".csv"};
        if (details) args.push_back("--details");
        CommandResult r = runVextrel(args, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        inventories[details] = {readFile(dir / ("manifest" + tag + ".csv")), readFile(dir / ("types" + tag + ".csv"))};
        osm = readFile(dir / ("out" + tag + ".osm"));
    }
    // The manifest and the type list must not depend on --details.
    EXPECT_EQ(inventories[0], inventories[1]);

    OsmData out = parseOsm(osm);
    const OsmNode* full = poiNamed(out, "Full House");
    ASSERT_NE(full, nullptr);
    // The replace rule puts its tag in place of the mapped ones, while the details still follow it
    // and the mapset tag still comes last.
    EXPECT_EQ(full->tags, (Tags{{"garmin:type", "0x6501"},
                                {"garmin:feature", "poi"},
                                {"name", "Full House"},
                                {"tourism", "information"},
                                {"addr:housenumber", "12"},
                                {"addr:street", "Main Street"},
                                {"addr:city", "Springfield"},
                                {"addr:postcode", "1000"},
                                {"phone", "0888123456"},
                                {"garmin:mapset", "31000001"}}));
    EXPECT_EQ(poiNamed(out, "City Only"), nullptr);  // dropped by its rule
    const OsmNode* added = poiNamed(out, "Added");
    ASSERT_NE(added, nullptr);
    // A POI from the additions file carries neither a garmin:type nor a garmin:mapset tag.
    EXPECT_EQ(added->tags, (Tags{{"garmin:feature", "manual_poi"},
                                 {"source", "user_manual"},
                                 {"name", "Added"},
                                 {"amenity", "bench"}}));
}

TEST(OneWay, RoadsWithADirectionAreOneWayInPlainAndRoutableMaps)
{
    for (const char* map : {"details.img", "details-route.img"}) {
        SCOPED_TRACE(map);
        Converted c = convert(map, {"--details"});
        ASSERT_EQ(c.result.status, 0) << c.result.err;
        const OsmWay* oneWay = wayNamed(c.osm, "One Way Street");
        const OsmWay* twoWay = wayNamed(c.osm, "Two Way Street");
        const OsmWay* brook = wayNamed(c.osm, "Brook");
        ASSERT_TRUE(oneWay && twoWay && brook);
        // One expected list serves both maps, so the direction has to come out the same with and
        // without routing data.
        EXPECT_EQ(oneWay->tags, (Tags{{"garmin:type", "0x6"},
                                      {"garmin:feature", "polyline"},
                                      {"name", "One Way Street"},
                                      {"highway", "residential"},
                                      {"oneway", "yes"}}));
        EXPECT_EQ(tagValue(twoWay->tags, "oneway"), "");
        EXPECT_EQ(tagValue(brook->tags, "oneway"), "");
        // The way keeps the direction of the input: its first node comes first.
        EXPECT_NEAR(c.osm.node(oneWay->refs.front()).lon, 25.0010, 1e-4);
    }
}

} // namespace
