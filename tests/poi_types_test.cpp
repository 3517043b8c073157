/*
 * Checks the catalog of POI types from the inside out: the hash that orders example POIs, the
 * bounded list addSample keeps for a type, the CSV that writePoiTypes makes of such lists, and
 * whole runs of the command on map images. The parts lean on each other: inExampleOrder rebuilds
 * the expected order from sampleHash, whose own values are pinned by fixed numbers, and both the
 * list tests and the real-map test compare against it. Tests that write a catalog in this process
 * share global rule and style tables, so their fixture fills and empties them. The command runs
 * get their rules through options instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>

#include "support/command.hpp"
#include "vector/curation/csv.hpp"
#include "vector/curation/poi_overrides.hpp"
#include "vector/curation/poi_types.hpp"
#include "vector/tags/styles.hpp"

using namespace vector_export;

namespace {

std::vector<std::string> names(const std::vector<Sample>& samples)
{
    std::vector<std::string> result;
    for (const Sample& s : samples) result.push_back(s.name);
    return result;
}

// The hash decides which examples are kept and in what order, so another field order, rounding or
// constant would change catalogs for the same maps. That is why exact values are pinned, not just
// equality between samples.
TEST(SampleHash, IsFnv1aOverMapLatLonName)
{
    // Reference values computed independently of this code.
    EXPECT_EQ(sampleHash(Sample{"30000001", "Cafe", 52.52, 13.4}), 17083597336352055107ull);
    EXPECT_EQ(sampleHash(Sample{"m", "", -0.1276, 51.5072}), 16967566219793946258ull);
    // Empty map and name are valid input and have a fixed hash too.
    EXPECT_EQ(sampleHash(Sample{}), 12081654081920838422ull);
    // Seven decimals, rounded: a difference below them does not show.
    EXPECT_EQ(sampleHash(Sample{"30000001", "Cafe", 52.52000004, 13.39999996}), 17083597336352055107ull);
    // 52.52000006 rounds to 52.5200001, one step up in the seventh decimal, while 52.52000004
    // above still rounds to 52.5200000.
    EXPECT_NE(sampleHash(Sample{"30000001", "Cafe", 52.52000006, 13.4}), 17083597336352055107ull);
}

// Samples at distinct positions, named "n<i>" or unnamed.
std::vector<Sample> someSamples(int count, bool named)
{
    std::vector<Sample> samples;
    // The steps of 0.001 and 0.0007 degrees are far above the seventh decimal, so addSample takes
    // no two of these for the same POI, even when they are unnamed. The map names cycle through
    // 41000000 to 41000003.
    for (int i = 0; i < count; ++i)
        samples.push_back(Sample{"4100000" + std::to_string(i % 4), named ? "n" + std::to_string(i) : "",
                                 46.0 + i * 0.001, 7.0 + i * 0.0007});
    return samples;
}

// The reference for the order addSample must keep: named samples first, then ascending hash within
// each group. It sorts everything at once, so it can check a list that was built one insertion at
// a time.
std::vector<Sample> inExampleOrder(std::vector<Sample> samples)
{
    std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) {
        // Reached only when exactly one of the two is named; that one sorts first and the hashes
        // are not looked at.
        if (a.name.empty() != b.name.empty()) return !a.name.empty();
        return sampleHash(a) < sampleHash(b);
    });
    return samples;
}

TEST(AddSample, KeepsTheFirstNInExampleOrder)
{
    // With no names at all, the hash alone decides which three of the eight stay.
    std::vector<Sample> unnamed = someSamples(8, false);
    PoiTypeInfo info;
    for (const Sample& s : unnamed) addSample(info, s, 3);
    std::vector<Sample> expected = inExampleOrder(unnamed);
    expected.resize(3);
    ASSERT_EQ(info.samples.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(sampleHash(info.samples[i]), sampleHash(expected[i])) << i;

    // A named sample goes before every unnamed one, whatever its hash.
    Sample named{"m", "Named", 1, 2};
    // The list is already full at 3, so the named sample goes in front and pushes out the last
    // one, expected[2]; expected[0] and expected[1] each move down a place.
    addSample(info, named, 3);
    EXPECT_EQ(names(info.samples), (std::vector<std::string>{"Named", "", ""}));
    EXPECT_EQ(sampleHash(info.samples[1]), sampleHash(expected[0]));
    EXPECT_EQ(sampleHash(info.samples[2]), sampleHash(expected[1]));
}

TEST(AddSample, RefusesTheSamePoiFromAnotherMapSet)
{
    PoiTypeInfo info;
    addSample(info, Sample{"a", "Inn", 46.0, 7.0}, 5);
    // At seven decimals these coordinates read 46.0000000 and 7.0000000, the same as the first
    // sample's. The map names differ, and the map is part of the hash, so equal hashes cannot be
    // what marks a repeat: name and position are.
    addSample(info, Sample{"b", "Inn", 46.0 + 4e-8, 7.0 - 4e-8}, 5);
    EXPECT_EQ(info.samples.size(), 1u);
    // Farther apart, or under another name, it is another example.
    addSample(info, Sample{"b", "Inn", 46.0 + 6e-8, 7.0}, 5);
    addSample(info, Sample{"b", "Inn", 46.0, 7.0 - 6e-8}, 5);
    // Names are compared with their case, so "inn" is not "Inn". With the first sample and the two
    // shifted ones this makes four.
    addSample(info, Sample{"a", "inn", 46.0, 7.0}, 5);
    EXPECT_EQ(info.samples.size(), 4u);
}

TEST(AddSample, GivesTheSameExamplesWhateverWayTheSamplesCome)
{
    // The workers' catalogs are merged sample by sample, so a type's examples
    // must not depend on which worker met which POI.
    std::vector<Sample> all = someSamples(25, false);
    for (const Sample& s : someSamples(6, true)) all.push_back(s);
    // There are 6 named and 25 unnamed samples. Limits 1 and 5 leave room for named ones only,
    // while 20 takes all 6 named and 14 unnamed, so the border between the groups is tested as
    // well.
    for (int limit : {1, 5, 20}) {
        PoiTypeInfo single;
        for (const Sample& s : all) addSample(single, s, limit);
        // The fixed seed makes a failing round come back on the next run with the same library.
        std::mt19937 random(7);
        for (int round = 0; round < 10; ++round) {
            std::vector<Sample> shuffled = all;
            std::shuffle(shuffled.begin(), shuffled.end(), random);
            // Rounds 0 to 9 use 1, 2, 3, 4, 1, 2 and so on workers, so the plain case of one
            // worker is covered too.
            size_t workers = 1 + round % 4;
            std::vector<PoiTypeInfo> parts(workers);
            // Each part is cut to the limit before merging. Nothing is lost by that: a sample
            // dropped here has `limit` better ones in its own part, so it could not be among the
            // best `limit` of all.
            for (size_t i = 0; i < shuffled.size(); ++i) addSample(parts[i % workers], shuffled[i], limit);
            PoiTypeInfo merged;
            // Counts down from workers - 1 to 0; the test comes before the decrement, so the
            // unsigned index is never used after it wraps. Merging the last part first is one more
            // change of order that must not show.
            for (size_t w = workers; w-- > 0;)
                for (const Sample& s : parts[w].samples) addSample(merged, s, limit);
            // Must be an ASSERT: the loop below indexes both lists by the size of one.
            ASSERT_EQ(merged.samples.size(), single.samples.size());
            for (size_t i = 0; i < merged.samples.size(); ++i)
                EXPECT_EQ(sampleHash(merged.samples[i]), sampleHash(single.samples[i])) << limit << " " << round;
        }
    }
}

// gStyles and overrides are process-wide: the fixture leaves them as it found them.
class WritePoiTypes : public ::testing::Test {
protected:
    void SetUp() override
    {
        overrides.clear();
        // An empty Icon is enough, since the catalog's icon column tells only whether the code has
        // an entry. One code is classic and one extended, so both kinds are looked up.
        gStyles.icons[0x2c0b] = Icon{};
        gStyles.icons[0x11602] = Icon{};
    }
    void TearDown() override
    {
        // Runs even when an ASSERT ends the test early, so no rule or icon leaks into a later
        // test.
        overrides.clear();
        gStyles.icons.erase(0x2c0b);
        gStyles.icons.erase(0x11602);
    }

    // Writes the catalog and returns what was printed.
    std::string write(const std::string& path, const PoiCatalog& catalog, int limit)
    {
        ::testing::internal::CaptureStderr();
        writePoiTypes(path, catalog, Curation{}, limit);
        return ::testing::internal::GetCapturedStderr();
    }

    TempDir dir;
};

TEST_F(WritePoiTypes, WritesOneRowPerCodeWithItsExamples)
{
    // The column configured_rules is the length of a code's rule list, 2 here. The code 0x2f06
    // below has a rule but no catalog entry, and so gets no row.
    overrides[0x6501] = {PoiOverride{}, PoiOverride{}};
    overrides[0x2f06] = {PoiOverride{}};
    PoiCatalog catalog;
    // The numbers are the count and how many of those are named. Codes go in out of order on
    // purpose: rows must come by number, with 0x11602 last, where sorting as text would put it
    // first.
    catalog[0x11602] = PoiTypeInfo{3, 0, {Sample{"m1", "", -0.1276, -12.5}}};
    // Quotes are doubled, and CR and LF each become one space, so the space before them makes
    // three in the expected row and a row stays on one line. The latitude 42.69770818 is written
    // rounded, as 42.6977082.
    catalog[0x6501] = PoiTypeInfo{2, 2, {Sample{"m2", "Say \"hi\", \r\nthere", 52.52, 13.4},
                                         Sample{"m,3", "Ёлочка", 42.69770818, 23.3225155}}};
    catalog[0x2c0b] = PoiTypeInfo{1, 0, {}};
    std::string path = dir / "types.csv";
    writeFile(path, "an older, longer catalog that must go away\n\n\n\n\n\n\n\n\n\n");
    EXPECT_EQ(write(path, catalog, 2), "POI unique-type catalog: 3 types -> " + path + "\n");
    // A limit of 2 gives every row two groups of four fields. A missing example leaves its fields
    // bare, as in the eight of 0x2c0b, while an example without a name has a quoted empty name, as
    // in 0x11602.
    EXPECT_EQ(readFile(path),
              "code,kind,count,named,default_tags,has_typ_icon,configured_rules,"
              "example1_lat,example1_lon,example1_name,example1_map,example2_lat,example2_lon,example2_name,example2_map\n"
              "\"0x2c0b\",classic,1,0,\"garmin:legend=church;amenity=place_of_worship\",yes,0,,,,,,,,\n"
              "\"0x6501\",classic,2,2,\"garmin:legend=restaurant;amenity=restaurant\",no,2,"
              "52.5200000,13.4000000,\"Say \"\"hi\"\",   there\",\"m2\","
              "42.6977082,23.3225155,\"Ёлочка\",\"m,3\"\n"
              "\"0x11602\",extended,3,0,\"\",yes,0,-0.1276000,-12.5000000,\"\",\"m1\",,,,\n");
}

TEST_F(WritePoiTypes, HeaderAndRowsHaveFourColumnsPerExample)
{
    PoiCatalog catalog;
    catalog[0x2f06] = PoiTypeInfo{1, 1, {Sample{"m", "x", 1, 2}}};
    catalog[0x2f05] = PoiTypeInfo{1, 1, {}};
    write(dir / "one.csv", catalog, 1);
    EXPECT_EQ(splitLines(readFile(dir / "one.csv")),
              (std::vector<std::string>{"code,kind,count,named,default_tags,has_typ_icon,configured_rules,"
                                        "example1_lat,example1_lon,example1_name,example1_map",
                                        "\"0x2f05\",classic,1,1,\"amenity=post_office\",no,0,,,,",
                                        "\"0x2f06\",classic,1,1,\"\",no,0,1.0000000,2.0000000,\"x\",\"m\""}));

    write(dir / "twenty.csv", catalog, 20);
    std::vector<std::string> rows = splitLines(readFile(dir / "twenty.csv"));
    ASSERT_EQ(rows.size(), 3u);
    std::vector<std::string> header = csvParse(rows[0]);
    // 7 fixed columns and 20 groups of 4 make 87. The last group starts at 7 + 19 * 4 = 83 and
    // ends at 86.
    ASSERT_EQ(header.size(), 87u);
    EXPECT_EQ(header[83], "example20_lat");
    EXPECT_EQ(header[86], "example20_map");
    for (const std::string& row : rows) EXPECT_EQ(csvParse(row).size(), 87u) << row;
    // The one example, then nineteen groups of four empty fields.
    EXPECT_EQ(rows[2].substr(rows[2].size() - 80), ",\"m\"" + std::string(76, ','));
}

TEST_F(WritePoiTypes, AnEmptyCatalogHasTheHeaderOnly)
{
    EXPECT_EQ(write(dir / "types.csv", {}, 1), "POI unique-type catalog: 0 types -> " + (dir / "types.csv") + "\n");
    EXPECT_EQ(splitLines(readFile(dir / "types.csv")).size(), 1u);
    // Without a path nothing is written or printed.
    EXPECT_EQ(write("", {{0x2f06, PoiTypeInfo{1, 1, {}}}}, 5), "");
}

TEST_F(WritePoiTypes, FailsWhenTheFileCannotBeWritten)
{
    // The lambda gives an empty string when nothing is thrown, so a missing exception fails the
    // comparison too.
    EXPECT_EQ(
        [&] {
            try {
                // The path is a directory, which cannot be opened for writing.
                writePoiTypes(dir.path(), {}, Curation{}, 1);
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
            return std::string();
        }(),
        "Cannot write " + dir.path());
    // The device takes the open but no byte: only the end of the writing shows.
    EXPECT_EQ(
        [&] {
            try {
                writePoiTypes("/dev/full", {{0x2f06, PoiTypeInfo{1, 1, {}}}}, Curation{}, 1);
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
            return std::string();
        }(),
        "Cannot write /dev/full");
}

// End to end on mkgmap maps.

std::string catalogOf(const std::string& map, std::vector<std::string> extra, const TempDir& dir,
                      std::string* err = nullptr)
{
    std::vector<std::string> args{"--input", testMap(map), "--poi-types-out", "types.csv"};
    args.insert(args.end(), extra.begin(), extra.end());
    // Tests call this several times in one directory; without the removal, a run that wrote no
    // catalog would pass with the file of the run before.
    std::remove((dir / "types.csv").c_str());
    CommandResult r = runVextrel(args, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    if (err) *err = r.err;
    return readFile(dir / "types.csv");
}

TEST(PoiTypeCatalog, ListsTheTypesOfARealMap)
{
    TempDir dir;
    writeFile(dir / "rules.csv", "0x6616,,append,a=1,\n0x6616,,replace,b=2,\n0x2f05,,drop,,\n");
    std::string err;
    std::string catalog = catalogOf("features.img", {"--inspect", "--poi-examples", "1", "--poi-overrides",
                                                      "rules.csv"},
                                    dir, &err);
    // The newlines on both sides also fix the place of the message: on a line of its own, directly
    // before the closing summary.
    EXPECT_NE(err.find("\nPOI unique-type catalog: 10 types -> types.csv\nFinished 1 maps;"), std::string::npos)
        << err;
    // Default tags are those of the code, whatever the rules do to the POIs;
    // a dropped type is still counted.
    EXPECT_EQ(catalog,
              "code,kind,count,named,default_tags,has_typ_icon,configured_rules,"
              "example1_lat,example1_lon,example1_name,example1_map\n"
              "\"0x2b01\",classic,1,1,\"tourism=hotel\",no,0,42.1794963,23.5839987,\"Хотел Мура\",\"30000001\"\n"
              "\"0x2c0b\",classic,1,1,\"garmin:legend=church;amenity=place_of_worship\",no,0,"
              "42.1765137,23.5820246,\"Църква Св. Никола\",\"30000001\"\n"
              "\"0x2f05\",classic,1,1,\"amenity=post_office\",no,1,42.1744752,23.5780120,\"Поща\",\"30000001\"\n"
              "\"0x2f06\",classic,1,1,\"\",no,0,42.1770287,23.5835481,\"Банкомат\",\"30000001\"\n"
              "\"0x640e\",classic,2,1,\"garmin:legend=bus_stop_station;highway=bus_stop\",no,0,"
              "42.1775222,23.5759950,\"Спирка Център\",\"30000001\"\n"
              "\"0x6501\",classic,1,1,\"garmin:legend=restaurant;amenity=restaurant\",no,0,"
              "42.1759987,23.5789776,\"Ресторант Рила\",\"30000001\"\n"
              "\"0x6600\",classic,1,1,\"garmin:legend=triangulation\",no,0,"
              "42.1814704,23.5989976,\"1250\",\"30000001\"\n"
              "\"0x6616\",classic,3,3,\"natural=peak\",no,2,42.1894956,23.5829902,\"Мусала (2925)\",\"30000001\"\n"
              "\"0x11602\",extended,1,1,\"\",no,0,42.1825004,23.5965300,\"Указател Мусала\",\"30000001\"\n"
              "\"0x12b05\",extended,1,1,\"tourism=camp_site\",no,0,"
              "42.1811700,23.5719824,\"Къмпинг Бор\",\"30000001\"\n");

    // With room for all: the peaks in hash order, the named stop before the unnamed one.
    catalog = catalogOf("features.img", {"--inspect", "--poi-examples", "20"}, dir);
    std::vector<std::string> rows = splitLines(catalog);
    ASSERT_EQ(rows.size(), 11u);
    for (const std::string& row : rows) EXPECT_EQ(csvParse(row).size(), 87u) << row;
    // The hash rounds to seven decimals, as the CSV does, so the printed coordinates are exact
    // enough to rebuild the order the command used.
    std::vector<Sample> peaks = inExampleOrder({Sample{"30000001", "Vrah (2376)", 42.1880150, 23.5960150},
                                                Sample{"30000001", "Мусала (2925)", 42.1894956, 23.5829902},
                                                Sample{"30000001", "Malak Vrah", 42.1845174, 23.5985041}});
    std::vector<std::string> peakRow = csvParse(rows[8]);
    ASSERT_EQ(peakRow[0], "0x6616");
    // Column 9 is the first example's name, after 7 fixed columns, latitude and longitude; each
    // further example is 4 columns on. Column 19, checked next, would start a fourth example, and
    // there are only three peaks.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(peakRow[9 + 4 * i], peaks[i].name) << i;
    EXPECT_EQ(peakRow[7 + 4 * 3], "");
    EXPECT_EQ(rows[5].substr(0, 200).find("\"0x640e\",classic,2,1,"), 0u);
    std::vector<std::string> stopRow = csvParse(rows[5]);
    // Columns 7 to 15: both stops in full, then the empty first field of a third example.
    EXPECT_EQ(std::vector<std::string>(stopRow.begin() + 7, stopRow.begin() + 16),
              (std::vector<std::string>{"42.1775222", "23.5759950", "Спирка Център", "30000001", "42.1778226",
                                        "23.5845137", "", "30000001", ""}));
}

TEST(PoiTypeCatalog, IsTheSameWithOneWorkerOrFour)
{
    TempDir dir;
    std::string err;
    std::string one = catalogOf("four-tiles.img", {"--inspect", "--jobs", "1", "--poi-examples", "3"}, dir, &err);
    EXPECT_NE(err.find("POI unique-type catalog: 8 types -> types.csv\n"), std::string::npos) << err;
    // Thread timing differs from run to run, so the comparison with the single worker is repeated.
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(catalogOf("four-tiles.img", {"--inspect", "--jobs", "4", "--poi-examples", "3"}, dir), one);
    // Eight types, two from each tile, ascending by code.
    std::vector<std::string> rows = splitLines(one);
    ASSERT_EQ(rows.size(), 9u);
    std::vector<std::string> codes;
    for (size_t i = 1; i < rows.size(); ++i) codes.push_back(csvParse(rows[i])[0]);
    EXPECT_EQ(codes, (std::vector<std::string>{"0x2b01", "0x2c0b", "0x2e05", "0x2f05", "0x640e", "0x6501",
                                               "0x6506", "0x6616"}));
}

TEST(PoiTypeCatalog, MarksTheTypesWithATypIcon)
{
    TempDir dir;
    std::string catalog = catalogOf("typ.img", {"--inspect", "--poi-examples", "1"}, dir);
    std::vector<std::string> rows = splitLines(catalog);
    ASSERT_EQ(rows.size(), 11u);
    // Makes sure that column 5, read by number below, is still the icon column.
    EXPECT_EQ(csvParse(rows[0])[5], "has_typ_icon");
    std::map<std::string, std::string> icon;
    for (size_t i = 1; i < rows.size(); ++i) icon[csvParse(rows[i])[0]] = csvParse(rows[i])[5];
    // The guidepost (0x11602) is left out: how mkgmap codes extended point
    // types in a TYP file is the business of the TYP reader's tests.
    icon.erase("0x11602");
    EXPECT_EQ(icon, (std::map<std::string, std::string>{{"0x2b01", "no"},
                                                        {"0x2c0b", "yes"},
                                                        {"0x2f05", "no"},
                                                        {"0x2f06", "no"},
                                                        {"0x640e", "no"},
                                                        {"0x6501", "yes"},
                                                        {"0x6600", "no"},
                                                        {"0x6616", "yes"},
                                                        {"0x12b05", "no"}}));
}

} // namespace
