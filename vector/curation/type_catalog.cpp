/*
 * Joins the types counted in the converted maps with their built-in tags, the configured rules,
 * the TYP descriptions and the legend's suggestions, and writes the result as CSV. typeRows does
 * the join once for POIs, lines and areas alike, and writeTypeCatalog turns its rows into text.
 * Suggestions must already be in the catalog by then, since nothing here computes them. leftOut
 * separately sums the counters of features that were dropped, and leftOutLine words those sums for
 * the user.
 */
#include "vector/curation/type_catalog.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>

#include "vector/common/fail.hpp"
#include "vector/curation/csv.hpp"
#include "vector/curation/poi_overrides.hpp"
#include "vector/tags/line_tags.hpp"
#include "vector/tags/poi_tags.hpp"
#include "vector/tags/styles.hpp"

namespace vector_export {

namespace {

// One kind of feature: its name in the file, its built-in tags, its rules
// and what the TYP holds for it.
struct Kind {
    const char* name;
    const PoiCatalog& types;
    const OverrideTable& rules;
    const std::unordered_map<int, TypeDescription>& typ;
    // A plain function pointer, so the lambdas assigned to it can capture nothing and get the
    // curation as an argument.
    std::string (*defaultTags)(const Curation& curation, int code);
    const std::map<int, TypeSuggestion>& suggestions;
};

// "0xLL=text" items joined by ";".
std::string labelsText(const std::vector<TypLabel>& labels)
{
    std::string text;
    for (const TypLabel& label : labels) {
        if (!text.empty()) text += ';';
        text += languageCode(label.language) + '=' + label.text;
    }
    return text;
}

std::string coloursText(const std::vector<uint32_t>& colours)
{
    std::string text;
    for (uint32_t colour : colours) {
        if (!text.empty()) text += ';';
        text += hexColor(colour);
    }
    return text;
}

} // namespace

std::string languageCode(uint8_t language)
{
    // "0x04" takes five bytes with its terminator, and a uint8_t never needs more than two hex
    // digits, so eight are enough.
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", unsigned(language));
    return text;
}

// The rows point into the catalog, the rule tables and gStyles instead of copying from them, so
// all of these must outlive the rows and stay unchanged while they are in use.
std::vector<TypeRow> typeRows(const TypeCatalog& catalog, const Curation& curation)
{
    const Kind kinds[] = {
        {"poi", catalog.pois, overrides, gStyles.pointTypes,
         [](const Curation& tables, int code) { return semanticText(defaultPoiTags(tables, code, "")); },
         catalog.poiSuggestions},
        {"line", catalog.lines, curation.lineOverrides, gStyles.lineTypes,
         [](const Curation& tables, int code) {
             // Codes from 0x10000 up are passed as extended, the same border the kind column uses:
             // 0x16 is classic, 0x10a01 extended.
             return semanticText(defaultLineTags(tables, code, code >= 0x10000, ""));
         },
         catalog.lineSuggestions},
        {"area", catalog.areas, curation.areaOverrides, gStyles.polygonTypes,
         [](const Curation& tables, int code) { return semanticText(defaultAreaTags(tables, code, "")); },
         catalog.areaSuggestions},
    };
    std::vector<TypeRow> rows;
    for (const Kind& kind : kinds) {
        // Tells the POI pass by the address of its map. Icons are looked up by code alone, so
        // without this a line or area sharing a POI's code would be marked as having its icon.
        const bool poi = &kind.types == &catalog.pois;
        for (const auto& [type, info] : kind.types) {
            TypeRow row;
            row.feature = kind.name;
            row.code = type;
            row.info = &info;
            row.defaultTags = kind.defaultTags(curation, type);
            auto rules = kind.rules.find(type);
            if (rules != kind.rules.end()) row.rules = &rules->second;
            auto typ = kind.typ.find(type);
            if (typ != kind.typ.end()) row.typ = &typ->second;
            row.icon = poi && gStyles.icons.count(type) > 0;
            auto suggestion = kind.suggestions.find(type);
            if (suggestion != kind.suggestions.end()) row.suggestion = &suggestion->second;
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

void writeTypeCatalog(const std::string& path, const TypeCatalog& catalog, const Curation& curation, int limit)
{
    if (path.empty()) return;
    // Binary mode keeps each "\n" a single byte on platforms that would otherwise write CR LF.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) fail("Cannot write " + path);
    // The order here must match the order of the fields written per row below, and exampleColumns
    // needs the same limit as writeExamples, or the columns shift.
    out << "feature,code,kind,count,written,named,default_tags,configured_rules,typ_label,typ_labels,typ_colours"
        << exampleColumns(limit) << (catalog.suggested ? ",suggested_tags,suggestion" : "") << "\n";
    for (const TypeRow& row : typeRows(catalog, curation)) {
        const PoiTypeInfo& info = *row.info;
        const bool poi = std::string(row.feature) == "poi";
        const std::string colours = poi ? (row.icon ? "icon" : "") : (row.typ ? coloursText(row.typ->dayColours) : "");
        out << row.feature << ',' << csvQuote(code(row.code)) << ',' << (row.code < 0x10000 ? "classic" : "extended")
            << ',' << info.count << ',' << info.written << ',' << info.named << ',' << csvQuote(row.defaultTags) << ','
            << (row.rules ? row.rules->size() : 0) << ','
            << csvQuote(row.typ && !row.typ->labels.empty() ? row.typ->labels.front().text : "") << ','
            << csvQuote(row.typ ? labelsText(row.typ->labels) : "") << ',' << csvQuote(colours);
        writeExamples(out, info, limit);
        // Follows the same flag as the header; a type without a suggestion still gets two empty
        // fields, so every row keeps its width.
        if (catalog.suggested)
            out << ',' << csvQuote(row.suggestion ? row.suggestion->tags : "") << ','
                << csvQuote(row.suggestion ? row.suggestion->evidence : "");
        out << "\n";
    }
    // Closing flushes the buffer, so a late write error such as a full disk shows in the check
    // below, before success is reported.
    out.close();
    if (out.fail()) fail("Cannot write " + path);
    std::cerr << "Type catalog: " << catalog.pois.size() << " POI, " << catalog.lines.size() << " line and "
              << catalog.areas.size() << " area types -> " << path << "\n";
}

LeftOut leftOut(const TypeCatalog& catalog)
{
    LeftOut left;
    for (const auto& [type, info] : catalog.areas) {
        left.polygons += info.untagged;
        // The comparison adds 1 or 0: a code with 5 untagged polygons adds 5 to the polygons but 1
        // to the types.
        left.types += info.untagged > 0;
        left.collapsedPolygons += info.collapsed;
    }
    for (const auto& [type, info] : catalog.lines) left.collapsedLines += info.collapsed;
    return left;
}

std::string leftOutLine(const LeftOut& left)
{
    std::vector<std::string> parts;
    // The untagged part reads as it always has, plural and all.
    if (left.polygons > 0)
        parts.push_back(std::to_string(left.polygons) + " untagged polygons of " + std::to_string(left.types) +
                        " types");
    if (left.collapsedPolygons > 0)
        parts.push_back(std::to_string(left.collapsedPolygons) +
                        (left.collapsedPolygons == 1 ? " polygon that collapses" : " polygons that collapse") +
                        " to fewer than three positions");
    if (left.collapsedLines > 0)
        parts.push_back(std::to_string(left.collapsedLines) +
                        (left.collapsedLines == 1 ? " line that collapses" : " lines that collapse") +
                        " to one position");
    // Also guards parts.front() below, which needs at least one part.
    if (parts.empty()) return {};
    std::string line = "Left out " + parts.front();
    // The last part is joined by " and ", earlier ones by a comma: three parts give "a, b and c",
    // two give "a and b".
    for (size_t i = 1; i < parts.size(); ++i) line += (i + 1 < parts.size() ? ", " : " and ") + parts[i];
    return line + " (see --types-out)";
}

} // namespace vector_export
