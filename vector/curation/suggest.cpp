#include "vector/curation/suggest.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "vector/common/fail.hpp"
#include "vector/curation/csv.hpp"
#include "vector/curation/poi_overrides.hpp"
#include "vector/curation/text_fold.hpp"
#include "vector/tags/poi_tags.hpp"

namespace vector_export {

namespace {

// A match's weight: a whole label that is a preset's name says most, one
// of its terms least; a match of the label's head words says less again.
int quality(TextKind kind, bool whole)
{
    const int base = kind == TextKind::name ? 2 : 1;
    return whole ? base + (kind == TextKind::term ? 1 : 2) : base;
}

const char* kindName(TextKind kind)
{
    switch (kind) {
    case TextKind::name: return "name";
    case TextKind::alias: return "alias";
    case TextKind::term: return "term";
    }
    return "";
}

std::vector<std::string> words(const std::string& folded)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < folded.size()) {
        size_t end = folded.find(' ', start);
        if (end == std::string::npos) end = folded.size();
        if (end > start) out.push_back(folded.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string joined(const std::vector<std::string>& list, size_t begin, size_t end)
{
    std::string text;
    for (size_t i = begin; i < end; ++i) text += (i > begin ? " " : "") + list[i];
    return text;
}

// The tag that makes the preset what it is: the one of the key its id
// begins with ("tourism/information/guidepost"), whatever the order of its
// tags, else its first.
const std::pair<std::string, std::string>& mainPair(const Preset& preset)
{
    const std::string key = preset.id.substr(0, preset.id.find('/'));
    for (const auto& tag : preset.tags)
        if (tag.first == key) return tag;
    return preset.tags.front();
}

std::string mainTag(const Preset& preset)
{
    const auto& [key, value] = mainPair(preset);
    return key + "=" + (value == "*" ? "yes" : value);
}

// A preset a rule can carry: tags of named keys ("addr:*" is none), and
// more than the bare "area=yes" any area has.
bool usable(const Preset& preset)
{
    if (preset.tags.empty() || preset.id == "area") return false;
    for (const auto& [key, value] : preset.tags)
        if (key.find('*') != std::string::npos) return false;
    return true;
}

// One label, or one part of a label, and the presets it finds best.
struct Part {
    std::string label;      // as the TYP writes it
    std::string language;   // "fr", or "any" for a part of a label of several languages
    int locale = -1;
    int quality = 0;        // of its best matches; 0: it finds nothing
    std::vector<PresetHit> best;
    std::string matched;                 // the folded text that found them
    std::vector<std::string> extra;      // the label's words beyond that text
};

// The hits of `text`, kept to the presets a rule can carry.
std::vector<PresetHit> usableHits(const Presets& presets, const std::string& text, int locale, FeatureKind kind)
{
    std::vector<PresetHit> hits = findPresets(presets, text, locale, kind);
    hits.erase(std::remove_if(hits.begin(), hits.end(),
                              [&](const PresetHit& hit) { return !usable(presets.presets[hit.preset]); }),
               hits.end());
    return hits;
}

// Of the hits, those of the best weight, searchable presets before the
// others and, of the presets of one main tag, those of the fewest tags
// (amenity=place_of_worship before its christian kind, never before
// another main tag).
void keepBest(const Presets& presets, std::vector<PresetHit> hits, bool whole, Part& part)
{
    int top = 0;
    for (const PresetHit& hit : hits) top = std::max(top, quality(hit.kind, whole));
    hits.erase(std::remove_if(hits.begin(), hits.end(),
                              [&](const PresetHit& hit) { return quality(hit.kind, whole) < top; }),
               hits.end());
    const bool searchable = std::any_of(hits.begin(), hits.end(),
                                        [&](const PresetHit& hit) { return presets.presets[hit.preset].searchable; });
    std::map<std::string, size_t> fewest;
    for (const PresetHit& hit : hits) {
        const Preset& preset = presets.presets[hit.preset];
        if (!preset.searchable && searchable) continue;
        auto [at, added] = fewest.emplace(mainTag(preset), preset.tags.size());
        if (!added) at->second = std::min(at->second, preset.tags.size());
    }
    std::set<uint32_t> seen;
    for (const PresetHit& hit : hits) {
        const Preset& preset = presets.presets[hit.preset];
        if ((searchable && !preset.searchable) || preset.tags.size() != fewest[mainTag(preset)]) continue;
        if (seen.insert(hit.preset).second) part.best.push_back(hit);
    }
    part.quality = part.best.empty() ? 0 : top;
}

// The presets the text finds whole, or else by its longest run of words
// that finds any (at least four letters: "de" is no preset).
void match(const Presets& presets, const std::string& text, FeatureKind kind, Part& part)
{
    const std::string folded = foldText(text);
    if (folded.empty()) return;
    if (std::vector<PresetHit> hits = usableHits(presets, folded, part.locale, kind); !hits.empty()) {
        part.matched = folded;
        keepBest(presets, hits, true, part);
        return;
    }
    const std::vector<std::string> list = words(folded);
    for (size_t length = list.size() - 1; length > 0; --length) {
        for (size_t begin = 0; begin + length <= list.size(); ++begin) {
            const std::string run = joined(list, begin, begin + length);
            if (run.size() < 4) continue;
            std::vector<PresetHit> hits = usableHits(presets, run, part.locale, kind);
            if (hits.empty()) continue;
            part.matched = run;
            for (size_t i = 0; i < list.size(); ++i)
                if (i < begin || i >= begin + length) part.extra.push_back(list[i]);
            keepBest(presets, hits, false, part);
            return;
        }
    }
}

std::vector<Part> parts(const Presets& presets, const std::vector<TypLabel>& labels, FeatureKind kind)
{
    std::vector<Part> out;
    for (const TypLabel& label : labels) {
        std::vector<std::string> texts;
        for (size_t start = 0;;) {
            const size_t end = label.text.find(" / ", start);
            texts.push_back(label.text.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 3;
        }
        const int own = localeOfTypLanguage(presets, label.language);
        for (const std::string& text : texts) {
            Part part;
            part.label = text;
            part.locale = texts.size() > 1 ? -1 : own;
            part.language = part.locale >= 0 ? presets.locales[size_t(part.locale)]
                            : texts.size() > 1 ? "any" : languageCode(label.language);
            match(presets, text, kind, part);
            out.push_back(std::move(part));
        }
    }
    return out;
}

// The field options of the preset that the parts' extra words select: an
// option whose label holds the word, in the part's language. A key two
// parts give different values is left out.
Tags selectedOptions(const Presets& presets, const Preset& preset, const std::vector<const Part*>& agreeing)
{
    std::map<std::string, std::set<std::string>> values;
    for (const FieldOption& option : presets.options) {
        if (std::find(preset.optionKeys.begin(), preset.optionKeys.end(), option.key) == preset.optionKeys.end())
            continue;
        std::vector<std::string> labelWords;
        for (const Part* part : agreeing) {
            if (part->locale >= 0 && option.locale != part->locale) continue;
            for (const std::string& word : part->extra) {
                if (word.size() < 4) continue;
                if (labelWords.empty()) labelWords = words(foldText(option.label));
                if (std::find(labelWords.begin(), labelWords.end(), word) != labelWords.end())
                    values[option.key].insert(option.value);
            }
        }
    }
    Tags tags;
    for (const auto& [key, set] : values)
        if (set.size() == 1 && key != preset.tags.front().first) tags.emplace_back(key, *set.begin());
    return tags;
}

std::string partEvidence(const Presets& presets, const Part& part, const std::string& chosen)
{
    std::string text = part.language + " '" + part.label + "'";
    if (part.best.empty()) return text + " finds nothing";
    const PresetHit& first = part.best.front();
    std::string found = mainTag(presets.presets[first.preset]);
    for (const PresetHit& hit : part.best)
        if (mainTag(presets.presets[hit.preset]) == chosen) found = chosen;
    text += " = " + std::string(kindName(first.kind)) + " '" + part.matched + "'";
    if (!part.extra.empty()) text += " +" + std::to_string(part.extra.size()) + " words";
    return text + " (" + found + ")";
}

} // namespace

Suggestion suggestFromLabels(const Presets& presets, const std::vector<TypLabel>& labels, FeatureKind kind)
{
    Suggestion out;
    const std::vector<Part> all = parts(presets, labels, kind);
    // Each main tag's agreeing weight and the parts that give it, with the
    // preset of it found first in the table.
    struct Group {
        int agree = 0;
        std::vector<size_t> parts;
        uint32_t preset = UINT32_MAX;
    };
    std::map<std::string, Group> groups;
    int total = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        total += all[i].quality;
        if (all[i].quality > 0) out.silent = false;
        std::set<std::string> voted;
        for (const PresetHit& hit : all[i].best) {
            const std::string tag = mainTag(presets.presets[hit.preset]);
            Group& group = groups[tag];
            group.preset = std::min(group.preset, hit.preset);
            if (!voted.insert(tag).second) continue;
            group.agree += all[i].quality;
            group.parts.push_back(i);
        }
    }
    // The best main tag; others as good count as alike when the very same
    // labels found them ("forêt" is landuse=forest and natural=wood), else
    // the labels split.
    const Group* best = nullptr;
    std::string bestTag;
    for (const auto& [tag, group] : groups)
        if (!best || group.agree > best->agree || (group.agree == best->agree && group.preset < best->preset)) {
            best = &group;
            bestTag = tag;
        }
    std::vector<std::string> alike;
    bool split = false;
    for (const auto& [tag, group] : groups) {
        if (&group == best || group.agree != best->agree) continue;
        if (group.parts == best->parts) alike.push_back(tag);
        else split = true;
    }
    std::string evidence;
    for (const Part& part : all) evidence += (evidence.empty() ? "TYP " : "; ") + partEvidence(presets, part, bestTag);
    if (!best) {
        out.evidence = all.empty() ? "no TYP label" : evidence + ": no preset";
        return out;
    }
    const int disagree = total - best->agree;
    out.score = best->agree - disagree;
    const Preset& preset = presets.presets[best->preset];
    // Two other meanings as good may stand beside the best ("forest" is a
    // term of landuse=forest, natural=wood and man_made=clearcut); more say
    // the labels are too general a word ("street").
    split = split || alike.size() > 2;
    // Of labels in several languages, one alone that finds a mere term says
    // too little ("haie" is a term of barrier=stile in French).
    const bool alone = best->parts.size() == 1 && all.size() > 1 &&
                       all[best->parts.front()].quality < quality(TextKind::alias, true);
    if (split || alone || out.score < 2 || best->agree < 2 * disagree) {
        out.evidence = evidence + (split ? ": the labels find different presets equally"
                                   : alone ? ": one label alone finds a term"
                                           : ": too little agreement") +
                       ", score " + std::to_string(out.score);
        return out;
    }
    out.confident = true;
    const auto& main = mainPair(preset);
    out.tags.emplace_back(main.first, main.second == "*" ? "yes" : main.second);
    for (const auto& [key, value] : preset.tags)
        if (key != main.first) out.tags.emplace_back(key, value == "*" ? "yes" : value);
    std::vector<const Part*> agreeing;
    for (size_t index : best->parts) agreeing.push_back(&all[index]);
    for (auto& option : selectedOptions(presets, preset, agreeing)) out.tags.push_back(option);
    out.evidence = evidence + " -> preset " + preset.id;
    for (const std::string& tag : alike) out.evidence += " (or " + tag + ")";
    out.alternatives = alike;
    out.strong = std::any_of(agreeing.begin(), agreeing.end(), [](const Part* part) {
        return part->extra.empty() && part->quality >= quality(TextKind::alias, true);
    });
    out.evidence += ", score " + std::to_string(out.score);
    return out;
}

std::vector<std::string> suggestedRulePaths(const std::string& dir)
{
    const std::filesystem::path base(dir);
    return {(base / "poi-rules.csv").string(), (base / "line-rules.csv").string(),
            (base / "area-rules.csv").string()};
}

namespace {

// A row of a rule file: a rule, or a comment for a type the legend cannot tell.
struct Entry {
    uint64_t count = 0;
    int code = 0;
    std::string text;
    std::string tags, note;  // as the catalog shows them
};

// The tags a feature of the type has before --suggest-rules: built-in,
// standard and the user's rules; nothing when a rule drops it.
std::optional<Tags> currentTags(const Curation& curation, const TypeRow& row)
{
    const std::string feature = row.feature;
    Tags tags = feature == "poi"    ? defaultPoiTags(curation, row.code, "")
                : feature == "line" ? defaultLineTags(curation, row.code, row.code >= 0x10000, "")
                                    : defaultAreaTags(curation, row.code, "");
    const OverrideTable& rules = feature == "poi"    ? overrides
                                 : feature == "line" ? curation.lineOverrides
                                                     : curation.areaOverrides;
    if (!applyOverrides(rules, row.code, "", tags)) return std::nullopt;
    return tags;
}

// Whether the tags already say what the legend says: its main tag or
// another meaning as good ("yes" stands for any value).
bool agrees(const Tags& tags, const Suggestion& suggestion)
{
    std::vector<std::string> meanings = suggestion.alternatives;
    meanings.push_back(suggestion.tags.front().first + "=" + suggestion.tags.front().second);
    for (const std::string& meaning : meanings) {
        const size_t equals = meaning.find('=');
        const std::string key = meaning.substr(0, equals), value = meaning.substr(equals + 1);
        for (const auto& tag : tags)
            if (tag.first == key && (tag.second == value || value == "yes")) return true;
    }
    return false;
}

std::string tagsText(const Tags& tags)
{
    std::string text;
    for (const auto& [key, value] : tags) text += (text.empty() ? "" : ";") + key + "=" + value;
    return text;
}

std::string ruleText(int type, const std::string& nameContains, const Tags& tags, const std::string& note)
{
    return csvQuote(code(type)) + "," + (nameContains.empty() ? "" : csvQuote(nameContains)) + ",replace," +
           csvQuote(tagsText(tags)) + "," + csvQuote(note);
}

Entry ruleEntry(uint64_t count, int type, const std::string& nameContains, const Tags& tags, const std::string& note)
{
    const std::string shown = nameContains.empty() ? note : "names with '" + nameContains + "': " + note;
    return {count, type, ruleText(type, nameContains, tags, note), tagsText(tags), shown};
}

// A word of the names and the preset it is the name or term of.
struct Meaning {
    const std::string* word;
    const NameWord* counted;
    Suggestion suggestion;
};

// Where the legend says nothing, the names speak: a word of a preset that
// most names hold gives the rule of every feature of the type; a word only
// some hold, a rule for the names that hold it. Only words of two names or
// more count, the fifty most frequent.
std::vector<Entry> entriesOfNames(const Presets& presets, const TypeRow& row, FeatureKind kind)
{
    const PoiTypeInfo& info = *row.info;
    std::vector<std::pair<const std::string*, const NameWord*>> frequent;
    for (const auto& [word, counted] : info.nameWords)
        if (counted.names >= 2) frequent.emplace_back(&word, &counted);
    std::stable_sort(frequent.begin(), frequent.end(),
                     [](const auto& a, const auto& b) { return a.second->names > b.second->names; });
    if (frequent.size() > 50) frequent.resize(50);
    std::map<std::string, std::vector<Meaning>> byTag;
    for (const auto& [word, counted] : frequent) {
        Suggestion suggestion = suggestFromLabels(presets, {TypLabel{0x00, *word}}, kind);
        // A word of the names is weaker evidence than a label: it must mean
        // one thing and be a preset's very name or alias ("moulin" is but a
        // term of historic=millstone).
        if (!suggestion.confident || !suggestion.strong || !suggestion.alternatives.empty()) continue;
        const std::string tag = suggestion.tags.front().first + "=" + suggestion.tags.front().second;
        byTag[tag].push_back({word, counted, std::move(suggestion)});
    }
    std::vector<Entry> out;
    const std::string of = " of " + std::to_string(info.named) + " names ";
    for (const auto& [tag, meanings] : byTag) {
        uint64_t names = 0, first = 0;
        std::string words;
        for (const Meaning& meaning : meanings) {
            names += meaning.counted->names;
            first += meaning.counted->first;
            words += (words.empty() ? "'" : "/'") + *meaning.word + "'";
        }
        names = std::min(names, info.named);
        const std::string preset = " = " + meanings.front().suggestion.evidence.substr(
                                               meanings.front().suggestion.evidence.find("-> ") + 3);
        if (2 * names > info.named) {
            const std::string verb = first >= names ? "begin with " : "contain ";
            out.push_back(ruleEntry(names, row.code, "", meanings.front().suggestion.tags,
                                    std::to_string(names) + of + verb + words + preset));
            continue;
        }
        for (const Meaning& meaning : meanings)
            out.push_back(ruleEntry(meaning.counted->names, row.code, meaning.counted->form, meaning.suggestion.tags,
                                    std::to_string(meaning.counted->names) + of + "contain '" + *meaning.word +
                                        "'" + preset));
    }
    return out;
}

// The entries of one type: a rule, rules by name, a comment, or none;
// `shown` what the catalog shows of it, when the legend says anything.
std::vector<Entry> entriesOf(const Presets& presets, const Curation& curation, const TypeRow& row,
                             std::optional<TypeSuggestion>& shown)
{
    const std::optional<Tags> tags = currentTags(curation, row);
    if (!tags) return {};
    const std::string today = semanticText(*tags);
    const std::string feature = row.feature;
    const FeatureKind kind = feature == "poi" ? FeatureKind::poi : feature == "line" ? FeatureKind::line : FeatureKind::area;
    const Suggestion suggestion =
        suggestFromLabels(presets, row.typ ? row.typ->labels : std::vector<TypLabel>{}, kind);
    if (!suggestion.silent) shown = TypeSuggestion{"", suggestion.evidence};
    if (suggestion.confident) {
        // Only a label that is a preset's very name or alias outweighs the
        // tags a table or a rule gives.
        if (!today.empty() && (!suggestion.strong || agrees(*tags, suggestion))) return {};
        std::string note = suggestion.evidence;
        if (!today.empty()) note += "; replaces " + today;
        Entry entry = ruleEntry(row.info->count, row.code, "", suggestion.tags, note);
        shown = TypeSuggestion{entry.tags, entry.note};
        return {entry};
    }
    if (!today.empty()) return {};
    if (suggestion.silent) {
        std::vector<Entry> named = entriesOfNames(presets, row, kind);
        if (!named.empty()) {
            shown = TypeSuggestion{};
            for (const Entry& entry : named) {
                shown->tags += (shown->tags.empty() ? "" : " | ") + entry.tags;
                shown->evidence += (shown->evidence.empty() ? "" : " | ") + entry.note;
            }
            return named;
        }
    }
    Entry entry{row.info->count, row.code, "", "", ""};
    entry.text = "# " + feature + " " + code(row.code) + ", " + std::to_string(row.info->count) +
                 " features: " + suggestion.evidence;
    // A comment is one line whatever the labels hold.
    std::replace(entry.text.begin(), entry.text.end(), '\n', ' ');
    std::replace(entry.text.begin(), entry.text.end(), '\r', ' ');
    return {entry};
}

void writeRules(const std::string& path, std::vector<Entry> entries)
{
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.count != b.count ? a.count > b.count : a.code < b.code;
    });
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) fail("Cannot write " + path);
    out << "code,name_contains,mode,tags,note\n";
    for (const Entry& entry : entries) out << entry.text << "\n";
    out.close();
    if (out.fail()) fail("Cannot write " + path);
}

} // namespace

