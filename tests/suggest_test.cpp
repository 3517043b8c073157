// Rules drafted from a map's legend: TYP labels matched against the iD
// editor's presets, by hand-made labels here and, end to end, on maps whose
// TYP mkgmap compiled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/command.hpp"
#include "support/osm_reader.hpp"
#include "vector/curation/suggest.hpp"

using namespace vector_export;

namespace {

std::string tagsText(const Tags& tags)
{
    std::string text;
    for (const auto& [key, value] : tags) text += (text.empty() ? "" : ";") + key + "=" + value;
    return text;
}

} // namespace

// Each case: the labels, the kind of feature, the tags suggested (empty: no
// confident suggestion).
TEST(SuggestFromLabels, LabelsInTheirLanguagesFindPresets)
{
    struct Case {
        std::vector<TypLabel> labels;
        FeatureKind kind;
        std::string tags;
    };
    const std::vector<Case> cases = {
        // Three languages agree, whatever the case and the accents.
        {{{0x01, "Haie"}, {0x02, "HECKE"}, {0x04, "hedge"}}, FeatureKind::area, "barrier=hedge"},
        {{{0x01, "Haie"}}, FeatureKind::line, "barrier=hedge"},
        // A point is no hedge, nor is it a stile that "haie" is a term of.
        {{{0x04, "Hedge"}}, FeatureKind::poi, ""},
        {{{0x01, "Haie"}, {0x02, "Hecke"}, {0x04, "Hedge"}}, FeatureKind::poi, ""},
        // One label of three languages: each part in every language.
        {{{0x00, "BÂTIMENT / GEBÄUDE / BUILDING"}}, FeatureKind::area, "building=yes"},
        {{{0x01, "Cimetière"}, {0x04, "Cemetery"}}, FeatureKind::area, "landuse=cemetery"},
        {{{0x01, "SERRE"}}, FeatureKind::area, "building=greenhouse"},
        {{{0x01, "Transformateur"}, {0x04, "Transformer"}}, FeatureKind::poi, "power=transformer"},
        // A word beyond the preset's own selects a field option.
        {{{0x00, "FORÊT DE FEUILLUS / LAUBWALD / DECIDUOUS FOREST"}}, FeatureKind::area, "landuse=forest;leaf_cycle=deciduous;leaf_type=broadleaved"},
        // Languages that disagree leave the type to a person.
        {{{0x01, "Haie"}, {0x04, "Cemetery"}}, FeatureKind::area, ""},
        // A label no preset knows.
        {{{0x01, "Zone grise xq"}}, FeatureKind::area, ""},
        {{}, FeatureKind::area, ""},
    };
    for (const Case& c : cases) {
        const Suggestion suggestion = suggestFromLabels(builtinPresets(), c.labels, c.kind);
        EXPECT_EQ(suggestion.confident ? tagsText(suggestion.tags) : "", c.tags)
            << (c.labels.empty() ? "" : c.labels.front().text) << ": " << suggestion.evidence;
        EXPECT_FALSE(suggestion.evidence.empty());
    }
}

