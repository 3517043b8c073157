// The catalog of every type and the rules for lines and areas, on types.img:
// a map whose TYP names its point, line and polygon types in two languages
// (tests/data/README.md lists every type with its counts, labels and
// colours).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/command.hpp"
#include "support/img_builder.hpp"
#include "support/osm_reader.hpp"
#include "vector/curation/type_catalog.hpp"

using namespace std::string_literals;

namespace {

// Tests that use types.img compare standard error as a whole, so one more or fewer message fails
// them. The space before the line end is part of the program's text.
const std::string header = "Maps=1 TYP icons=4 jobs=1\n  map 90000001 finest=24 extended-route-bpc=24 24:0KiB \n";
const std::string finished =
    "Finished 1 maps; lines=8 areas=12 rawPOIs=9 uniquePOItypes=5 parseStops=0 extendedOutsideBounds=0\n";

// Every type with exact counts, the built-in tags, both labels, the colours
// and the examples in the POI catalog's order (named first); the unnamed
// polygons of codes without tags are counted and said to be left out.
TEST(TypeCatalog, ListsEveryTypeWithItsCountsLabelsAndColours)
{
    TempDir dir;
    // With --inspect no OSM file is written, so the expected messages end without a "Wrote" line.
    // Two examples per type give the header two groups of four example columns.
    CommandResult r =
        runVextrel({"--input", testMap("types.img"), "--inspect", "--types-out", dir / "types.csv", "--poi-examples", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The 8 polygons are three of 0xd, two of 0x1a, one each of 0x4b and 0x53, and the unnamed one
    // of 0x10f04. The named polygon of 0x10f04 is written although its code has no tags, so the
    // type counts as left out and as written.
    EXPECT_EQ(r.err, header + "Type catalog: 5 POI, 5 line and 7 area types -> " + (dir / "types.csv") + "\n" +
                         finished + "Left out 8 untagged polygons of 5 types (see --types-out)\n");
    // The typ_label column is the first entry of typ_labels. A type with fewer than two examples
    // fills the free columns with empty fields, which keeps the rows equally wide. The third 0x6
    // line, unnamed, finds no room among the examples. Example order is not output order: Short
    // Street comes first here, Long Street first in the OSM file of the next test.
    EXPECT_EQ(readFile(dir / "types.csv"),
    "feature,code,kind,count,written,named,default_tags,configured_rules,typ_label,typ_labels,typ_colours,example1_lat,example1_lon,example1_name,example1_map,example2_lat,example2_lon,example2_name,example2_map\n"
    "poi,\"0x2c0b\",classic,3,3,1,\"garmin:legend=church;amenity=place_of_worship\",0,\"Church\",\"0x04=Church;0x01=Église\",\"icon\",45.6019950,13.7019897,\"Saint Mark\",\"90000001\",45.6019950,13.7037063,\"\",\"90000001\"\n"
    "poi,\"0x2f06\",classic,1,1,1,\"\",0,\"Cash\",\"0x00=Cash\",\"icon\",45.6019950,13.7079978,\"Cash Point\",\"90000001\",,,,\n"
    "poi,\"0x640e\",classic,1,1,1,\"garmin:legend=bus_stop_station;highway=bus_stop\",0,\"\",\"\",\"\",45.6019950,13.7088561,\"Stop Square\",\"90000001\",,,,\n"
    "poi,\"0x6501\",classic,2,2,1,\"garmin:legend=restaurant;amenity=restaurant\",0,\"Inn\",\"0x04=Inn;0x01=Auberge\",\"icon\",45.6019950,13.7045646,\"Green Inn\",\"90000001\",45.6019950,13.7054229,\"\",\"90000001\"\n"
    "poi,\"0x11602\",extended,2,2,0,\"\",0,\"Guidepost\",\"0x04=Guidepost;0x01=Poteau indicateur\",\"icon\",45.6019950,13.7071395,\"\",\"90000001\",45.6019950,13.7062812,\"\",\"90000001\"\n"
    "line,\"0x2\",classic,1,1,1,\"highway=primary\",0,\"\",\"\",\"\",45.6092906,13.7019897,\"Main Road\",\"90000001\",,,,\n"
    "line,\"0x6\",classic,3,3,2,\"highway=residential\",0,\"Street\",\"0x04=Street;0x01=Rue\",\"#808080\",45.6041408,13.7019897,\"Short Street\",\"90000001\",45.6032825,13.7019897,\"Long Street\",\"90000001\"\n"
    "line,\"0x18\",classic,1,1,1,\"waterway=stream\",0,\"Stream\",\"0x04=Stream;0x01=Ruisseau\",\"#0080ff;#c0e0ff\",45.6084323,13.7019897,\"Clear Brook\",\"90000001\",,,,\n"
    "line,\"0x10e01\",extended,2,2,1,\"highway=path;foot=yes;trailblazed=yes;garmin:route_overlay=yes;colour=#0000ff\",0,\"Blue trail\",\"0x04=Blue trail;0x01=Sentier balisé bleu\",\"#0000ff\",45.6058574,13.7019897,\"Blue Way\",\"90000001\",45.6067157,13.7019897,\"\",\"90000001\"\n"
    "line,\"0x10e02\",extended,1,1,0,\"highway=path;foot=yes;trailblazed=yes;garmin:route_overlay=yes;colour=#ffcc00\",0,\"Yellow trail\",\"0x04=Yellow trail;0x01=Sentier balisé jaune\",\"#ffcc00;#604000\",45.6075740,13.7019897,\"\",\"90000001\",,,,\n"
    "area,\"0xd\",classic,3,0,0,\"\",0,\"Quarry\",\"0x04=Quarry;0x01=Carrière\",\"#c0a080\",45.6148696,13.7041354,\"\",\"90000001\",45.6148696,13.7062812,\"\",\"90000001\"\n"
    "area,\"0x1a\",classic,2,0,0,\"\",0,\"Cemetery\",\"0x04=Cemetery;0x01=Cimetière\",\"#404040\",45.6170154,13.7019897,\"\",\"90000001\",45.6170154,13.7041354,\"\",\"90000001\"\n"
    "area,\"0x3c\",classic,1,1,1,\"natural=water\",0,\"Lake\",\"0x04=Lake\",\"#4080ff;#80c0ff\",45.6148696,13.7019897,\"Round Lake\",\"90000001\",,,,\n"
    "area,\"0x4b\",classic,1,0,0,\"\",0,\"\",\"\",\"\",45.5999994,13.6999941,\"\",\"90000001\",,,,\n"
    "area,\"0x50\",classic,2,2,1,\"natural=wood\",0,\"Forest\",\"0x04=Forest;0x01=Forêt fermée\",\"#008000;#80c080\",45.6127238,13.7019897,\"Dark Wood\",\"90000001\",45.6127238,13.7041354,\"\",\"90000001\"\n"
    "area,\"0x53\",classic,1,0,0,\"\",0,\"\",\"\",\"\",45.6170154,13.7062812,\"\",\"90000001\",,,,\n"
    "area,\"0x10f04\",extended,2,1,1,\"\",0,\"Nature reserve\",\"0x04=Nature reserve;0x01=Réserve naturelle\",\"#c0ffc0\",45.6127238,13.7062812,\"Green Reserve\",\"90000001\",45.6127238,13.7084270,\"\",\"90000001\"\n");
}

// Rules of every mode, with and without a name filter, for lines and areas:
// the written tags are exactly what the rules say, "drop" removes, an
// unnamed polygon of a code without tags is written once a rule tags it.
TEST(TypeCatalog, LineAndAreaRulesChangeTheWrittenTags)
{
    TempDir dir;
    // One code per mode, and 0x10e02 gets no rule, so its built-in tags must survive unchanged.
    // The name filter "Short" must leave Long Street and the unnamed 0x6 line as they were.
    writeFile(dir / "lines.csv", "code,name_contains,mode,tags,note\n"
                                 "0x6,Short,append,surface=asphalt,only the short street\n"
                                 "0x10e01,,replace,highway=footway,\n"
                                 "0x18,,keep_raw,,\n"
                                 "0x2,,drop,,\n");
    // The "Dark" filter drops Dark Wood and must spare the unnamed forest. A keep_raw rule adds no
    // tags, so the two 0x1a polygons stay untagged and are still left out.
    writeFile(dir / "areas.csv", "code,name_contains,mode,tags,note\n"
                                 "0xd,,append,landuse=quarry,unnamed and untagged\n"
                                 "0x50,Dark,drop,,\n"
                                 "0x10f04,,replace,leisure=nature_reserve,\n"
                                 "0x1a,,keep_raw,,still untagged\n");
    CommandResult r = runVextrel({"--input", testMap("types.img"), "--output", dir / "out.osm", "--line-overrides",
                                  dir / "lines.csv", "--area-overrides", dir / "areas.csv", "--types-out",
                                  dir / "types.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Four polygons remain untagged: two of 0x1a, one of 0x4b and one of 0x53. Main Road and Dark
    // Wood, removed by drop rules, are not in this number, which covers untagged polygons alone.
    EXPECT_EQ(r.err, "Loaded 4 line override rules from " + (dir / "lines.csv") + "\nLoaded 4 area override rules from " +
                         (dir / "areas.csv") + "\n" + header + "Type catalog: 5 POI, 5 line and 7 area types -> " +
                         (dir / "types.csv") + "\n" + finished +
                         "Left out 4 untagged polygons of 3 types (see --types-out)\nWrote " + (dir / "out.osm") + "\n");

    using Tags = std::vector<std::pair<std::string, std::string>>;
    // Tags are kept as ordered lists, one per way, so the comparison below checks the order of
    // ways and of the tags within each, and would notice a duplicated key.
    std::vector<Tags> ways;
    for (const OsmWay& way : parseOsm(readFile(dir / "out.osm")).ways) ways.push_back(way.tags);
    const Tags street{{"garmin:type", "0x6"}, {"garmin:feature", "polyline"}};
    const Tags blue{{"garmin:type", "0x10e01"}, {"garmin:feature", "extended_polyline"}};
    const Tags quarry{{"garmin:type", "0xd"}, {"landuse", "quarry"}};
    // The base list comes in by value, so the shared constants stay unchanged from one call to the
    // next.
    auto with = [](Tags tags, const Tags& more) {
        tags.insert(tags.end(), more.begin(), more.end());
        return tags;
    };
    // Seven lines and seven areas: 8 lines less the dropped 0x2, and 12 areas less four untagged
    // and one dropped. Extended lines come after the areas. The replace and keep_raw rules take
    // away the built-in tags only: garmin:type, garmin:feature and the name stay, as Clear Brook
    // without waterway=stream shows.
    EXPECT_EQ(ways, (std::vector<Tags>{
                        with(street, {{"name", "Long Street"}, {"highway", "residential"}}),
                        with(street, {{"name", "Short Street"}, {"highway", "residential"}, {"surface", "asphalt"}}),
                        with(street, {{"highway", "residential"}}),
                        {{"garmin:type", "0x18"}, {"garmin:feature", "polyline"}, {"name", "Clear Brook"}},
                        quarry,
                        quarry,
                        quarry,
                        {{"garmin:type", "0x3c"}, {"name", "Round Lake"}, {"natural", "water"}},
                        {{"garmin:type", "0x50"}, {"natural", "wood"}},
                        {{"garmin:type", "0x10f04"}, {"name", "Green Reserve"}, {"leisure", "nature_reserve"}},
                        {{"garmin:type", "0x10f04"}, {"leisure", "nature_reserve"}},
                        with(blue, {{"name", "Blue Way"}, {"highway", "footway"}}),
                        with(blue, {{"highway", "footway"}}),
                        {{"garmin:type", "0x10e02"},
                         {"garmin:feature", "extended_polyline"},
                         {"highway", "path"},
                         {"foot", "yes"},
                         {"trailblazed", "yes"},
                         {"garmin:route_overlay", "yes"},
                         {"colour", "#ffcc00"}},
                    }));

    // The catalog counts what the rules let through and how many rules each
    // code has.
    std::map<std::string, std::string> written;
    for (const std::string& line : splitLines(readFile(dir / "types.csv"))) {
        size_t at = 0;
        std::vector<std::string> fields;
        // Eight fields reach as far as configured_rules. Splitting at plain commas works because
        // the quoted fields up to there join their tags with semicolons; names and labels come
        // later in the row.
        for (int i = 0; i < 8; ++i) {
            // The search starts behind the previous comma. For 0x6 the fields become line, "0x6",
            // classic, 3, 3, 2, the default tags and 1.
            size_t comma = line.find(',', at);
            fields.push_back(line.substr(at, comma - at));
            at = comma + 1;
        }
        // Field 4 is the written count and field 7 the number of rules, so 0x6 gives the key line
        // "0x6" with the value "3 1". The code keeps its quotes in the key. The heading row and
        // the points, which have no rules in this run, are skipped.
        if (fields[0] != "poi" && fields[0] != "feature") written[fields[0] + " " + fields[1]] = fields[4] + " " + fields[7];
    }
    // A rule counts for its code even when nothing is written, as for 0x2 and 0x1a with "0 1".
    // Both 0x10f04 polygons are written now, the unnamed one because its rule gives it a tag.
    EXPECT_EQ(written, (std::map<std::string, std::string>{{"line \"0x2\"", "0 1"},
                                                           {"line \"0x6\"", "3 1"},
                                                           {"line \"0x18\"", "1 1"},
                                                           {"line \"0x10e01\"", "2 1"},
                                                           {"line \"0x10e02\"", "1 0"},
                                                           {"area \"0xd\"", "3 1"},
                                                           {"area \"0x1a\"", "0 1"},
                                                           {"area \"0x3c\"", "1 0"},
                                                           {"area \"0x4b\"", "0 0"},
                                                           {"area \"0x50\"", "1 1"},
                                                           {"area \"0x53\"", "0 0"},
                                                           {"area \"0x10f04\"", "2 1"}}));
}

// Workers count apart and the run adds up: the same catalog for any number.
TEST(TypeCatalog, IsTheSameForEveryNumberOfWorkers)
{
    TempDir dir;
    std::string first;
    for (const char* jobs : {"1", "3", "4"}) {
        const std::string path = dir / ("types-" + std::string(jobs) + ".csv");
        CommandResult r = runVextrel({"--input", testMap("four-tiles.img"), "--inspect", "--types-out", path,
                                      "--jobs", jobs, "--poi-examples", "3"});
        ASSERT_EQ(r.status, 0) << r.err;
        // The catalog of the single worker becomes the reference for the runs with 3 and 4.
        if (first.empty()) first = readFile(path);
        EXPECT_EQ(readFile(path), first) << jobs;
    }
    // The heading and 17 types. Without this check, catalogs that were all empty would also count
    // as equal.
    EXPECT_EQ(splitLines(first).size(), 18u);
}

// Puts byte sequences end to end in the order given; it builds the record lists of the collapse
// test.
imgtest::Bytes joined(std::initializer_list<imgtest::Bytes> parts)
{
    imgtest::Bytes all;
    for (const imgtest::Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A classic record of a line (type byte below 0x40) or area at `lon`, `lat`
// map units from the subdivision's centre, its deltas 3 bits each under
// individual signs (base byte 0): 1 is +1, 7 is -1.
imgtest::Bytes shape(uint8_t type, int16_t lon, const imgtest::Bytes& stream)
{
    // The three zeros after the type leave the shape without a label, hence named 0 in the
    // catalog. The longitude offset is stored low byte first and the latitude offset is 0. The
    // stream's length has a single byte, so a stream may hold at most 255 bytes, and it does not
    // include the base byte that follows.
    imgtest::Bytes record = {type, 0, 0, 0, uint8_t(lon), uint8_t(uint16_t(lon) >> 8), 0, 0,
                             uint8_t(stream.size()), 0x00};
    record.reserve(record.size() + stream.size());
    record.insert(record.end(), stream.begin(), stream.end());
    return record;
}

// Shapes whose points round to too few E7 positions for a way never reach
// the file: the catalog writes what the file holds, standard error names
// them beside the untagged areas, and the rebuild, reading the stage, never
// sees them. A run for the reports only counts alike.
TEST(TypeCatalog, ShapesThatCollapseAreLeftOutAndSaidSo)
{
    // The two sign bits, then (dx, dy) pairs of 3 bits.
    const imgtest::Bytes step = {0x24};           // (1,1): two points
    // Fields are read from the lowest bit up: 0x24 shifted right by the two sign bits is binary
    // 001001, so dx = 1 and dy = 1. Here all bits are 0, which leaves a line with two points and
    // one position.
    const imgtest::Bytes still = {0x00};          // (0,0): one position twice
    // The bytes form 0x0804; without the sign bits that is 0x201, read as 1, 0, 0, 1. Two pairs
    // take 14 bits, and the two spare bits are too few for another pair. Three distinct positions
    // make this the one area shape that survives.
    const imgtest::Bytes triangle = {0x04, 0x08};  // (1,0), (0,1)
    // 0x3F24 without the sign bits is 0xFC9, read as 1, 1, 7, 7. The third point falls on the
    // first, so three points give two positions, one short of an area.
    const imgtest::Bytes back = {0x24, 0x3F};     // (1,1), (-1,-1): A,B,A
    const imgtest::Bytes point = {0x00, 0x00};    // (0,0), (0,0): A,A,A
    // The shapes start 10 map units apart, so none of them shares a position with another and the
    // node count stays predictable.
    const imgtest::Bytes lines = joined({shape(0x06, 0, step), shape(0x06, 10, still)});
    // The 0x4B triangle has a sound outline, so it must be counted as untagged and not as
    // collapsed.
    const imgtest::Bytes areas = joined({shape(0x50, 20, triangle), shape(0x50, 30, back), shape(0x50, 40, point),
                                         shape(0x4B, 50, triangle)});  // the last of a code without tags
    // Each line record has 10 + 1 bytes, so the two lines take 22 and the two-byte pointer in
    // front of them says 24, low byte first.
    imgtest::MapContent map;
    // The polygons' start, then the polylines and the polygons.
    map.rgn.classic = joined({{uint8_t(2 + lines.size()), uint8_t((2 + lines.size()) >> 8)}, lines, areas});
    map.tre.subdivisions = {imgtest::TreSubdivision{0, 0xC0, 0, 0, 100, 100, {0, 0, 0}}};
    imgtest::ImgBuilder img;
    img.addMap("31000001", map);
    TempDir dir;
    const imgtest::Bytes bytes = img.image();
    // Built from a pair of iterators, the string keeps the zero bytes of the image.
    writeFile(dir / "collapse.img", std::string(bytes.begin(), bytes.end()));

    // The same sentence is expected from all three runs: the plain one, the rebuild and the
    // inspection.
    const std::string leftOut = "Left out 1 untagged polygons of 1 types, 2 polygons that collapse to fewer than "
                                "three positions and 1 line that collapses to one position (see --types-out)\n";
    // One map unit is 360 / 2^24 degrees, so the offset 50 of the 0x4b triangle reads 0.0010729.
    // The 0x50 example at 0.0008583 is offset 40, the shape with a single position: examples may
    // show shapes that are not written.
    const std::string catalog =
        "feature,code,kind,count,written,named,default_tags,configured_rules,typ_label,typ_labels,typ_colours,"
        "example1_lat,example1_lon,example1_name,example1_map\n"
        "line,\"0x6\",classic,2,1,0,\"highway=residential\",0,\"\",\"\",\"\",0.0000000,0.0000000,\"\",\"31000001\"\n"
        "area,\"0x4b\",classic,1,0,0,\"\",0,\"\",\"\",\"\",0.0000000,0.0010729,\"\",\"31000001\"\n"
        "area,\"0x50\",classic,3,1,0,\"natural=wood\",0,\"\",\"\",\"\",0.0000000,0.0008583,\"\",\"31000001\"\n";
    // Running inside the temporary directory with relative names keeps its path out of the
    // messages, so they can be compared literally.
    CommandResult r = runVextrel({"--input", "collapse.img", "--output", "out.osm", "--types-out", "types.csv",
                                  "--poi-examples", "1"},
                                 dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // The Finished line still says 2 lines and 4 areas, since it counts shapes as read, before
    // collapsed and untagged ones are left out.
    EXPECT_EQ(r.err, "Maps=1 TYP icons=0 jobs=1\n  map 31000001 finest=24 extended-route-bpc=24 \n"
                     "Type catalog: 0 POI, 1 line and 2 area types -> types.csv\n"
                     "Finished 1 maps; lines=2 areas=4 rawPOIs=0 uniquePOItypes=0 parseStops=0 "
                     "extendedOutsideBounds=0\n" +
                         leftOut + "Wrote out.osm\n");
    EXPECT_EQ(readFile(dir / "types.csv"), catalog);
    const OsmData osm = parseOsm(readFile(dir / "out.osm"));
    // The two-point line and the 0x50 triangle.
    EXPECT_EQ(osm.ways.size(), 2u);

    CommandResult rebuilt = runVextrel({"--input", "collapse.img", "--output", "rebuilt.osm", "--rebuild",
                                        "--types-out", "rebuilt.csv", "--poi-examples", "1"},
                                       dir.path());
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
    // The five nodes are two of the line and three of the triangle. The counts before the arrows
    // already lack the collapsed shapes. Only the beginning of the Rebuilt line is compared, hence
    // find and not equality.
    EXPECT_NE(rebuilt.err.find(leftOut + "Rebuilt: nodes 5 -> 5, lines 1 -> 1, areas 1 -> 1 "), std::string::npos)
        << rebuilt.err;
    EXPECT_EQ(readFile(dir / "rebuilt.csv"), catalog);

    CommandResult inspected = runVextrel(
        {"--input", "collapse.img", "--inspect", "--types-out", "inspected.csv", "--poi-examples", "1"}, dir.path());
    ASSERT_EQ(inspected.status, 0) << inspected.err;
    // No OSM file is asked for here, yet the collapsed shapes must be found and counted the same.
    EXPECT_NE(inspected.err.find(leftOut), std::string::npos) << inspected.err;
    EXPECT_EQ(readFile(dir / "inspected.csv"), catalog);
}

// Calls leftOutLine directly, since the sentence depends on which counts are zero. Two parts are
// joined by "and", three by a comma and "and", and all zeros give an empty line. The collapsed
// shapes have a singular form, while the untagged part always reads "polygons" and "types".
TEST(TypeCatalog, TheLeftOutLineNamesWhatItCounts)
{
    using vector_export::LeftOut;
    // The numbers are, in order, untagged polygons, their types, collapsed polygons and collapsed
    // lines.
    const struct {
        LeftOut left;
        std::string line;
    } cases[] = {
        {{0, 0, 0, 0}, ""},
        // As it has always read.
        {{5, 1, 0, 0}, "Left out 5 untagged polygons of 1 types (see --types-out)"},
        {{26178, 18, 139, 0},
         "Left out 26178 untagged polygons of 18 types and 139 polygons that collapse to fewer than three positions "
         "(see --types-out)"},
        {{0, 0, 1, 0}, "Left out 1 polygon that collapses to fewer than three positions (see --types-out)"},
        {{0, 0, 0, 1}, "Left out 1 line that collapses to one position (see --types-out)"},
        {{0, 0, 0, 2}, "Left out 2 lines that collapse to one position (see --types-out)"},
        {{0, 0, 139, 1},
         "Left out 139 polygons that collapse to fewer than three positions and 1 line that collapses to one "
         "position (see --types-out)"},
        {{26178, 18, 139, 1},
         "Left out 26178 untagged polygons of 18 types, 139 polygons that collapse to fewer than three positions "
         "and 1 line that collapses to one position (see --types-out)"},
    };
    for (const auto& c : cases) EXPECT_EQ(vector_export::leftOutLine(c.left), c.line);
}

} // namespace

namespace {

// legend.img with its last point record, 0x1100 "Hameau" / "Hamlet" with a
// 1x1 day image, rewritten as a record of labels and no bitmap, the form
// mkgmap cannot compile: flags 0x04, a 0x0 size, the labels at once. The
// point data shrinks by the six bytes of the image.
std::string legendWithoutBitmap(const TempDir& dir)
{
    std::string image = readFile(testMap("legend.img"));
    // The signature stands two bytes into the TYP header, so this is the header's start, from
    // which the offsets below are counted.
    const size_t typ = image.find("GARMIN TYP") - 2;
    // Reads four bytes, lowest first in the file, by starting at the highest. The cast to uint8_t
    // matters where char is signed: a byte of 0x80 or more would otherwise extend its sign over
    // the whole value.
    const auto u32 = [&](size_t at) {
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i) value = value << 8 | uint8_t(image[at + size_t(i)]);
        return value;
    };
    const uint32_t data = u32(typ + 0x17);
    const uint32_t length = u32(typ + 0x1B);
    // The s suffix keeps the zero bytes that end each label; a plain literal would stop at the
    // first one. The string has 17 bytes.
    const std::string labels = "\x21\x01Hameau\0\x04Hamlet\0"s;
    // The record is 9 bytes followed by the 17 of the labels, so it starts 26 bytes before the end
    // of the point data.
    const size_t at = typ + data + length - labels.size() - 9;
    // Guards the assumption that this record is the last one, should legend.img change. The
    // function returns a value, so the ASSERT macros, which need a void function, cannot be used
    // here.
    EXPECT_EQ(image.compare(at, 4, "\x05\x01\x01\x01"), 0) << "the record of 0x1100 is no longer last";
    // 3 + 17 + 6 bytes replace 9 + 17, so the image keeps its size, the record keeps its start,
    // and nothing after it moves. The six zeros fall outside the shortened point data.
    image.replace(at, 9 + labels.size(), "\x04\x00\x00"s + labels + std::string(6, '\0'));
    // Writes the new length over the old one, lowest byte first; the conversion to char keeps the
    // low eight bits of each shift.
    for (int i = 0; i < 4; ++i) image[typ + 0x1B + size_t(i)] = char((length - 6) >> (8 * i));
    writeFile(dir / "legend.img", image);
    return dir / "legend.img";
}

} // namespace

// A point type whose TYP record has labels and no bitmap is listed with its
// labels, beside one whose record has a (1x1) bitmap.
TEST(TypeCatalog, PointLabelsWithoutABitmap)
{
    TempDir dir;
    CommandResult r = runVextrel({"--input", legendWithoutBitmap(dir), "--inspect", "--types-out", dir / "types.csv",
                                  "--poi-examples", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> rows;
    // Calling rfind with position 0 tests for a prefix, so only the rows of these two point types
    // are kept.
    for (const std::string& line : splitLines(readFile(dir / "types.csv")))
        if (line.rfind("poi,\"0xc00\"", 0) == 0 || line.rfind("poi,\"0x1100\"", 0) == 0) rows.push_back(line);
    // Both rows have an empty colours column, so the 1x1 bitmap of 0xc00 is not reported as an
    // icon. The French label is listed first in both and therefore becomes typ_label.
    EXPECT_EQ(rows, (std::vector<std::string>{
        "poi,\"0xc00\",classic,1,1,1,\"\",0,\"Petite ville\",\"0x01=Petite ville;0x04=Small town\",\"\",46.5049982,6.5019965,\"Grandbourg\",\"91000001\"",
        "poi,\"0x1100\",classic,1,1,1,\"\",0,\"Hameau\",\"0x01=Hameau;0x04=Hamlet\",\"\",46.5049982,6.5169954,\"La Borie\",\"91000001\"",
    }));
}
