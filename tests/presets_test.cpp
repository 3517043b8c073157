// The iD editor's presets compiled in from data/presets/: found by the
// folded texts of a TYP's legend in its own language, and only where the
// preset's geometry fits the feature.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "vector/curation/presets.hpp"
#include "vector/curation/text_fold.hpp"

using namespace vector_export;

namespace {

// The tags of every preset a label finds, as "key=value;key=value".
std::set<std::string> tagsFound(const std::string& text, const std::string& locale, FeatureKind kind)
{
    const Presets& presets = builtinPresets();
    // Stays -1 for an empty locale, which makes findPresets search the names of every locale;
    // otherwise it becomes the locale's index in presets.locales.
    int in = -1;
    if (!locale.empty()) {
        const auto found = std::find(presets.locales.begin(), presets.locales.end(), locale);
        EXPECT_NE(found, presets.locales.end()) << locale;
        in = int(found - presets.locales.begin());
    }
    std::set<std::string> out;
    // A hit refers to its preset by index into presets.presets. Presets that carry the same tags
    // collapse into one entry of the set.
    for (const PresetHit& hit : findPresets(presets, text, in, kind)) {
        std::string tags;
        // Joined in the order the preset stores its tags, so an expected string with several tags
        // must use that order too.
        for (const auto& [key, value] : presets.presets[hit.preset].tags) tags += (tags.empty() ? "" : ";") + key + "=" + value;
        out.insert(tags);
    }
    return out;
}

} // namespace

TEST(TextFold, CaseAndAccentsOfLatinGreekAndCyrillic)
{
    // Folding may change the length: ß becomes ss and Œ becomes oe. A final ς folds to σ, so a
    // word matches whatever its case. Runs of blanks shrink to one space and vanish at the ends.
    // The \xff literal is split because a hex escape would otherwise take the following d as
    // another digit.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"FORÊT", "foret"},
        {"Forêt", "foret"},
        {"BÂTIMENT AGRICOLE", "batiment agricole"},
        {"GEBÄUDE", "gebaude"},
        {"Straße", "strasse"},
        {"ŒUVRE", "oeuvre"},
        {"Łąka Žirovnica Șosea", "laka zirovnica sosea"},
        {"İSTANBUL ılık", "istanbul ilik"},
        {"ΆΓΙΟΣ Ναός", "αγιοσ ναοσ"},
        {"ЁЛКА Лес Ѐ", "елка лес е"},
        {"Fore\xcc\x82t", "foret"},           // a combining circumflex
        {"  Haie \t vive\n", "haie vive"},
        {"abc\xff" "d", "abc\xff" "d"},       // a byte that is no UTF-8 stays
        {"\xc3", "\xc3"},                     // a sequence cut short
        {"森林", "森林"},
    };
    for (const auto& [text, folded] : cases) EXPECT_EQ(foldText(text), folded) << text;
}

TEST(Presets, LabelsOfALegendFindTheirPresets)
{
    // The tags are a preset's whole set as tagsFound joins it, not one tag among others.
    struct Case {
        std::string text, locale;
        FeatureKind kind;
        std::string tags;  // a preset the label must find
    };
    const std::vector<Case> cases = {
        {"Haie", "fr", FeatureKind::area, "barrier=hedge"},
        {"HAIE", "fr", FeatureKind::line, "barrier=hedge"},
        {"Hecke", "de", FeatureKind::line, "barrier=hedge"},
        {"Hedge", "en", FeatureKind::area, "barrier=hedge"},
        {"SERRE", "fr", FeatureKind::area, "building=greenhouse"},
        {"Transformateur", "fr", FeatureKind::poi, "power=transformer"},
        {"ESCALIER", "fr", FeatureKind::line, "highway=steps"},
        {"Croix", "fr", FeatureKind::poi, "historic=wayside_cross"},
        {"Calvaire", "fr", FeatureKind::poi, "historic=wayside_cross"},
        {"Croix/Calvaire", "fr", FeatureKind::poi, "historic=wayside_cross"},
        {"Hedge", "", FeatureKind::line, "barrier=hedge"},  // the TYP's neutral label: any locale
    };
    for (const Case& c : cases) {
        const std::set<std::string> found = tagsFound(c.text, c.locale, c.kind);
        // A label may find further presets, so only the presence of the expected one is checked;
        // the size is printed to help when it is absent.
        EXPECT_EQ(found.count(c.tags), 1u) << c.text << " (" << c.locale << ") finds " << found.size() << " presets";
    }
}