void writeSuggestedRules(const std::string& dir, TypeCatalog& catalog, const Curation& curation,
                         const std::function<void(const std::string&)>& creating)
{
    if (dir.empty()) return;
    catalog.suggested = true;
    const Presets& presets = builtinPresets();
    std::map<std::string, std::vector<Entry>> files = {{"poi", {}}, {"line", {}}, {"area", {}}};
    std::map<std::string, size_t> rules;
    const std::vector<TypeRow> rows = typeRows(catalog, curation);
    for (const TypeRow& row : rows) {
        std::optional<TypeSuggestion> shown;
        for (Entry& entry : entriesOf(presets, curation, row, shown)) {
            rules[row.feature] += entry.text[0] != '#';
            files[row.feature].push_back(std::move(entry));
        }
        if (!shown) continue;
        const std::string feature = row.feature;
        auto& into = feature == "poi" ? catalog.poiSuggestions : feature == "line" ? catalog.lineSuggestions : catalog.areaSuggestions;
        into[row.code] = std::move(*shown);
    }
    std::error_code failed;
    std::filesystem::create_directories(dir, failed);
    if (failed) fail("Cannot create " + dir + ": " + failed.message());
    const std::vector<std::string> paths = suggestedRulePaths(dir);
    const char* order[] = {"poi", "line", "area"};
    for (size_t i = 0; i < paths.size(); ++i) {
        creating(paths[i]);
        writeRules(paths[i], std::move(files[order[i]]));
    }
    std::cerr << "Suggested rules for " << rules["poi"] << " POI, " << rules["line"] << " line and " << rules["area"]
              << " area types of " << rows.size() << " -> " << dir << "\n";
}

} // namespace vector_export
