// The curators' files and inventories on real mkgmap maps, through the binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "support/command.hpp"
#include "support/stage_reader.hpp"
#include "vector/curation/csv.hpp"

namespace {

// The node lines of the OSM file whose tags contain `needle`.
std::vector<std::string> nodesWith(const std::string& osm, const std::string& needle)
{
    std::vector<std::string> result;
    // Works line by line, so it relies on each node being written whole on one line. The rfind
    // call with position 0 is a test for the start of the line.
    for (const std::string& line : splitLines(osm))
        if (line.rfind("<node ", 0) == 0 && line.find(needle) != std::string::npos) result.push_back(line);
    return result;
}

// Returns the tags as one string, so that a comparison covers their order and shows an unexpected
// extra tag. A node without tags gives an empty string.
std::string tagsOf(const std::string& node)
{
    size_t start = node.find("<tag ");
    size_t end = node.rfind("</node>");
    return start == std::string::npos ? "" : node.substr(start, end - start);
}

// Puts the value in as it is; a caller whose value holds a quote must escape it first.
std::string tag(const std::string& key, const std::string& value)
{
    return "<tag k=\"" + key + "\" v=\"" + value + "\"/>";
}

// Serves both as a search text and as the start of an expected tag string. It matches only where
// the type tag is directly followed by the feature tag.
std::string poi(const std::string& code) { return tag("garmin:type", code) + tag("garmin:feature", "poi"); }

const std::string mapset = tag("garmin:mapset", "30000001");

// What the directory holds, by name.
std::set<std::string> entries(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
    // The path turns into a std::string implicitly, which works where the native path type is a
    // char string, as on POSIX. Subdirectories are listed by name but not entered.
    return names;
}

// Runs the tool once to get a manifest, rewrites one of its rows as a name fix, runs again with
// that fix and then looks for the new name in the manifest, the OSM file and the catalog.
TEST(CuratorRoundTrip, AManifestRowBecomesANameFix)
{
    TempDir dir;
    CommandResult first =
        runVextrel({"--input", testMap("features.img"), "--inspect", "--poi-manifest", "first.csv"}, dir.path());
    ASSERT_EQ(first.status, 0) << first.err;
    std::vector<std::string> manifest = splitLines(readFile(dir / "first.csv"));

    // Once for a named POI and once for the bus stop that has no name.
    const std::pair<std::string, std::string> fixes[] = {{"Хотел Мура", "Hotel \"Mura\", Rila"},
                                                         {"", "Спирка Горна"}};
    for (const auto& [oldName, newName] : fixes) {
        // Every line up to the match needs at least six fields, since the sixth is read without a
        // size check. The header cannot match, because its first field is not the mapset number.
        // For the empty name the first unnamed POI is taken.
        auto row = std::find_if(manifest.begin(), manifest.end(), [&](const std::string& line) {
            std::vector<std::string> fields = vector_export::csvParse(line);
            return fields[5] == oldName && fields[0] == "30000001";
        });
        // Has to stop the test here, because the row is dereferenced right after.
        ASSERT_NE(row, manifest.end());
        // Code, latitude and longitude are passed on as the very text of the manifest, so this
        // also proves that the printed coordinates are precise enough for the fix to find its POI.
        std::vector<std::string> f = vector_export::csvParse(*row);
        // mapset,kind,code,lat,lon,name -> mapset,code,lat,lon,name,replacement,note
        writeFile(dir / "fixes.csv", "mapset,code,lat,lon,name,replacement,note\r\n" + vector_export::csvQuote(f[0]) +
                                         "," + f[2] + "," + f[3] + "," + f[4] + "," + vector_export::csvQuote(f[5]) +
                                         "," + vector_export::csvQuote(newName) + ",from the manifest\r\n");
        // The loop reuses the directory, and an existing output or manifest is refused. The
        // catalog types.csv may stay, as the second pass has to succeed with it in place.
        std::filesystem::remove(dir / "out.osm");
        std::filesystem::remove(dir / "second.csv");
        CommandResult second = runVextrel({"--input", testMap("features.img"), "--output", "out.osm",
                                           "--poi-manifest", "second.csv", "--poi-types-out", "types.csv",
                                           "--poi-examples", "20", "--poi-name-fixes", "fixes.csv"},
                                          dir.path());
        ASSERT_EQ(second.status, 0) << second.err;
        EXPECT_EQ(second.err.rfind("Loaded 1 coordinate-specific POI name fixes\nMaps=1 ", 0), 0u) << second.err;

        // The manifest: the same rows, this one with the new name.
        std::vector<std::string> expected = manifest;
        // The name is the last field and is written quoted, so cutting off the length of the
        // quoted old name leaves the rest of the row untouched. For the unnamed stop that is two
        // characters, the empty pair of quotes. The iterator belongs to manifest, so its offset
        // serves as the index into the copy.
        expected[size_t(row - manifest.begin())] =
            row->substr(0, row->size() - vector_export::csvQuote(oldName).size()) + vector_export::csvQuote(newName);
        EXPECT_EQ(splitLines(readFile(dir / "second.csv")), expected);

        // The OSM file: the POI carries the new name, escaped, right after its provenance.
        std::string osm = readFile(dir / "out.osm");
        // The manifest and the OSM file must print coordinates with the same digits for this
        // search to work. It picks the node by position, independent of its name.
        std::string lat = "lat=\"" + f[3] + "\" lon=\"" + f[4] + "\"";
        std::vector<std::string> nodes = nodesWith(osm, lat);
        ASSERT_EQ(nodes.size(), 1u);
        std::string escaped = newName;
        // Steps over the six characters just inserted, so the search goes on behind each
        // replacement. The name becomes Hotel &quot;Mura&quot;, Rila.
        for (size_t at = 0; (at = escaped.find('"', at)) != std::string::npos; at += 6) escaped.replace(at, 1, "&quot;");
        EXPECT_NE(tagsOf(nodes[0]).find(poi(f[2]) + tag("name", escaped)), std::string::npos) << nodes[0];
        // Searching for an empty string succeeds at position 0, so the check would fail for the
        // unnamed stop.
        if (!oldName.empty()) {
            EXPECT_EQ(osm.find(oldName), std::string::npos);
        }

        // The catalog: the example carries the new name, and counts as named.
        bool seen = false;
        for (const std::string& line : splitLines(readFile(dir / "types.csv"))) {
            std::vector<std::string> fields = vector_export::csvParse(line);
            if (fields[0] != f[2]) continue;
            seen = true;
            // Code 0x640e has two stops and one of them has no name in the map, so the two counts
            // agree only if the fix is applied before the catalog counts.
            EXPECT_EQ(fields[3], fields[2]) << line;
            EXPECT_NE(std::find(fields.begin(), fields.end(), newName), fields.end()) << line;
        }
        // Without this the test would pass with no check made if the catalog had no row for the
        // code.
        EXPECT_TRUE(seen);
    }
}

TEST(CuratorRules, ChangeTheOsmOutputInEveryMode)
{
    TempDir dir;
    // Covers the four modes, a rule limited by name and two rules on one code. The later checks
    // depend on the names in features.img, since name_contains decides which of several POIs with
    // one code a rule reaches.
    writeFile(dir / "rules.csv",
              "code,name_contains,mode,tags,note\n"
              "0x640e,Център,replace,highway=platform;public_transport=platform,only the named stop\n"
              "0x6501,,append,amenity=cafe;cuisine=bulgarian,\n"
              "0x2b01,,keep_raw,,\n"
              "0x2f05,,drop,,post offices are mapped by hand\n"
              "0x6616,,append,a=1,\n"
              "0x6616,Vrah,replace,b=2,two rules on one code\n");
    CommandResult r = runVextrel({"--input", testMap("features.img"), "--output", "out.osm", "--poi-overrides",
                                  "rules.csv", "--poi-manifest", "manifest.csv"},
                                 dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("Loaded 6 POI override rules from rules.csv\nMaps=1 ", 0), 0u) << r.err;
    // The dropped POI still counts.
    EXPECT_NE(r.err.find(" rawPOIs=13 uniquePOItypes=10 "), std::string::npos) << r.err;
    std::string osm = readFile(dir / "out.osm");

    std::vector<std::string> stops = nodesWith(osm, poi("0x640e"));
    ASSERT_EQ(stops.size(), 2u);
    // Replace drops the tags derived from the type, here the legend and the bus_stop value, but
    // keeps type, feature, name and mapset. The second stop has no name, so the rule passes it by
    // and its derived tags stay.
    EXPECT_EQ(tagsOf(stops[0]), poi("0x640e") + tag("name", "Спирка Център") + tag("highway", "platform") +
                                    tag("public_transport", "platform") + mapset);
    EXPECT_EQ(tagsOf(stops[1]), poi("0x640e") + tag("garmin:legend", "bus_stop_station") +
                                    tag("highway", "bus_stop") + mapset);
    // Append leaves the legend in place and puts the curated tags before the mapset. The key
    // amenity occurs once, with the curated value.
    EXPECT_EQ(tagsOf(nodesWith(osm, poi("0x6501")).at(0)),
              poi("0x6501") + tag("name", "Ресторант Рила") + tag("garmin:legend", "restaurant") +
                  tag("amenity", "cafe") + tag("cuisine", "bulgarian") + mapset);
    // With keep_raw just the type, feature, name and mapset are left, with no derived tag.
    EXPECT_EQ(tagsOf(nodesWith(osm, poi("0x2b01")).at(0)), poi("0x2b01") + tag("name", "Хотел Мура") + mapset);
    EXPECT_TRUE(nodesWith(osm, poi("0x2f05")).empty());

    // The nodes are indexed in file order, and the middle one is the peak whose name lacks Vrah.
    // The rule with a name wins over the general one although it stands later in the file, and the
    // two do not add up: the Vrah peaks get b=2 without a=1. Replace also takes away the derived
    // natural and ele tags, which the middle peak keeps.
    std::vector<std::string> peaks = nodesWith(osm, poi("0x6616"));
    ASSERT_EQ(peaks.size(), 3u);
    EXPECT_EQ(tagsOf(peaks[0]), poi("0x6616") + tag("name", "Vrah (2376)") + tag("b", "2") + mapset);
    EXPECT_EQ(tagsOf(peaks[2]), poi("0x6616") + tag("name", "Malak Vrah") + tag("b", "2") + mapset);
    EXPECT_EQ(tagsOf(peaks[1]), poi("0x6616") + tag("name", "Мусала (2925)") + tag("natural", "peak") +
                                    tag("ele", "2925") + tag("a", "1") + mapset);
    // Types without rules are untouched.
    EXPECT_EQ(tagsOf(nodesWith(osm, poi("0x12b05")).at(0)),
              tag("garmin:type", "0x12b05") + tag("garmin:feature", "poi") + tag("name", "Къмпинг Бор") +
                  tag("tourism", "camp_site") + mapset);

    // The manifest lists the dropped POI like any other.
    std::string manifest = readFile(dir / "manifest.csv");
    // Thirteen POIs and the header make fourteen lines.
    EXPECT_EQ(splitLines(manifest).size(), 14u);
    EXPECT_NE(manifest.find("\n\"30000001\",\"classic\",\"0x2f05\",42.1744752,23.5780120,\"Поща\"\n"),
              std::string::npos);
}

// Spreadsheet programs begin a CSV file with a UTF-8 byte order mark: every
// curated file reads with one as it reads without.
TEST(CuratedFiles, ReadTheSameBehindAByteOrderMark)
{
    // The second entry has no header, so its first line is already a rule and a mark left in place
    // would become part of the code. In the others it would become part of the first column name.
    const std::pair<std::string, std::string> files[] = {
        {"--poi-overrides", "code,name_contains,mode,tags,note\r\n0x6501,,append,amenity=cafe,\r\n"},
        {"--poi-overrides", "0x6501,,append,amenity=cafe,\n"},
        {"--line-overrides", "code,name_contains,mode,tags,note\n0x6,,append,surface=asphalt,\n"},
        {"--area-overrides", "code,name_contains,mode,tags,note\n0x4a,,append,a=1,\n"},
        {"--poi-name-fixes", "mapset,code,lat,lon,name,replacement,note\n30000001,0x2b01,1,2,a,b,\n"},
        {"--poi-additions", "lat,lon,name,tags\n42.1800000,23.5800000,Hut,tourism=alpine_hut\n"},
    };
    for (const auto& [option, content] : files) {
        SCOPED_TRACE(option + " " + content);
        std::string osm[2], err[2];
        for (int bom = 0; bom < 2; ++bom) {
            // Each pass gets a directory of its own, so both can use the same relative file names
            // without meeting the other's output. The names can also appear in the messages, which
            // are compared below.
            TempDir dir;
            writeFile(dir / "file.csv", (bom ? "\xEF\xBB\xBF" : "") + content);
            CommandResult r =
                runVextrel({"--input", testMap("features.img"), "--output", "out.osm", option, "file.csv"}, dir.path());
            ASSERT_EQ(r.status, 0) << r.err;
            osm[bom] = readFile(dir / "out.osm");
            err[bom] = r.err;
        }
        // Compares the whole error output, so this holds only while no message carries a running
        // time, an absolute path or anything else that differs between two equal runs.
        EXPECT_EQ(err[1], err[0]);
        EXPECT_EQ(osm[1], osm[0]);
    }
}

TEST(PoiManifest, ListsEveryPoiOnceWhateverTheWorkers)
{
    TempDir dir;
    CommandResult one = runVextrel({"--input", testMap("four-tiles.img"), "--inspect", "--poi-manifest", "one.csv"},
                                   dir.path());
    ASSERT_EQ(one.status, 0) << one.err;
    std::vector<std::string> rows = splitLines(readFile(dir / "one.csv"));
    // Eight POIs and the header.
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[0], "mapset,kind,code,lat,lon,name");
    EXPECT_EQ(rows[1], "\"41000001\",\"classic\",\"0x2c0b\",46.0040045,7.0020032,\"Alpha Church\"");

