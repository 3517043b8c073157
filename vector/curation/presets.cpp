/*
 * Parses four tab-separated tables into a Presets value and answers lookups in it by text. Reader
 * fills the value table by table; presets must come before texts, whose rows name a preset by its
 * id. Texts and labels are indexed under their foldText form, and findPresets and findOptions fold
 * the query the same way, so both sides must keep using that function. The indexes hold positions
 * rather than pointers, so they stay valid while the vectors grow and when the whole value is
 * moved.
 */
#include "vector/curation/presets.hpp"

#include <algorithm>
#include <stdexcept>

#include "vector/curation/presets_data.hpp"
#include "vector/curation/text_fold.hpp"

namespace vector_export {

namespace {

// Returns views into `text`, which must outlive them. There is always at least one piece: an empty
// text gives one empty piece, and "a,,b" gives three pieces with an empty one in the middle.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        out.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

// The rows of a table: its comment lines and its header row skipped, each
// row cut into exactly `columns` cells.
template <typename Row>
void eachRow(std::string_view table, const char* name, size_t columns, Row row)
{
    bool header = true;
    size_t number = 0;
    for (std::string_view line : split(table, '\n')) {
        // Counted before anything is skipped, so messages give the line's true place in the table.
        ++number;
        if (line.empty() || line[0] == '#') continue;
        // The header is the first line that is neither empty nor a comment.
        if (header) {
            header = false;
            continue;
        }
        std::vector<std::string_view> cells = split(line, '\t');
        // Empty cells count, as split keeps them: a row ending in two tabs has two empty cells
        // there.
        if (cells.size() != columns)
            throw std::runtime_error(std::string("presets/") + name + " line " + std::to_string(number) + ": " +
                                     std::to_string(cells.size()) + " cells, not " + std::to_string(columns));
        row(cells, number);
    }
}

// Combines the listed words into bits: "point,area" gives 1 | 8 = 9. An unknown word adds nothing,
// and a list without known words gives 0, which fits no feature kind.
uint8_t geometryBits(std::string_view list)
{
    uint8_t bits = 0;
    for (std::string_view g : split(list, ',')) {
        if (g == "point") bits |= presetPoint;
        else if (g == "vertex") bits |= presetVertex;
        else if (g == "line") bits |= presetLine;
        else if (g == "area") bits |= presetArea;
        else if (g == "relation") bits |= presetRelation;
    }
    return bits;
}

// Holds the result while it is built; presetIndex, from preset id to position, serves only the
// reading and goes away with the Reader.
struct Reader {
    Presets out;
    std::unordered_map<std::string, uint32_t> presetIndex;

    // Gives a locale its number at first sight. Names are only appended, so numbers handed out
    // earlier stay right.
    uint16_t locale(std::string_view name)
    {
        const auto found = std::find(out.locales.begin(), out.locales.end(), name);
        if (found != out.locales.end()) return uint16_t(found - out.locales.begin());
        out.locales.emplace_back(name);
        return uint16_t(out.locales.size() - 1);
    }

    void languages(std::string_view table)
    {
        eachRow(table, "languages.tsv", 3, [&](const std::vector<std::string_view>& cells, size_t) {
            // Base 16 takes the code with or without a "0x" prefix.
            const unsigned long code = std::stoul(std::string(cells[0]), nullptr, 16);
            out.typLanguages.emplace_back(uint8_t(code), locale(cells[1]));
        });
    }

    void presets(std::string_view table)
    {
        eachRow(table, "presets.tsv", 5, [&](const std::vector<std::string_view>& cells, size_t number) {
            Preset preset;
            preset.id = cells[0];
            // An empty tag cell still yields one empty piece, which has no '=' and so throws: each
            // preset needs at least one tag.
            for (std::string_view tag : split(cells[1], ';')) {
                const size_t equals = tag.find('=');
                if (equals == std::string_view::npos)
                    throw std::runtime_error("presets/presets.tsv line " + std::to_string(number) + ": a tag without '='");
                preset.tags.emplace_back(tag.substr(0, equals), tag.substr(equals + 1));
            }
            preset.geometry = geometryBits(cells[2]);
            preset.searchable = cells[3] != "0";
            // Without this test an empty cell would add one empty key.
            if (!cells[4].empty())
                for (std::string_view key : split(cells[4], ',')) preset.optionKeys.emplace_back(key);
            // The size before push_back is the new preset's position, and the id is read before
            // the preset is moved away. For a repeated id emplace keeps the first position, so
            // texts go to the first preset.
            presetIndex.emplace(preset.id, uint32_t(out.presets.size()));
            out.presets.push_back(std::move(preset));
        });
    }

