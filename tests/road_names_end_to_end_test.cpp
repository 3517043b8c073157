// Road names, road numbers and tidied names on real maps and on a map
// mkgmap compiled: the maps of tests/data/realmaps are listed in SOURCES.md
// there.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "support/command.hpp"
#include "support/osm_reader.hpp"
#include "vector/curation/csv.hpp"
#include "vector/tags/names.hpp"

namespace {

using vector_export::tidyName;

size_t namedHighways(const OsmData& osm)
{
    return size_t(std::count_if(osm.ways.begin(), osm.ways.end(), [](const OsmWay& way) {
        return !tagValue(way.tags, "highway").empty() && !tagValue(way.tags, "name").empty();
    }));
}

std::set<std::string> highwayNames(const OsmData& osm)
{
    std::set<std::string> names;
    for (const OsmWay& way : osm.ways)
        if (!tagValue(way.tags, "highway").empty()) names.insert(tagValue(way.tags, "name"));
    names.erase("");
    return names;
}

// The sum of the "named" column over the rows of `feature` in a catalog of
// every type.
size_t namedInCatalog(const std::string& path, const std::string& feature)
{
    std::istringstream in(readFile(path));
    std::string line;
    std::getline(in, line);
    const std::vector<std::string> header = vector_export::csvParse(line);
    const size_t named = size_t(std::find(header.begin(), header.end(), "named") - header.begin());
    size_t total = 0;
    while (std::getline(in, line)) {
        const std::vector<std::string> row = vector_export::csvParse(line);
        if (row.size() > named && row[0] == feature) total += std::stoul(row[named]);
    }
    return total;
}

// The 2019 city map names its roads only through NET1 records that begin
// with an empty label pointer: 5,898 of its 21,263 records carry a name,
// and each gives named ways, rebuilt or not, which the catalog counts.
// Without the cities, 3,211 of its ways would get an alt_name.
TEST(RoadNames, RecordsThatBeginWithAnEmptyPointerNameTheirRoads)
{
    const std::string map = realMap("city-utf8-2019.img");
    ASSERT_TRUE(fileExists(map)) << missingRealMap(map);
    const std::vector<std::string> options = {"--all-encodings", "--standard-tags", "--details", "--routing"};
    TempDir files;
    Converted out = convert(map, [&] {
        std::vector<std::string> extra = options;
        extra.insert(extra.end(), {"--types-out", files / "types.csv"});
        return extra;
    }());
    ASSERT_EQ(out.result.status, 0) << out.result.err;
    EXPECT_GE(namedHighways(out.osm), 5898u);
    EXPECT_EQ(namedInCatalog(files / "types.csv", "line"), 5898u);
    const std::set<std::string> names = highwayNames(out.osm);
    EXPECT_GT(names.size(), 3000u);
    EXPECT_TRUE(names.count("BUBENSKÁ"));
    // Most records hold the road's city after its name, for address search,
    // which is no other name of the road: a city of the map's city table,
    // named through the indexed point of its table record, is left out.
    size_t others = 0;
    for (const OsmWay& way : out.osm.ways) {
        const std::string name = tagValue(way.tags, "name"), other = tagValue(way.tags, "alt_name");
        others += !other.empty();
        if (name == "STRNADY") {
            EXPECT_EQ(other.find("ZBRASLAV"), std::string::npos);
        }
    }
    EXPECT_LT(others, 300u);

    std::vector<std::string> rebuild = options;
    rebuild.push_back("--rebuild");
    Converted rebuilt = convert(map, rebuild);
    ASSERT_EQ(rebuilt.result.status, 0) << rebuilt.result.err;
    // The rebuild joins the pieces of a street, so fewer ways carry its name.
    EXPECT_GE(namedHighways(rebuilt.osm), 5500u);
    EXPECT_EQ(highwayNames(rebuilt.osm), names);
}

// The 2014 map's roads carry one to three labels, a highway shield code
// before the number that begins some ("OR99W SOUTHWEST BARBUR BOULEVARD").
// Its default output stays as it was; with --details the number becomes
// ref and the road's further labels alt_name, while the type catalog
// stays the same.
TEST(RoadNames, NumbersAndFurtherLabelsWithDetails)
{
    const std::string map = realMap("routable-mkgmap-r2328.img");
    ASSERT_TRUE(fileExists(map)) << missingRealMap(map);
    TempDir files;
    Converted plain = convert(map, {"--types-out", files / "plain.csv"});
    ASSERT_EQ(plain.result.status, 0) << plain.result.err;
    Converted details = convert(map, {"--details", "--types-out", files / "details.csv"});
    ASSERT_EQ(details.result.status, 0) << details.result.err;
    // The catalog shows the names as the map gives them, with or without.
    EXPECT_EQ(readFile(files / "plain.csv"), readFile(files / "details.csv"));
    ASSERT_EQ(plain.osm.ways.size(), details.osm.ways.size());
    size_t refs = 0, others = 0;
    for (size_t i = 0; i < plain.osm.ways.size(); ++i) {
        const auto& before = plain.osm.ways[i].tags;
        const auto& after = details.osm.ways[i].tags;
        EXPECT_EQ(tagValue(before, "ref") + tagValue(before, "alt_name"), "");
        const std::string ref = tagValue(after, "ref");
        const std::string name = tagValue(after, "name");
        if (ref.empty()) EXPECT_EQ(tagValue(before, "name"), name);
        else EXPECT_EQ(tagValue(before, "name").rfind(ref, 0), 0u);
        refs += !ref.empty();
        others += !tagValue(after, "alt_name").empty();
    }
    EXPECT_EQ(refs, 231u);
    EXPECT_EQ(others, 249u);
    const OsmWay* road = wayNamed(details.osm, "STADIUM FREEWAY");
    ASSERT_NE(road, nullptr);
    EXPECT_NE(tagsOf(road->tags).find(";name=STADIUM FREEWAY;ref=I405;highway="), std::string::npos)
        << tagsOf(road->tags);
}

// mkgmap's default style names a numbered road by its number after a
// shield code, then by its name; the same roads in every label encoding
// (tests/data/README.md, shields.img).
TEST(RoadNames, NumbersOfCompiledMapsInEveryEncoding)
{
    struct Case {
        const char* map;
        std::vector<std::string> plain, details;  // name|ref of each highway way
    } cases[] = {
        {"shields.img",
         {"A1|", "B2|", "~[0x2a]I-5 North|"},
         {"Main Road|A1", "Side Street|B2", "North|I-5"}},
        {"shields-unicode.img",
         {"A1|", "B2|", "~[0x2a]I-5 North|"},
         {"Main Road|A1", "Side Street|B2", "North|I-5"}},
        // 6-bit labels have no "~": the name stays text.
        {"shields-sixbit.img",
         {"A1|", "B2|", "[0X2A]I-5 NORTH|"},
         {"MAIN ROAD|A1", "SIDE STREET|B2", "[0X2A]I-5 NORTH|"}},
    };
    auto roads = [](const OsmData& osm) {
        std::vector<std::string> out;
        for (const OsmWay& way : osm.ways)
            if (!tagValue(way.tags, "highway").empty())
                out.push_back(tagValue(way.tags, "name") + "|" + tagValue(way.tags, "ref"));
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        Converted plain = convert(c.map, {"--all-encodings"});
        ASSERT_EQ(plain.result.status, 0) << plain.result.err;
        EXPECT_EQ(roads(plain.osm), c.plain);
        Converted details = convert(c.map, {"--all-encodings", "--details"});
        ASSERT_EQ(details.result.status, 0) << details.result.err;
        EXPECT_EQ(roads(details.osm), c.details);
    }
}

// Of the 2014 map's POI names 419 end in a space; --tidy-names tidies them
// in the file, in the manifest and in the catalogs.
TEST(TidyNames, EveryUseOfANameSeesItTidied)
{
    const std::string map = realMap("routable-mkgmap-r2328.img");
    ASSERT_TRUE(fileExists(map)) << missingRealMap(map);
    auto untidy = [](const std::string& name) {
        return !name.empty() && (name.front() == ' ' || name.back() == ' ' || name.find("  ") != std::string::npos);
    };
    auto untidyPois = [&](const OsmData& osm) {
        return size_t(std::count_if(osm.nodes.begin(), osm.nodes.end(),
                                    [&](const OsmNode& node) { return untidy(tagValue(node.tags, "name")); }));
    };
    TempDir files;
    auto reports = [&](const std::string& run) {
        return std::vector<std::string>{"--poi-manifest", files / (run + "-manifest.csv"), "--types-out",
                                        files / (run + "-types.csv")};
    };
    Converted plain = convert(map, reports("plain"));
    ASSERT_EQ(plain.result.status, 0) << plain.result.err;
    EXPECT_EQ(untidyPois(plain.osm), 419u);

    // Two POIs whose names end in a space fixed, one by the map's name and
    // one by the tidied name; the replacements are tidied too.
    std::vector<std::vector<std::string>> untidyRows;
    {
        std::istringstream manifest(readFile(files / "plain-manifest.csv"));
        std::string line;
        while (std::getline(manifest, line) && untidyRows.size() < 2) {
            std::vector<std::string> row = vector_export::csvParse(line);
            if (row.size() == 6 && untidy(row[5])) untidyRows.push_back(row);
        }
    }
    ASSERT_EQ(untidyRows.size(), 2u);
    std::string fixes = "mapset,code,lat,lon,name,replacement,note\n";
    const std::string names[] = {untidyRows[0][5], tidyName(untidyRows[1][5])};
    const std::string replacements[] = {" Fixed  One", "Fixed Two "};
    for (size_t i = 0; i < 2; ++i) {
        const std::vector<std::string>& row = untidyRows[i];
        for (const std::string& field : {row[0], row[2], row[3], row[4], names[i], replacements[i]})
            fixes += vector_export::csvQuote(field) + ",";
        fixes += "\n";
    }
    writeFile(files / "fixes.csv", fixes);

    std::vector<std::string> tidy = reports("tidy");
    tidy.insert(tidy.end(), {"--tidy-names", "--poi-name-fixes", files / "fixes.csv"});
    Converted tidied = convert(map, tidy);
    ASSERT_EQ(tidied.result.status, 0) << tidied.result.err;
    EXPECT_EQ(untidyPois(tidied.osm), 0u);
    EXPECT_NE(poiNamed(tidied.osm, "Fixed One"), nullptr);
    EXPECT_NE(poiNamed(tidied.osm, "Fixed Two"), nullptr);
    for (const OsmWay& way : tidied.osm.ways) EXPECT_FALSE(untidy(tagValue(way.tags, "name")));
    ASSERT_EQ(plain.osm.nodes.size(), tidied.osm.nodes.size());
    for (const std::string file : {"-manifest.csv", "-types.csv"}) {
        SCOPED_TRACE(file);
        const std::string before = readFile(files / ("plain" + file)), after = readFile(files / ("tidy" + file));
        EXPECT_NE(before.find(" \""), std::string::npos);
        EXPECT_EQ(after.find(" \""), std::string::npos);
        EXPECT_EQ(std::count(before.begin(), before.end(), '\n'), std::count(after.begin(), after.end(), '\n'));
    }
}

} // namespace