    CommandResult four = runVextrel({"--input", testMap("four-tiles.img"), "--output", "out.osm", "--jobs", "4",
                                     "--poi-manifest", "four.csv"},
                                    dir.path());
    ASSERT_EQ(four.status, 0) << four.err;
    std::vector<std::string> fourRows = splitLines(readFile(dir / "four.csv"));
    // With several workers the order of the rows may differ, so only the content is compared. A
    // multiset rather than a set makes a row written twice or lost count as a difference.
    EXPECT_EQ(std::multiset<std::string>(fourRows.begin(), fourRows.end()),
              std::multiset<std::string>(rows.begin(), rows.end()));
    // The multisets ignore position, so the header's place at the top needs a check of its own.
    EXPECT_EQ(fourRows[0], rows[0]);
    // The temp files are gone, and so are the stages.
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"one.csv", "four.csv", "out.osm"}));

    // Extended points and unnamed POIs.
    CommandResult features =
        runVextrel({"--input", testMap("features.img"), "--inspect", "--poi-manifest", "features.csv"}, dir.path());
    std::string manifest = readFile(dir / "features.csv");
    // The line feeds at both ends make the search match a whole row, not part of a longer one.
    EXPECT_NE(manifest.find("\n\"30000001\",\"extended\",\"0x11602\",42.1825004,23.5965300,\"Указател Мусала\"\n"),
              std::string::npos);
    EXPECT_NE(manifest.find("\n\"30000001\",\"classic\",\"0x640e\",42.1778226,23.5845137,\"\"\n"), std::string::npos);
}

