#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

#include <regex>

#include "support/command.hpp"
#include "vector/common/interrupt.hpp"
#include "vector/curation/poi_overrides.hpp"

using namespace vector_export;

namespace {

// The rule table is process-wide: every test starts and ends with it empty.
class PoiOverrides : public ::testing::Test {
protected:
    void SetUp() override { overrides.clear(); }
    void TearDown() override { overrides.clear(); }

    // Loads `rules` (header line added) and returns what the loader printed.
    std::string load(const std::string& rules)
    {
        writeFile(dir / "rules.csv", "code,name_contains,mode,tags,note\n" + rules);
        ::testing::internal::CaptureStderr();
        loadOverrides(dir / "rules.csv");
        return ::testing::internal::GetCapturedStderr();
    }

    TempDir dir;
};

// No line, area or standard tables: the POI rules alone.
const Curation none{};

const Tags restaurant{{"garmin:type", "0x6501"}, {"garmin:feature", "poi"}, {"name", "Rila"},
                      {"garmin:legend", "restaurant"}, {"amenity", "restaurant"}};

TEST_F(PoiOverrides, WithoutRulesThePoiKeepsItsTags)
{
    EXPECT_EQ(configuredPoi(none, 0x6501, "Rila"), restaurant);
    load("0x6502,,drop,,other code\n");
    EXPECT_EQ(configuredPoi(none, 0x6501, "Rila"), restaurant);
}

TEST_F(PoiOverrides, LoadsRulesInFileOrderWithTheirFields)
{
    EXPECT_EQ(load("0x6501,Rila,append,amenity=cafe;cuisine=;url=a=b,\"a note, quoted\"\n"
                   "12038, x ,drop,,\n"
                   "0x6501,,keep_raw,,\r\n"),
              "Loaded 3 POI override rules from " + (dir / "rules.csv") + "\n");
    ASSERT_EQ(overrides.size(), 2u);
    const std::vector<PoiOverride>& rules = overrides.at(0x6501);
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].code, 0x6501);
    EXPECT_EQ(rules[0].nameContains, "Rila");
    EXPECT_EQ(rules[0].mode, "append");
    EXPECT_EQ(rules[0].note, "a note, quoted");
    EXPECT_EQ(rules[0].tags, (Tags{{"amenity", "cafe"}, {"cuisine", ""}, {"url", "a=b"}}));
    EXPECT_EQ(rules[1].mode, "keep_raw");
    EXPECT_EQ(rules[1].note, "");
    // Nothing is trimmed.
    EXPECT_EQ(overrides.at(0x2f06)[0].nameContains, " x ");
}

TEST_F(PoiOverrides, ModesChangeTheTagsAsTheRulesSay)
{
    load("0x640e,Център,replace,highway=platform;public_transport=platform,\n"
         "0x6501,,append,amenity=cafe,\n"
         "0x2b01,,keep_raw,,\n"
         "0x2f05,,drop,,\n"
         "0x6616,,append,a=1,\n"
         "0x6616,,replace,b=2,\n"
         "0x6600,,append,garmin:legend=;survey=yes,\n"
         "0x2c0b,Св.,replace,,\n"
         "0x2c0b,,append,religion=christian,\n");
    // A name filter: only the named stop is replaced.
    EXPECT_EQ(configuredPoi(none, 0x640e, "Спирка Център"),
              (Tags{{"garmin:type", "0x640e"}, {"garmin:feature", "poi"}, {"name", "Спирка Център"},
                    {"highway", "platform"}, {"public_transport", "platform"}}));
    EXPECT_EQ(configuredPoi(none, 0x640e, ""),
              (Tags{{"garmin:type", "0x640e"}, {"garmin:feature", "poi"}, {"garmin:legend", "bus_stop_station"},
                    {"highway", "bus_stop"}}));
    // The filter is byte for byte, so case counts.
    EXPECT_EQ(configuredPoi(none, 0x640e, "център")->size(), 5u);
    // Append replaces a key in place of its old pair, at the end.
    EXPECT_EQ(configuredPoi(none, 0x6501, "Rila"),
              (Tags{{"garmin:type", "0x6501"}, {"garmin:feature", "poi"}, {"name", "Rila"},
                    {"garmin:legend", "restaurant"}, {"amenity", "cafe"}}));
    EXPECT_EQ(configuredPoi(none, 0x2b01, "Мура"),
              (Tags{{"garmin:type", "0x2b01"}, {"garmin:feature", "poi"}, {"name", "Мура"}}));
    EXPECT_EQ(configuredPoi(none, 0x2b01, ""), (Tags{{"garmin:type", "0x2b01"}, {"garmin:feature", "poi"}}));
    EXPECT_EQ(configuredPoi(none, 0x2f05, "Поща"), std::nullopt);
    // The later replace wipes what the earlier append added, and the ele the
    // label gave.
    EXPECT_EQ(configuredPoi(none, 0x6616, "Vrah (2376)"),
              (Tags{{"garmin:type", "0x6616"}, {"garmin:feature", "poi"}, {"name", "Vrah (2376)"}, {"b", "2"}}));
    // An empty value removes the key.
    EXPECT_EQ(configuredPoi(none, 0x6600, "1250"),
              (Tags{{"garmin:type", "0x6600"}, {"garmin:feature", "poi"}, {"name", "1250"}, {"ele", "1250"},
                    {"survey", "yes"}}));
    // Every matching rule applies in order; the filtered one only where it matches.
    EXPECT_EQ(configuredPoi(none, 0x2c0b, "Храм Св. Неделя"),
              (Tags{{"garmin:type", "0x2c0b"}, {"garmin:feature", "poi"}, {"name", "Храм Св. Неделя"},
                    {"religion", "christian"}}));
    EXPECT_EQ(configuredPoi(none, 0x2c0b, "Chapel"),
              (Tags{{"garmin:type", "0x2c0b"}, {"garmin:feature", "poi"}, {"name", "Chapel"},
                    {"garmin:legend", "church"}, {"amenity", "place_of_worship"}, {"religion", "christian"}}));
}

