/*
 * Collects example features and name words for each POI type and writes the type catalog as CSV.
 * addSample hashes each new sample and inserts it in exampleBefore order, so the kept list is
 * sorted and bounded at all times. Name words are counted into one PoiTypeInfo and can be merged
 * into another. In writePoiTypes the header comes from exampleColumns and the row ends from
 * writeExamples; both must get the same limit, or the columns stop lining up.
 */
#include "vector/curation/poi_types.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <string_view>

#include "vector/common/e7.hpp"
#include "vector/common/fail.hpp"
#include "vector/curation/csv.hpp"
#include "vector/curation/poi_overrides.hpp"
#include "vector/curation/text_fold.hpp"
#include "vector/tags/poi_tags.hpp"
#include "vector/tags/styles.hpp"

namespace vector_export {

namespace {

std::string fixed7(double value)
{
    // Room for the longest double in fixed notation.
    char text[400];
    // The largest double has 309 digits before the point; with sign, point, seven decimals and
    // terminator that is 319 characters.
    std::snprintf(text, sizeof text, "%.7f", value);
    return text;
}

// Named samples first, then by hash, then by map.
bool exampleBefore(const Sample& a, const Sample& b)
{
    if (a.name.empty() != b.name.empty()) return !a.name.empty();
    if (a.hash != b.hash) return a.hash < b.hash;
    return a.map < b.map;
}

} // namespace

uint64_t sampleHash(const Sample& sample)
{
    std::string text = sample.map + "/" + fixed7(sample.lat) + "/" + fixed7(sample.lon) + "/" + sample.name;
    uint64_t hash = 14695981039346656037ull;
    for (char c : text) {
        // Plain char may be signed; without the cast a byte above 127 would be sign-extended and
        // change the hash from one platform to another.
        hash ^= static_cast<unsigned char>(c);
        // The product wraps modulo 2^64, which is defined for unsigned types and part of the hash.
        hash *= 1099511628211ull;
    }
    return hash;
}

void countNameWords(PoiTypeInfo& info, const std::string& name)
{
    std::set<std::string> seen;
    size_t start = 0;
    // `index` counts every piece between spaces, also those skipped below. In "le moulin" the
    // piece "le" takes index 0, so "moulin" is counted but not as a first word.
    for (size_t index = 0; start < name.size(); ++index) {
        size_t end = std::min(name.find(' ', start), name.size());
        std::string form = name.substr(start, end - start);
        start = end + 1;
        // Punctuation around a word is no part of it: "(chapelle)," is "chapelle".
        auto punctuation = [](char c) { return std::string_view("()[],.;:!?\"'-").find(c) != std::string_view::npos; };
        while (!form.empty() && punctuation(form.back())) form.pop_back();
        while (!form.empty() && punctuation(form.front())) form.erase(0, 1);
        const std::string word = foldText(form);
        // The length is in bytes of the folded word. The set makes a word repeated within one name
        // count once.
        if (word.size() < 4 || !seen.insert(word).second) continue;
        NameWord& counted = info.nameWords[word];
        // The old count is zero only for an entry just created, so the first spelling met is kept.
        if (counted.names++ == 0) counted.form = form;
        counted.first += index == 0;
    }
}

void mergeNameWords(PoiTypeInfo& into, const PoiTypeInfo& from)
{
    for (const auto& [word, counted] : from.nameWords) {
        NameWord& merged = into.nameWords[word];
        // The spelling already in `into` wins, so the order of merging decides which form remains.
        if (merged.names == 0) merged.form = counted.form;
        merged.names += counted.names;
        merged.first += counted.first;
    }
}

void addSample(PoiTypeInfo& info, const Sample& sample, int limit)
{
    // The same POI met twice (in two map sets, say) is one example.
    for (const Sample& kept : info.samples)
        if (std::fabs(kept.lat - sample.lat) < 5e-8 && std::fabs(kept.lon - sample.lon) < 5e-8 &&
            kept.name == sample.name)
            return;
    // Leaving here also keeps a negative limit from becoming a huge size_t below.
    if (limit <= 0) return;
    // The kept samples are in order: the new one goes after every sample
    // that is not after it, as a stable sort of the longer list would put it.
    Sample added = sample;
    // The hash must be set before the search, since exampleBefore reads it.
    added.hash = sampleHash(added);
    auto at = std::upper_bound(info.samples.begin(), info.samples.end(), added, exampleBefore);
    // With limit 3 and three samples kept, position 3 is refused; position 1 is inserted and the
    // fourth sample is then cut.
    if (at - info.samples.begin() >= limit) return;
    info.samples.insert(at, std::move(added));
    if (info.samples.size() > size_t(limit)) info.samples.resize(size_t(limit));
}

std::string exampleColumns(int limit)
{
    std::string text;
    for (int i = 1; i <= limit; ++i) {
        const std::string n = std::to_string(i);
        text += ",example" + n + "_lat,example" + n + "_lon,example" + n + "_name,example" + n + "_map";
    }
    return text;
}

void writeExamples(std::ostream& out, const PoiTypeInfo& info, int limit)
{
    for (int i = 0; i < limit; ++i) {
        if (size_t(i) < info.samples.size()) {
            const Sample& s = info.samples[size_t(i)];
            out << ',' << formatE7(roundE7(s.lat)) << ',' << formatE7(roundE7(s.lon)) << ',' << csvQuote(s.name)
                << ',' << csvQuote(s.map);
        } else {
            // One comma for each of the four columns keeps the row as wide as the header.
            out << ",,,,";
        }
    }
}

void writePoiTypes(const std::string& path, const PoiCatalog& catalog, const Curation& curation, int limit)
{
    if (path.empty()) return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) fail("Cannot write " + path);
    out << "code,kind,count,named,default_tags,has_typ_icon,configured_rules" << exampleColumns(limit) << "\n";
    for (const auto& [type, info] : catalog) {
        // Looked up with find, so a type without rules adds no empty entry to the shared table.
        auto rules = overrides.find(type);
        // The default tags are asked for with an empty name, so standard rules that need a text in
        // the name do not show. Code 0x2f06 lies below 0x10000 and is "classic"; 0x10100 is
        // "extended".
        out << csvQuote(code(type)) << ',' << (type < 0x10000 ? "classic" : "extended") << ',' << info.count << ','
            << info.named << ',' << csvQuote(semanticText(defaultPoiTags(curation, type, ""))) << ','
            << (gStyles.icons.count(type) ? "yes" : "no") << ','
            << (rules == overrides.end() ? 0 : rules->second.size());
        writeExamples(out, info, limit);
        out << "\n";
    }
    // Closing flushes, so a write that fails late still shows.
    out.close();
    // Stream errors persist, so this one test covers the header, every row and the close.
    if (out.fail()) fail("Cannot write " + path);
    std::cerr << "POI unique-type catalog: " << catalog.size() << " types -> " << path << "\n";
}

} // namespace vector_export