TEST(Presets, TheGeometryAndTheLanguageMustFit)
{
    // The same label finds the hedge as an area and as a line in the test above, so here it is the
    // point geometry that rules it out.
    EXPECT_EQ(tagsFound("Haie", "fr", FeatureKind::poi).count("barrier=hedge"), 0u);
    EXPECT_EQ(tagsFound("Hedge", "en", FeatureKind::poi).count("barrier=hedge"), 0u);
    EXPECT_EQ(tagsFound("Serre", "fr", FeatureKind::line).count("building=greenhouse"), 0u);
    // Hecke is the German name: it finds the hedge under de, but a search limited to fr must not
    // reach it.
    EXPECT_EQ(tagsFound("Hecke", "fr", FeatureKind::line).count("barrier=hedge"), 0u);
    EXPECT_TRUE(tagsFound("Zzyzx plaque", "", FeatureKind::area).empty());
}

TEST(Presets, TypLanguageCodesAndFieldOptions)
{
    const Presets& presets = builtinPresets();
    // Turns a negative index, the answer for a code without a locale, into an empty string.
    const auto locale = [&](uint8_t code) {
        const int in = localeOfTypLanguage(presets, code);
        return in < 0 ? std::string() : presets.locales[size_t(in)];
    };
    EXPECT_EQ(locale(0x00), "");
    EXPECT_EQ(locale(0x01), "fr");
    EXPECT_EQ(locale(0x02), "de");
    EXPECT_EQ(locale(0x04), "en");
    EXPECT_EQ(locale(0x22), "bg");
    EXPECT_EQ(locale(0x23), "");
    // 0x22 is also the highest code that gives a locale above; 0x23 already gives none.
    EXPECT_EQ(presets.typLanguages.size(), 0x22u);

    const int fr = localeOfTypLanguage(presets, 0x01);
    std::set<std::string> leafTypes;
    // The upper-case label must match through folding. The whole set is compared, so an option
    // with any other key or value would fail the test.
    for (const FieldOption* option : findOptions(presets, "ARBRES FEUILLUS", fr)) leafTypes.insert(option->key + "=" + option->value);
    EXPECT_EQ(leafTypes, std::set<std::string>{"leaf_type=broadleaved"});
    bool needleleaved = false;
    // With -1 every locale is searched and other options may match as well, so one fitting option
    // is enough.
    for (const FieldOption* option : findOptions(presets, "Needleleaved", -1))
        needleleaved |= option->key == "leaf_type" && option->value == "needleleaved";
    EXPECT_TRUE(needleleaved);

    const auto forest = std::find_if(presets.presets.begin(), presets.presets.end(), [](const Preset& p) { return p.id == "landuse/forest"; });
    // Must stop the test here, since the iterator is dereferenced below.
    ASSERT_NE(forest, presets.presets.end());
    EXPECT_NE(std::find(forest->optionKeys.begin(), forest->optionKeys.end(), "leaf_type"), forest->optionKeys.end());
    EXPECT_EQ(forest->geometry, presetArea);
}

TEST(Presets, ARowItCannotReadIsNamed)
{
    const std::string languages = "# c\ncode\tlocale\tlanguage\n0x01\tfr\tFrench\n";
    // The closing tab leaves an empty option_keys cell, which still counts as a cell.
    const std::string presets = "# c\nid\ttags\tgeometry\tsearchable\toption_keys\nbarrier/hedge\tbarrier=hedge\tline,area\t1\t\n";
    const std::string header = "# c\nid\tlocale\tname\taliases\tterms\n";
    const std::string options = "# c\nkey\tvalue\tlocale\tlabel\n";
    // The aliases cell is empty and the terms are split at the bar, so bouchure is a search text
    // of its own. Locale 0 below is fr, the only language in the table.
    const Presets read = readPresets({languages, presets, header + "barrier/hedge\tfr\tHaie\t\thaie vive|bouchure\n", options});
    EXPECT_EQ(read.presets.size(), 1u);
    EXPECT_EQ(findPresets(read, "BOUCHURE", 0, FeatureKind::line).size(), 1u);

    // Returns a fixed text when nothing is thrown, so a table that is wrongly accepted fails the
    // comparison.
    const auto message = [&](const std::string& texts) {
        try {
            readPresets({languages, presets, texts, options});
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message(header + "barrier/fence\tfr\tClôture\t\t\n"), "presets/texts.tsv line 3: no preset barrier/fence");
    // Without the two closing tabs the row has only id, locale and name: empty cells may not be
    // dropped.
    EXPECT_EQ(message(header + "barrier/hedge\tfr\tHaie\n"), "presets/texts.tsv line 3: 3 cells, not 5");
}
