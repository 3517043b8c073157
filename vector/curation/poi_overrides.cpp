/*
 * Reads rule files that change the tags of features by type code, and applies them. A file becomes
 * a table from code to rules in file order, and applyOverrides runs the matching rules one after
 * another over a tag list. For a POI the built-in tags come first, then the standard table, then
 * the user's rules, so each stage works on the result of the one before. The tables are globals
 * without a lock and must be filled before features are processed in parallel.
 */
#include "vector/curation/poi_overrides.hpp"

#include <algorithm>
#include <fstream>
#include <iostream>

#include "vector/common/fail.hpp"
#include "vector/curation/csv.hpp"
#include "vector/tags/area_tags.hpp"
#include "vector/tags/line_tags.hpp"
#include "vector/tags/poi_tags.hpp"

namespace vector_export {

OverrideTable overrides;
OverrideTable lineOverrides;
OverrideTable areaOverrides;
OverrideTable standardPois;
OverrideTable standardLines;
OverrideTable standardAreas;

namespace {

// Keys no rule may set or remove: they tell where a feature came from.
bool provenance(const std::string& key)
{
    return key == "garmin:type" || key == "garmin:feature" || key == "garmin:mapset" || key == "name";
}

// Parses "key=value;key=value". An item such as "surface=" is accepted and keeps its empty value,
// which is how a rule asks for a key to be removed.
Tags ruleTags(const std::string& column, uint64_t line)
{
    Tags tags;
    size_t start = 0;
    while (start <= column.size()) {
        size_t end = std::min(column.find(';', start), column.size());
        std::string item = column.substr(start, end - start);
        start = end + 1;
        if (item.empty()) continue;
        size_t equals = item.find('=');
        if (equals == std::string::npos || equals == 0) fail("Bad tag in override line " + std::to_string(line));
        std::string key = item.substr(0, equals);
        // The check covers one rule only; two rules for the same code may set the same key, and
        // the later one wins.
        for (const auto& seen : tags)
            if (seen.first == key) fail("Duplicate override tag: " + key);
        if (provenance(key)) fail("Cannot override provenance field " + key);
        tags.emplace_back(key, item.substr(equals + 1));
    }
    return tags;
}

void removeKey(Tags& tags, const std::string& key)
{
    tags.erase(std::remove_if(tags.begin(), tags.end(), [&](const auto& t) { return t.first == key; }), tags.end());
}

} // namespace

void loadOverrides(const std::string& path) { loadOverrides(path, overrides, "POI"); }

void loadOverrides(const std::string& path, OverrideTable& table, const std::string& kind)
{
    if (path.empty()) return;
    std::ifstream in(path);
    const std::string unreadable = "Cannot open " + kind + " override file: " + path;
    if (!in.is_open()) fail(unreadable);
    readOverrides(in, path, unreadable, table);
    size_t total = 0;
    // Counts the whole table, so after a second file is loaded into it the number includes the
    // rules of the first.
    for (const auto& [code, rules] : table) total += rules.size();
    std::cerr << "Loaded " << total << " " << kind << " override rules from " << path << "\n";
}

size_t readOverrides(std::istream& in, const std::string& path, const std::string& unreadable, OverrideTable& table)
{
    std::string text;
    uint64_t line = 0;
    size_t read = 0;
    while (nextCsvLine(in, text, line, unreadable)) {
        std::vector<std::string> fields = csvParse(text);
        // The header is recognised before the column count is checked, so it may have any width.
        if (fields[0] == "code") continue;
        std::string where = path + ":" + std::to_string(line);
        if (fields.size() != 5) fail("Expected 5 CSV columns at " + where);
        PoiOverride rule;
        // Replaces whatever parseType throws with a message that names the file and line.
        try {
            rule.code = parseType(fields[0]);
        } catch (const std::exception&) {
            fail("Bad code at " + where);
        }
        rule.nameContains = fields[1];
        rule.mode = fields[2];
        rule.note = fields[4];
        if (rule.mode != "replace" && rule.mode != "append" && rule.mode != "keep_raw" && rule.mode != "drop")
            fail("Bad mode at line " + std::to_string(line));
        // Parsed for every mode, so a malformed tag stops the load even in a "drop" row, where the
        // tags are never applied.
        rule.tags = ruleTags(fields[3], line);
        table[rule.code].push_back(std::move(rule));
        ++read;
    }
    return read;
}

// Every matching rule takes effect in turn, not just the first. With "append surface=gravel"
// followed by "replace highway=track", the surface set by the first rule is gone at the end.
bool applyOverrides(const OverrideTable& table, int code, const std::string& name, Tags& tags)
{
    auto found = table.find(code);
    if (found == table.end()) return true;
    for (const PoiOverride& rule : found->second) {
        // A plain, case-sensitive substring test: "Cafe" matches "Cafe Nord" but not "cafe nord".
        if (!rule.nameContains.empty() && name.find(rule.nameContains) == std::string::npos) continue;
        // Earlier rules may already have changed the tags, so a caller that gets false should not
        // use them.
        if (rule.mode == "drop") return false;
        if (rule.mode == "replace" || rule.mode == "keep_raw") {
            tags.erase(std::remove_if(tags.begin(), tags.end(),
                                      [](const auto& t) {
                                          return t.first != "garmin:type" && t.first != "garmin:feature" &&
                                                 t.first != "name";
                                      }),
                       tags.end());
        }
        for (const auto& [key, value] : rule.tags) {
            // The old value goes first, so the key never appears twice and an empty value leaves
            // it removed.
            removeKey(tags, key);
            tag(tags, key, value);
        }
    }
    return true;
}

Tags defaultPoiTags(int code, const std::string& name)
{
    Tags tags = poiTags(code, name);
    // The result is not used: a standard rule can change tags here, but it does not make the
    // feature disappear.
    applyOverrides(standardPois, code, name, tags);
    return tags;
}

Tags defaultLineTags(int code, bool extended, const std::string& name)
{
    Tags tags = lineTags(code, extended, name);
    applyOverrides(standardLines, code, name, tags);
    return tags;
}

Tags defaultAreaTags(int code, const std::string& name)
{
    Tags tags = areaTags(code, name);
    applyOverrides(standardAreas, code, name, tags);
    return tags;
}

std::optional<Tags> configuredPoi(int type, const std::string& name)
{
    // The user's rules come last, so a "replace" among them also clears what the standard table
    // added.
    Tags tags = defaultPoiTags(type, name);
    if (!applyOverrides(overrides, type, name, tags)) return std::nullopt;
    return tags;
}

} // namespace vector_export