TEST_F(PoiOverrides, ADropStopsBeforeLaterRules)
{
    load("0x6501,Rila,drop,,\n"
         "0x6501,,replace,amenity=cafe,\n");
    EXPECT_EQ(configuredPoi(none, 0x6501, "Rila"), std::nullopt);
    EXPECT_EQ(configuredPoi(none, 0x6501, "Other"),
              (Tags{{"garmin:type", "0x6501"}, {"garmin:feature", "poi"}, {"name", "Other"}, {"amenity", "cafe"}}));
}

// A rule may carry a great many tags: duplicates are still found and keys
// still removed exactly, the order kept.
TEST_F(PoiOverrides, ARuleOfAHundredThousandTagsAppliesExactly)
{
    std::string items;
    Tags set;
    for (int i = 0; i < 100000; ++i) {
        const std::string key = "k" + std::to_string(i);
        items += key + "=" + std::to_string(i) + ";";
        if (i == 50000) items += "garmin:legend=;";
        set.emplace_back(key, std::to_string(i));
    }
    auto failure = [&](const std::string& rule) {
        writeFile(dir / "rules.csv", rule);
        return errorOf([&] { loadOverrides(dir / "rules.csv"); });
    };
    EXPECT_EQ(failure("0x6501,,append," + items + "k99999=again,\n"), "Duplicate override tag: k99999");
    EXPECT_EQ(failure("0x6501,,append," + items + "name=x,\n"), "Cannot override provenance field name");
    overrides.clear();
    load("0x6501,,append," + items + "amenity=cafe,\n"
         "0x6501,,append,k7=seven;k99998=;k5=,\n");
    Tags expected{{"garmin:type", "0x6501"}, {"garmin:feature", "poi"}, {"name", "Rila"}};
    for (const auto& item : set)
        if (item.first != "k5" && item.first != "k7" && item.first != "k99998") expected.push_back(item);
    expected.emplace_back("amenity", "cafe");
    expected.emplace_back("k7", "seven");
    EXPECT_EQ(configuredPoi(none, 0x6501, "Rila"), expected);
}

// A signal stops the loading of rules and their applying at the next check.
TEST_F(PoiOverrides, AnInterruptStopsLoadingAndApplying)
{
    load("0x6501,,append,amenity=cafe,\n");
    InterruptHandlers handlers;
    raise(SIGTERM);
    writeFile(dir / "rules.csv", "0x6502,,drop,,\n");
    EXPECT_THROW(loadOverrides(dir / "rules.csv"), Interrupted);
    EXPECT_THROW(configuredPoi(none, 0x6501, "Rila"), Interrupted);
}

struct BadRules {
    std::string content;
    std::string error;  // after "ERROR: "; "@" stands for "rules.csv:"
};

