#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "img/styles.hpp"
#include "vector/curation/poi_overrides.hpp"
#include "vector/curation/poi_types.hpp"

namespace vector_export {

// What the legend suggests of one type (--suggest-rules): the tags of the
// rule drafted for it (empty: none) and the evidence, or why there is none.
struct TypeSuggestion {
    std::string tags;
    std::string evidence;
};

// Every type the converted maps hold, by kind of feature.
struct TypeCatalog {
    PoiCatalog pois;
    PoiCatalog lines;
    PoiCatalog areas;
    // Filled by writeSuggestedRules; the catalog and the report show them
    // when `suggested` says they were asked for.
    bool suggested = false;
    std::map<int, TypeSuggestion> poiSuggestions, lineSuggestions, areaSuggestions;
};

// One type of the catalog, as the catalog and the report show it.
struct TypeRow {
    const char* feature = "";  // "poi", "line" or "area"
    int code = 0;
    const PoiTypeInfo* info = nullptr;
    std::string defaultTags;                          // as the POI catalog shows them
    const std::vector<PoiOverride>* rules = nullptr;  // of its kind and code; null when none
    const TypeDescription* typ = nullptr;             // what the TYP says of it; null when nothing
    bool icon = false;                                // a POI the TYP has an icon for
    const TypeSuggestion* suggestion = nullptr;       // with --suggest-rules, when the legend says anything
};

// A TYP language code as the catalog and the report write it: "0x04".
std::string languageCode(uint8_t language);

// The rows of the catalog: POIs, then lines, then areas, each by code.
std::vector<TypeRow> typeRows(const TypeCatalog& catalog, const Curation& curation);

// Writes the catalog of every type as CSV: a row per (feature, code),
// POIs, then lines, then areas, each in ascending code order, with the
// counts, the built-in tags, the rules of its kind, the TYP's labels and
// colours and up to `limit` examples, and when the catalog holds the
// legend's suggestions, the columns suggested_tags and suggestion last. An
// empty path writes nothing.
void writeTypeCatalog(const std::string& path, const TypeCatalog& catalog, const Curation& curation, int limit);

// What the walk left out of the file that the catalog counts: the areas
// left out for want of tags, and of how many codes, and the areas and lines
// whose points collapse to too few positions for a way.
struct LeftOut {
    uint64_t polygons = 0;
    uint64_t types = 0;
    uint64_t collapsedPolygons = 0;
    uint64_t collapsedLines = 0;
};
LeftOut leftOut(const TypeCatalog& catalog);

// The line of standard error that says so, without its line feed: "Left out
// 5 untagged polygons of 1 types, 139 polygons that collapse to fewer than
// three positions and 1 line that collapses to one position (see
// --types-out)", each part only when it counts any; empty when none does.
std::string leftOutLine(const LeftOut& left);

} // namespace vector_export
