#pragma once

#include <functional>
#include <string>
#include <vector>

#include "img/styles.hpp"
#include "vector/curation/presets.hpp"
#include "vector/curation/type_catalog.hpp"
#include "vector/tags/tags.hpp"

namespace vector_export {

// What a type's legend says it is: the tags of the preset its TYP labels
// find, with the evidence. Not confident when the labels find nothing,
// find presets that disagree, or say too little; `evidence` then says why.
struct Suggestion {
    bool confident = false;
    Tags tags;             // the preset's tags ("*" as "yes"), then the field options the labels' words select
    std::vector<std::string> alternatives;  // other main tags as good ("natural=wood"), if any
    bool silent = true;    // no label finds any preset (or there is none)
    bool strong = false;   // some agreeing label is a preset's very name or alias
    int score = 0;         // the agreeing labels' weight less the disagreeing ones'
    std::string evidence;  // "TYP fr 'Haie' = preset barrier/hedge name 'haie'; ..."
};

// Matches the labels against the presets: each label in its own language
// (a label of parts split by " / " tries each part in every language), as a
// preset's name, alias or term, then by its head words, only presets that
// fit the kind of feature.
Suggestion suggestFromLabels(const Presets& presets, const std::vector<TypLabel>& labels, FeatureKind kind);

// Writes DIR/poi-rules.csv, DIR/line-rules.csv and DIR/area-rules.csv in the
// override dialect: a rule for each type whose tags carry nothing beyond
// provenance, or contradict the legend, when the legend is confident; a
// comment line for a type of bare tags it cannot tell. Rows by the number of
// features, most first, then by code. Creates DIR when missing; tells
// `creating` each file before creating it. Says the counts on standard error.
// Keeps in the catalog what it suggests of each type, for --types-out and
// --report.
void writeSuggestedRules(const std::string& dir, TypeCatalog& catalog, const Curation& curation,
                         const std::function<void(const std::string&)>& creating);

// The three files writeSuggestedRules writes into `dir`.
std::vector<std::string> suggestedRulePaths(const std::string& dir);

} // namespace vector_export