// Each case is a whole rule file. The loader runs before the image file is
// opened, so a file that loads ends in "Cannot open missing.img".
const BadRules badRules[] = {
    {"0x2f06,\"a,replace,,\n", "Unterminated CSV quotation"},
    {"code\n0x2f06,,replace,a=1\n", "Expected 5 CSV columns at @2"},
    {"0x2f06,,replace,a=1,,\n", "Expected 5 CSV columns at @1"},
    {"#c\n\n\r\n0x2f06\n", "Expected 5 CSV columns at @4"},
    {"0x20000,,replace,,\n", "Bad code at @1"},
    {"abc,,replace,,\n", "Bad code at @1"},
    {",,replace,,\n", "Bad code at @1"},
    {"99999999999,,replace,,\n", "Bad code at @1"},
    {"0x2f06 ,,replace,,\n", "Bad code at @1"},
    {"Code,,replace,,\n", "Bad code at @1"},
    {"0x2f06,,replace,,\n-1,,drop,,\n", "Bad code at @2"},
    // Only a "#" in the very first place makes a comment; spaces are data.
    {"0x2f06,,drop,,\ncode\n# comment\n #x,,drop,,\n", "Bad code at @4"},
    {"0x2f06,,drop,,\ncode\n  \n", "Expected 5 CSV columns at @3"},
    {"0x2f0g,,Append,a,\n", "Bad code at @1"},
    {"0x2f06,,Append,,\n", "Bad mode at line 1"},
    {"code,a\n# c\n0x2f06,,drop ,,\n", "Bad mode at line 3"},
    {"0x2f06,,,,\n", "Bad mode at line 1"},
    {"0x2f06,,append,a,\n", "Bad tag in override line 1"},
    {"0x2f06,,append,=1,\n", "Bad tag in override line 1"},
    {"0x2f06,,append,a=1;;b,\n", "Bad tag in override line 1"},
    {"0x2f06,,append,a;name=x,\n", "Bad tag in override line 1"},
    {"0x2f06,,append,a=1;a=2,\n", "Duplicate override tag: a"},
    {"0x2f06,,append,a=1;b=;a=,\n", "Duplicate override tag: a"},
    {"0x2f06,,append,name=X,\n", "Cannot override provenance field name"},
    {"0x2f06,,drop,garmin:type=,\n", "Cannot override provenance field garmin:type"},
    {"0x2f06,,append,garmin:feature=x,\n", "Cannot override provenance field garmin:feature"},
    {"0x2f06,,append,ok=1;garmin:mapset=m,\n", "Cannot override provenance field garmin:mapset"},
    // Windows line ends: the line numbers stay physical.
    {"code,name_contains,mode,tags,note\r\n\r\n0x2f06,,replace,a=1,\r\n0x2f06,,Drop,,\r\n", "Bad mode at line 4"},
    // A byte order mark counts only at the start of the file.
    {"\xEF\xBB\xBF" "0x2f06,,Drop,,\n", "Bad mode at line 1"},
    {"0x2f06,,drop,,\n\xEF\xBB\xBF" "0x2f05,,drop,,\n", "Bad code at @2"},
};

// The rule files of every kind of feature share the dialect and its
// messages; those that name the kind name its own.
const std::pair<std::string, std::string> ruleOptions[] = {
    {"--poi-overrides", "POI"}, {"--line-overrides", "line"}, {"--area-overrides", "area"}};

TEST(PoiOverrideFile, ReportsEachProblemWithItsMessage)
{
    TempDir dir;
    for (const auto& [option, kind] : ruleOptions) {
        SCOPED_TRACE(option);
        for (const BadRules& c : badRules) {
            writeFile(dir / "rules.csv", c.content);
            CommandResult r = runVextrel({"--input", "missing.img", "--inspect", option, "rules.csv"}, dir.path());
            std::string error = std::regex_replace(c.error, std::regex("@"), "rules.csv:");
            EXPECT_EQ(r.status, 1) << c.content;
            EXPECT_EQ(r.err, "ERROR: " + error + "\n") << c.content;
        }
        CommandResult r = runVextrel({"--input", "missing.img", "--inspect", option, "absent.csv"}, dir.path());
        EXPECT_EQ(r.err, "ERROR: Cannot open " + kind + " override file: absent.csv\n");
        // A directory opens but cannot be read: no silent empty rule set.
        std::filesystem::create_directories(dir / "folder.csv");
        r = runVextrel({"--input", "missing.img", "--inspect", option, "folder.csv"}, dir.path());
        EXPECT_EQ(r.err, "ERROR: Cannot open " + kind + " override file: folder.csv\n");
    }
}

TEST(PoiOverrideFile, GoodFilesLoadBeforeTheImageIsOpened)
{
    const std::pair<std::string, int> files[] = {
        {"", 0},
        {"code,name_contains,mode,tags,note\n", 0},
        // A header row may stand anywhere and have any number of fields.
        {"0x2f06,,drop,,\ncode\n# comment\n0x2f05,,drop,,\n", 2},
        {"code,name_contains,mode,tags,note\r\n0x2f06,,drop,,\r\n\r\n0b101,\"a,b\",append,;;a=1;,\"x\"\"y\"\r\n", 2},
        {"0x2f06,,drop,,\n\n", 1},
        {"0x2f06,,drop,,", 1},
    };
    TempDir dir;
    for (const auto& [option, kind] : ruleOptions) {
        SCOPED_TRACE(option);
        for (const auto& [content, count] : files) {
            writeFile(dir / "rules.csv", content);
            CommandResult r = runVextrel({"--input", "missing.img", "--inspect", option, "rules.csv"}, dir.path());
            EXPECT_EQ(r.err, "Loaded " + std::to_string(count) + " " + kind +
                                 " override rules from rules.csv\nERROR: Cannot open missing.img\n")
                << content;
        }
    }
    // The three files load side by side, each into its own table.
    writeFile(dir / "pois.csv", "0x2f06,,drop,,\n");
    writeFile(dir / "lines.csv", "0x6,,drop,,\n0x7,,drop,,\n");
    writeFile(dir / "areas.csv", "");
    CommandResult r = runVextrel({"--input", "missing.img", "--inspect", "--area-overrides", "areas.csv",
                                  "--line-overrides", "lines.csv", "--poi-overrides", "pois.csv"},
                                 dir.path());
    EXPECT_EQ(r.err, "Loaded 1 POI override rules from pois.csv\nLoaded 2 line override rules from lines.csv\n"
                     "Loaded 0 area override rules from areas.csv\nERROR: Cannot open missing.img\n");
}

} // namespace