// On the legend test map (settlements labelled in French and English by a
// TYP mkgmap compiled): the three files, pinned; the existing files refused;
// the catalog and the report show the suggestions; the rules, passed back,
// give every feature of a matched type its tag.
TEST(SuggestRules, WritesRulesFromTheLegendAndTheyApply)
{
    TempDir dir;
    const std::string rules = dir / "rules";
    CommandResult r = runVextrel({"--input", testMap("legend.img"), "--suggest-rules", rules, "--types-out",
                                  dir / "types.csv", "--report", dir / "report.html", "--poi-examples", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Suggested rules for 2 POI, 0 line and 0 area types of 7 -> " + rules + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(readFile(rules + "/poi-rules.csv"),
              "code,name_contains,mode,tags,note\n"
              "# poi 0xc00, 1 features: TYP fr 'Petite ville' = name 'ville' +1 words (place=city); en 'Small town' = "
              "name 'town' +1 words (place=town): the labels find different presets equally, score 0\n"
              "\"0xd00\",,replace,\"place=village\",\"TYP fr 'Village' = name 'village' (place=village); en 'Village' = "
              "name 'village' (place=village) -> preset place/village, score 8\"\n"
              "# poi 0xe00, 1 features: no TYP label\n"
              "# poi 0xf00, 1 features: no TYP label\n"
              "# poi 0x1000, 1 features: no TYP label\n"
              "\"0x1100\",,replace,\"place=hamlet\",\"TYP fr 'Hameau' = term 'hameau' (place=hamlet); en 'Hamlet' = "
              "name 'hamlet' (place=hamlet) -> preset place/hamlet, score 6\"\n");
    EXPECT_EQ(readFile(rules + "/line-rules.csv"), "code,name_contains,mode,tags,note\n");
    EXPECT_EQ(readFile(rules + "/area-rules.csv"),
              "code,name_contains,mode,tags,note\n# area 0x4b, 1 features: no TYP label\n");

    const std::vector<std::string> catalog = splitLines(readFile(dir / "types.csv"));
    ASSERT_EQ(catalog.size(), 8u);
    EXPECT_EQ(catalog[0], "feature,code,kind,count,written,named,default_tags,configured_rules,typ_label,typ_labels,"
                          "typ_colours,example1_lat,example1_lon,example1_name,example1_map,suggested_tags,suggestion");
    EXPECT_EQ(catalog[2], "poi,\"0xd00\",classic,1,1,1,\"\",0,\"Village\",\"0x01=Village;0x04=Village\",\"\","
                          "46.5049982,6.5050006,\"Moyenville\",\"91000001\",\"place=village\",\"TYP fr 'Village' = "
                          "name 'village' (place=village); en 'Village' = name 'village' (place=village) -> preset "
                          "place/village, score 8\"");
    EXPECT_EQ(catalog[3], "poi,\"0xe00\",classic,1,1,1,\"\",0,\"\",\"\",\"\",46.5049982,6.5080047,\"Petitval\","
                          "\"91000001\",\"\",\"\"");
    const std::string report = readFile(dir / "report.html");
    EXPECT_NE(report.find("<div class=\"suggested\">suggested place=village</div>"), std::string::npos);
    EXPECT_NE(report.find("<div class=\"suggested\">no rule</div>"), std::string::npos);

    CommandResult again = runVextrel({"--input", testMap("legend.img"), "--suggest-rules", rules});
    EXPECT_NE(again.status, 0);
    EXPECT_NE(again.err.find("ERROR: Suggested rules exist; refuse overwrite: " + rules + "/poi-rules.csv"),
              std::string::npos)
        << again.err;

    CommandResult applied = runVextrel({"--input", testMap("legend.img"), "--output", dir / "out.osm",
                                        "--poi-overrides", rules + "/poi-rules.csv", "--line-overrides",
                                        rules + "/line-rules.csv", "--area-overrides", rules + "/area-rules.csv"});
    ASSERT_EQ(applied.status, 0) << applied.err;
    const OsmData osm = parseOsm(readFile(dir / "out.osm"));
    ASSERT_NE(poiNamed(osm, "Moyenville"), nullptr);
    ASSERT_NE(poiNamed(osm, "La Borie"), nullptr);
    EXPECT_EQ(tagValue(poiNamed(osm, "Moyenville")->tags, "place"), "village");
    EXPECT_EQ(tagValue(poiNamed(osm, "La Borie")->tags, "place"), "hamlet");
}

// On types.img (a TYP of English and French labels): the suggested area
// rules, passed back with --rebuild, give closed areas of the legend's tags.
TEST(SuggestRules, AreaRulesGiveValidAreasWithRebuild)
{
    TempDir dir;
    const std::string rules = dir / "rules";
    CommandResult r = runVextrel({"--input", testMap("types.img"), "--suggest-rules", rules});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string areas = readFile(rules + "/area-rules.csv");
    for (const std::string tag : {"landuse=quarry", "landuse=cemetery", "leisure=nature_reserve"})
        EXPECT_NE(areas.find("\"" + tag + "\""), std::string::npos) << tag;
    CommandResult rebuilt = runVextrel({"--input", testMap("types.img"), "--output", dir / "out.osm", "--rebuild",
                                        "--area-overrides", rules + "/area-rules.csv"});
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
    const OsmData osm = parseOsm(readFile(dir / "out.osm"));
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"landuse", "quarry"}, {"landuse", "cemetery"}, {"leisure", "nature_reserve"}}) {
        size_t found = 0;
        for (const OsmWay& way : osm.ways) {
            if (tagValue(way.tags, key) != value) continue;
            ++found;
            ASSERT_GE(way.refs.size(), 4u);
            EXPECT_EQ(way.refs.front(), way.refs.back()) << key << "=" << value;
        }
        for (const OsmRelation& relation : osm.relations)
            if (tagValue(relation.tags, key) == value) {
                ++found;
                EXPECT_EQ(tagValue(relation.tags, "type"), "multipolygon");
            }
        EXPECT_GT(found, 0u) << key << "=" << value;
    }
}

