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
        // A point is no hedge.
        {{{0x04, "Hedge"}}, FeatureKind::poi, ""},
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