TEST(PoiManifest, AnExistingManifestStopsTheRunBeforeAnyWork)
{
    TempDir dir;
    // The first pass puts a regular file in the way and the second a directory of the same name.
    // Both must be refused with the same message.
    for (bool directory : {false, true}) {
        if (directory) std::filesystem::create_directory(dir / "manifest.csv");
        else writeFile(dir / "manifest.csv", "keep me\n");
        CommandResult r = runVextrel({"--input", testMap("four-tiles.img"), "--output", "out.osm", "--jobs", "4",
                                      "--poi-manifest", "manifest.csv", "--poi-types-out", "types.csv"},
                                     dir.path());
        EXPECT_EQ(r.status, 1);
        // No map was converted: no map line, no catalog, no stage, no temp file.
        EXPECT_EQ(r.err, "Maps=4 TYP icons=0 jobs=4\nERROR: Manifest exists; refuse overwrite\n");
        // Holds in both passes, because entries lists a directory by name just as it does a file.
        EXPECT_EQ(entries(dir.path()), std::set<std::string>{"manifest.csv"});
        if (!directory) {
            EXPECT_EQ(readFile(dir / "manifest.csv"), "keep me\n");
        }
        // Removes a file as well as a directory, which frees the name for the next pass.
        std::filesystem::remove_all(dir / "manifest.csv");
    }
    // The output is tested first.
    writeFile(dir / "manifest.csv", "");
    // Now both targets exist, so the message tells which of the two is tested first.
    writeFile(dir / "out.osm", "");
    CommandResult r = runVextrel({"--input", testMap("cp1251.img"), "--output", "out.osm", "--poi-manifest",
                                  "manifest.csv"},
                                 dir.path());
    // Cuts off the lines before the error. If there were no error, find would return npos and
    // substr would throw, which also fails the test.
    EXPECT_EQ(r.err.substr(r.err.find("ERROR")), "ERROR: Output already exists; refuse overwrite: out.osm\n");
    // Without an output (inspection only) the manifest is refused all the same.
    CommandResult inspect = runVextrel({"--input", testMap("cp1251.img"), "--inspect", "--poi-manifest",
                                        "manifest.csv"},
                                       dir.path());
    EXPECT_EQ(inspect.err, "Maps=1 TYP icons=0 jobs=1\nERROR: Manifest exists; refuse overwrite\n");
}