    // The text, and each of the alternatives of a text like "Croix/Calvaire".
    template <typename Add>
    static void eachForm(std::string_view text, Add add)
    {
        if (text.empty()) return;
        add(foldText(text));
        // "Croix/Calvaire" calls `add` three times: for the whole text, then for each part.
        if (text.find('/') == std::string_view::npos) return;
        for (std::string_view part : split(text, '/'))
            if (std::string folded = foldText(part); !folded.empty()) add(folded);
    }

    void add(std::string_view text, PresetHit hit)
    {
        eachForm(text, [&](const std::string& folded) {
            std::vector<PresetHit>& hits = out.texts[folded];
            // A preset is listed once for each folded text and locale. The first kind stays, and
            // texts() adds the name before aliases and terms, so a text that is both name and term
            // is kept as a name.
            const bool again = std::any_of(hits.begin(), hits.end(), [&](const PresetHit& h) {
                return h.preset == hit.preset && h.locale == hit.locale;
            });
            if (!again) hits.push_back(hit);
        });
    }

    void texts(std::string_view table)
    {
        eachRow(table, "texts.tsv", 5, [&](const std::vector<std::string_view>& cells, size_t number) {
            const auto found = presetIndex.find(std::string(cells[0]));
            if (found == presetIndex.end())
                throw std::runtime_error("presets/texts.tsv line " + std::to_string(number) + ": no preset " +
                                         std::string(cells[0]));
            const uint16_t in = locale(cells[1]);
            add(cells[2], {found->second, in, TextKind::name});
            // An empty cell gives one empty alias, which eachForm ignores; the same holds for
            // terms.
            for (std::string_view alias : split(cells[3], '|')) add(alias, {found->second, in, TextKind::alias});
            for (std::string_view term : split(cells[4], '|')) add(term, {found->second, in, TextKind::term});
        });
    }

    void options(std::string_view table)
    {
        eachRow(table, "options.tsv", 4, [&](const std::vector<std::string_view>& cells, size_t) {
            const uint32_t index = uint32_t(out.options.size());
            out.options.push_back({std::string(cells[0]), std::string(cells[1]), locale(cells[2]), std::string(cells[3])});
            eachForm(cells[3], [&](const std::string& folded) {
                std::vector<uint32_t>& labels = out.optionLabels[folded];
                // Options are added in rising index order, so a repeat can only be the last entry.
                // A label such as "x/x" would otherwise list its option twice under "x".
                if (labels.empty() || labels.back() != index) labels.push_back(index);
            });
        });
    }
};

} // namespace

Presets readPresets(const PresetTables& tables)
{
    Reader reader;
    reader.languages(tables.languages);
    reader.presets(tables.presets);
    reader.texts(tables.texts);
    reader.options(tables.options);
    // `out` is a member, not a local variable, so without std::move the return would copy it. Its
    // strings are copies, so the result does not need the tables to stay alive.
    return std::move(reader.out);
}

const Presets& builtinPresets()
{
    // A local static is initialised once even with several threads calling, and tried again if
    // reading throws. The initialisers go by position and all have the same type, so their order
    // must follow the fields of PresetTables.
    static const Presets presets =
        readPresets({presetLanguagesTsv, presetPresetsTsv, presetTextsTsv, presetOptionsTsv});
    return presets;
}

bool fits(uint8_t geometry, FeatureKind kind)
{
    // Bits 9 (point and area) fit a POI and an area but not a line. The relation bit alone fits no
    // kind.
    switch (kind) {
    case FeatureKind::poi: return (geometry & (presetPoint | presetVertex)) != 0;
    case FeatureKind::line: return (geometry & presetLine) != 0;
    case FeatureKind::area: return (geometry & presetArea) != 0;
    }
    return false;
}

// The first entry for a code wins. The lookups below read -1 as any locale, so passing an unknown
// code's result straight on searches all locales.
int localeOfTypLanguage(const Presets& presets, uint8_t code)
{
    for (const auto& [typ, locale] : presets.typLanguages)
        if (typ == code) return locale;
    return -1;
}

std::vector<PresetHit> findPresets(const Presets& presets, std::string_view text, int locale, FeatureKind kind)
{
    std::vector<PresetHit> out;
    const auto found = presets.texts.find(foldText(text));
    if (found == presets.texts.end()) return out;
    // With any locale allowed, the same preset can appear several times, once for each locale that
    // has the text.
    for (const PresetHit& hit : found->second)
        if ((locale < 0 || hit.locale == locale) && fits(presets.presets[hit.preset].geometry, kind)) out.push_back(hit);
    return out;
}

// The pointers lead into presets.options and hold only while that vector lives unchanged.
std::vector<const FieldOption*> findOptions(const Presets& presets, std::string_view text, int locale)
{
    std::vector<const FieldOption*> out;
    const auto found = presets.optionLabels.find(foldText(text));
    if (found == presets.optionLabels.end()) return out;
    for (uint32_t index : found->second)
        if (locale < 0 || presets.options[index].locale == locale) out.push_back(&presets.options[index]);
    return out;
}

} // namespace vector_export
