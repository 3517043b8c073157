/*
 * Reads curated tag rules from five-column CSV rows into a table keyed by type code, and applies
 * them to the tags of a feature. Both loadOverrides forms end in readOverrides, which hands a row
 * it cannot accept to fail with its place. Applying walks the rules of one code in file order,
 * each rule working on the tags the one before left. A POI's tags pass through three layers:
 * built-in tags, the standard table, then the global `overrides`, which must therefore be filled
 * before configuredPoi is called.
 */
#include "vector/curation/poi_overrides.hpp"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <string_view>
#include <unordered_set>

#include "vector/common/fail.hpp"
#include "vector/common/interrupt.hpp"
#include "vector/curation/csv.hpp"
#include "vector/tags/area_tags.hpp"
#include "vector/tags/line_tags.hpp"
#include "vector/tags/poi_tags.hpp"

namespace vector_export {

OverrideTable overrides;

namespace {

// Keys no rule may set or remove: they tell where a feature came from.
bool provenance(const std::string& key)
{
    return key == "garmin:type" || key == "garmin:feature" || key == "garmin:mapset" || key == "name";
}

// A rule may carry many thousands of tags: the keys seen are kept in a hash
// set, and the interrupt is checked as the items go.
Tags ruleTags(const std::string& column, uint64_t line)
{
    Tags tags;
    std::unordered_set<std::string> keys;
    size_t start = 0;
    // The bound lets start equal the size, so an empty column takes one pass, yields one empty
    // item and ends. For "a=b;c=d" start goes 0, 4, 8 and stops past the size of 7.
    while (start <= column.size()) {
        checkInterrupt();
        size_t end = std::min(column.find(';', start), column.size());
        std::string item = column.substr(start, end - start);
        start = end + 1;
        // Empty items are skipped, so doubled or trailing semicolons do no harm.
        if (item.empty()) continue;
        size_t equals = item.find('=');
        if (equals == std::string::npos || equals == 0) fail("Bad tag in override line " + std::to_string(line));
        std::string key = item.substr(0, equals);
        if (!keys.insert(key).second) fail("Duplicate override tag: " + key);
        if (provenance(key)) fail("Cannot override provenance field " + key);
        // The cut is at the first '=', so a value may hold more of them: "note=a=b" gives key
        // "note" and value "a=b".
        tags.emplace_back(key, item.substr(equals + 1));
    }
    return tags;
}

// Removes, keeping the order of the rest, the tags whose key `gone` says.
template <typename Gone>
void removeTags(Tags& tags, Gone gone)
{
    // `kept` is the next slot to fill and never runs ahead of i, so no unread tag is overwritten.
    // With keys a, b, c and b gone, c moves to slot 1 and the size becomes 2.
    size_t kept = 0;
    for (size_t i = 0; i < tags.size(); ++i) {
        checkInterrupt();
        if (gone(tags[i].first)) continue;
        if (kept != i) tags[kept] = std::move(tags[i]);
        ++kept;
    }
    tags.resize(kept);
}

// Sets the rule's tags: every key it names goes from `tags`, then its items
// with a value follow in rule order. The keys of a rule are unique, so this
// is removing and adding each in turn, in time linear in the tags.
void setRuleTags(const Tags& items, Tags& tags)
{
    // The views point into the strings of `items`, which stay untouched while `tags` is
    // rearranged.
    std::unordered_set<std::string_view> keys;
    keys.reserve(items.size());
    for (const auto& item : items) keys.insert(item.first);
    removeTags(tags, [&](const std::string& key) { return keys.count(key) != 0; });
    // A key that was already there moves to the end: a=1, b=2 with a rule a=3 becomes b=2, a=3.
    for (const auto& [key, value] : items) {
        checkInterrupt();
        tag(tags, key, value);
    }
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
        // Tested before the column count, so a header row may have another number of columns.
        if (fields[0] == "code") continue;
        std::string where = path + ":" + std::to_string(line);
        if (fields.size() != 5) fail("Expected 5 CSV columns at " + where);
        PoiOverride rule;
        try {
            rule.code = parseType(fields[0]);
        } catch (const std::exception&) {
            fail("Bad code at " + where);
        }
        rule.nameContains = fields[1];
        rule.mode = fields[2];
        rule.note = fields[4];
        // Checked here because applyOverrides does not: it would treat an unknown mode like
        // "append".
        if (rule.mode != "replace" && rule.mode != "append" && rule.mode != "keep_raw" && rule.mode != "drop")
            fail("Bad mode at line " + std::to_string(line));
        rule.tags = ruleTags(fields[3], line);
        table[rule.code].push_back(std::move(rule));
        ++read;
    }
    return read;
}

bool applyOverrides(const OverrideTable& table, int code, const std::string& name, Tags& tags)
{
    auto found = table.find(code);
    // A code without rules is kept with its tags unchanged.
    if (found == table.end()) return true;
    for (const PoiOverride& rule : found->second) {
        // The match is an exact, case-sensitive substring test, and a feature without a name meets
        // only rules with no text condition.
        if (!rule.nameContains.empty() && name.find(rule.nameContains) == std::string::npos) continue;
        // Dropping ends the walk at once; changes made by earlier rules stay in `tags`.
        if (rule.mode == "drop") return false;
        if (rule.mode == "replace" || rule.mode == "keep_raw") {
            removeTags(tags, [](const std::string& key) {
                return key != "garmin:type" && key != "garmin:feature" && key != "name";
            });
        }
        // Reached by "append" with all earlier tags still there, and by the other two modes after
        // the clearing above.
        setRuleTags(rule.tags, tags);
    }
    return true;
}

// The result of applyOverrides is not used, so a "drop" in a standard table only ends its walk;
// the caller still gets the tags as they stood then.
Tags defaultPoiTags(const Curation& curation, int code, const std::string& name)
{
    Tags tags = poiTags(code, name);
    applyOverrides(curation.standardPois, code, name, tags);
    return tags;
}

// `extended` matters only to the built-in tags; the standard rules are looked up by `code` alone.
Tags defaultLineTags(const Curation& curation, int code, bool extended, const std::string& name)
{
    Tags tags = lineTags(code, extended, name);
    applyOverrides(curation.standardLines, code, name, tags);
    return tags;
}

Tags defaultAreaTags(const Curation& curation, int code, const std::string& name)
{
    Tags tags = areaTags(code, name);
    applyOverrides(curation.standardAreas, code, name, tags);
    return tags;
}

std::optional<Tags> configuredPoi(const Curation& curation, int type, const std::string& name)
{
    Tags tags = defaultPoiTags(curation, type, name);
    if (!applyOverrides(overrides, type, name, tags)) return std::nullopt;
    return tags;
}

} // namespace vector_export