TEST(ManualAdditions, JoinTheOsmFileAfterTheMapsPois)
{
    TempDir dir;
    // Blank lines between and after the rows add no POI. The second row has an empty name and ends
    // its tags with two stray semicolons; it must come out with neither a name tag nor an empty
    // tag.
    writeFile(dir / "additions.csv", "lat,lon,name,tags\r\n"
                                     "42.6960000,23.3200000,Чешма,amenity=drinking_water\r\n"
                                     "\r\n"
                                     "42.6970000,23.3210000,,tourism=viewpoint;;\r\n"
                                     "\r\n");
    CommandResult r = runVextrel(
        {"--input", testMap("cp1251.img"), "--output", "out.osm", "--poi-additions", "additions.csv"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> err = splitLines(r.err);
    // The lines are indexed from the end, and with fewer than three the unsigned subtraction would
    // wrap around.
    ASSERT_GE(err.size(), 3u);
    EXPECT_EQ(err[err.size() - 3].rfind("Finished 1 maps;", 0), 0u);
    EXPECT_EQ(err[err.size() - 2], "Injected 2 manually supplied POIs (not IMG-derived)");
    EXPECT_EQ(err[err.size() - 1], "Wrote out.osm");

    std::string osm = readFile(dir / "out.osm");
    // Six POIs come from the map (ids 1000000000001 to ...006); the added ones follow.
    EXPECT_EQ(nodesWith(osm, tag("garmin:feature", "poi")).size(), 6u);
    std::vector<std::string> added = nodesWith(osm, tag("garmin:feature", "manual_poi"));
    ASSERT_EQ(added.size(), 2u);
    // The id carries on from the map's six POIs, so the first addition gets the number ending in
    // 7. The provenance tags come before the name and the curator's own tags.
    EXPECT_EQ(added[0], "<node id=\"1000000000007\" version=\"1\" lat=\"42.6960000\" lon=\"23.3200000\">" +
                            tag("garmin:feature", "manual_poi") + tag("source", "user_manual") + tag("name", "Чешма") +
                            tag("amenity", "drinking_water") + "</node>");
    EXPECT_EQ(added[1], "<node id=\"1000000000008\" version=\"1\" lat=\"42.6970000\" lon=\"23.3210000\">" +
                            tag("garmin:feature", "manual_poi") + tag("source", "user_manual") +
                            tag("tourism", "viewpoint") + "</node>");
}

TEST(ManualAdditions, ABadLineSevenCommitsNothingAndWritesNoOsmFile)
{
    TempDir dir;
    std::string content = "lat,lon,name,tags\n";
    for (int i = 1; i <= 5; ++i) content += "42.69" + std::to_string(i) + ",23.32,Added " + std::to_string(i) + ",\n";
    // The row fails because its tags set name, which has a column of its own. The bench tag before
    // it is acceptable by itself.
    content += "42.7,23.33,Bad,amenity=bench;name=Other\n";
    writeFile(dir / "additions.csv", content);
    // Keeping the staging database allows a look at what was committed before the failure.
    CommandResult r = runVextrel({"--input", testMap("cp1251.img"), "--output", "out.osm", "--poi-additions",
                                  "additions.csv", "--keep-temp"},
                                 dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(r.err.find("ERROR")), "ERROR: Cannot override manual provenance fields\n"
                                                 "Kept staging database out.osm.stage.sqlite.worker0.sqlite\n");
    EXPECT_FALSE(fileExists(dir / "out.osm"));
    // The stage, kept, holds the map's POIs only.
    std::vector<StagedPoi> pois = readStagedPois(dir / "out.osm.stage.sqlite.worker0.sqlite");
    // Six is the number of POIs in the map itself. A run that committed row by row would leave
    // eleven, with the five valid additions among them.
    EXPECT_EQ(pois.size(), 6u);
    for (const StagedPoi& p : pois) EXPECT_EQ(p.tags.find("manual_poi"), std::string::npos);
}

TEST(CuratedRun, WritesItsLinesInTheOrderOfTheRun)
{
    TempDir dir;
    // This file has no header, and its single line still counts as a rule. The fixes file below is
    // the opposite case: only a header, which must load as zero fixes.
    writeFile(dir / "rules.csv", "0x2c0b,,append,religion=christian,\n");
    writeFile(dir / "fixes.csv", "mapset,code,lat,lon,name,replacement,note\n");
    writeFile(dir / "additions.csv", "46.05,7.05,Hut,tourism=alpine_hut\n");
    CommandResult r = runVextrel({"--input", testMap("three-tiles.img"), "--output", "out.osm", "--jobs", "2",
                                  "--poi-overrides", "rules.csv", "--poi-name-fixes", "fixes.csv", "--poi-additions",
                                  "additions.csv", "--poi-types-out", "types.csv", "--poi-manifest", "manifest.csv"},
                                 dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> err = splitLines(r.err);
    // Two load messages, the summary, three map lines, the catalog, the totals, the additions and
    // the output make ten. The fixed indexes below depend on this count.
    ASSERT_EQ(err.size(), 10u) << r.err;
    EXPECT_EQ(err[0], "Loaded 1 POI override rules from rules.csv");
    EXPECT_EQ(err[1], "Loaded 0 coordinate-specific POI name fixes");
    EXPECT_EQ(err[2], "Maps=3 TYP icons=0 jobs=2");
    // Two workers may finish the maps in either order, so only the beginning shared by the three
    // lines is checked.
    for (int i = 3; i < 6; ++i) EXPECT_EQ(err[size_t(i)].rfind("  map 2100000", 0), 0u) << err[size_t(i)];
    EXPECT_EQ(err[6], "POI unique-type catalog: 6 types -> types.csv");
    EXPECT_EQ(err[7].rfind("Finished 3 maps; ", 0), 0u);
    // The count covers the POIs of the maps alone; the added hut is reported on the next line and
    // not included here.
    EXPECT_NE(err[7].find(" rawPOIs=6 uniquePOItypes=6 "), std::string::npos) << err[7];
    EXPECT_EQ(err[8], "Injected 1 manually supplied POIs (not IMG-derived)");
    EXPECT_EQ(err[9], "Wrote out.osm");
    // Comparing the whole listing also catches a staging or temporary file left behind.
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"rules.csv", "fixes.csv", "additions.csv", "types.csv",
                                                          "manifest.csv", "out.osm"}));
    std::string osm = readFile(dir / "out.osm");
    // Exactly one node shows that the rule reached its POI and did not spill over to others.
    EXPECT_EQ(nodesWith(osm, tag("religion", "christian")).size(), 1u);
    EXPECT_EQ(nodesWith(osm, tag("name", "Hut")).size(), 1u);
}

} // namespace