// Where the legend says nothing, the names of the type's features speak:
// a word most names hold gives one rule, a word some hold a rule for them;
// a word of several meanings ("chapelle": a monastery's grounds or a place
// of worship) none.
TEST(SuggestRules, NamesGiveRulesWhereTheLegendIsSilent)
{
    TypeCatalog catalog;
    auto count = [](PoiTypeInfo& info, const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            ++info.count;
            ++info.named;
            countNameWords(info, name);
        }
    };
    count(catalog.pois[0x11f01], {"Chapelle Saint-Jean", "Église Notre-Dame", "CHAPELLE (ruines)", "Église de Vaux",
                                  "Chapelle du Mont", "Eglise Saint-Pierre"});
    count(catalog.pois[0x11f02], {"Camping des Pins", "CAMPING du Lac", "Camping Bellevue", "Le Moulin"});
    count(catalog.pois[0x11f04], {"Camping des Pins", "Camping du Lac", "Le Moulin", "La Forge", "Les Prés",
                                  "Grand Hôtel"});
    count(catalog.pois[0x11f03], {"Le Moulin", "La Forge", "Les Prés"});
    TempDir dir;
    std::vector<std::string> created;
    testing::internal::CaptureStderr();
    writeSuggestedRules(dir / "rules", catalog, Curation{}, [&](const std::string& path) { created.push_back(path); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Suggested rules for 2 POI, 0 line and 0 area types of 4 -> " + (dir / "rules") + "\n");
    EXPECT_EQ(created, suggestedRulePaths(dir / "rules"));
    EXPECT_EQ(readFile(dir / "rules/poi-rules.csv"),
              "code,name_contains,mode,tags,note\n"
              "# poi 0x11f01, 6 features: no TYP label\n"
              "\"0x11f02\",,replace,\"tourism=camp_site\",\"3 of 4 names begin with 'camping' = preset "
              "tourism/camp_site, score 4\"\n"
              "# poi 0x11f03, 3 features: no TYP label\n"
              // A rule by name counts the names it matches.
              "\"0x11f04\",\"Camping\",replace,\"tourism=camp_site\",\"2 of 6 names contain 'camping' = preset "
              "tourism/camp_site, score 4\"\n");
}

// On suggest.img (camp sites the TYP says nothing of, wayside crosses it
// labels in French and English): the names counted in the walk give one
// rule, the labels the other, and passed back every feature of both types
// carries its tag, the camp site not named so included.
TEST(SuggestRules, NamesCountedInTheWalkAndLabelsOfOneMap)
{
    TempDir dir;
    const std::string rules = dir / "rules";
    CommandResult r = runVextrel({"--input", testMap("suggest.img"), "--suggest-rules", rules});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Suggested rules for 2 POI, 0 line and 0 area types of 3 -> " + rules + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(readFile(rules + "/poi-rules.csv"),
              "code,name_contains,mode,tags,note\n"
              "\"0x11f02\",,replace,\"tourism=camp_site\",\"3 of 4 names begin with 'camping' = preset "
              "tourism/camp_site, score 4\"\n"
              "\"0x11f03\",,replace,\"historic=wayside_cross\",\"TYP fr 'Croix' = name 'croix' "
              "(historic=wayside_cross); en 'Wayside cross' = name 'wayside cross' (historic=wayside_cross) -> "
              "preset historic/wayside_cross, score 8\"\n");
    EXPECT_EQ(readFile(rules + "/line-rules.csv"), "code,name_contains,mode,tags,note\n");
    EXPECT_EQ(readFile(rules + "/area-rules.csv"),
              "code,name_contains,mode,tags,note\n# area 0x4b, 1 features: no TYP label\n");

    CommandResult applied = runVextrel({"--input", testMap("suggest.img"), "--output", dir / "out.osm",
                                        "--poi-overrides", rules + "/poi-rules.csv"});
    ASSERT_EQ(applied.status, 0) << applied.err;
    const OsmData osm = parseOsm(readFile(dir / "out.osm"));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Camping des Pins", "tourism=camp_site"}, {"Camping du Lac", "tourism=camp_site"},
        {"CAMPING Bellevue", "tourism=camp_site"}, {"Le Moulin", "tourism=camp_site"},
        {"Croix Blanche", "historic=wayside_cross"}, {"Calvaire", "historic=wayside_cross"}};
    for (const auto& [name, tag] : expected) {
        const OsmNode* poi = poiNamed(osm, name);
        ASSERT_NE(poi, nullptr) << name;
        const std::string key = tag.substr(0, tag.find('='));
        EXPECT_EQ(key + "=" + tagValue(poi->tags, key), tag) << name;
    }
}
