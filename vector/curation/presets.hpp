#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vector_export {

// The geometries a preset fits, as bits.
enum PresetGeometry : uint8_t {
    presetPoint = 1,
    presetVertex = 2,
    presetLine = 4,
    presetArea = 8,
    presetRelation = 16,
};

// What a map's feature is: a POI fits a preset of points or vertices, a
// line one of lines, an area one of areas.
enum class FeatureKind { poi, line, area };

struct Preset {
    std::string id;  // "barrier/hedge"
    std::vector<std::pair<std::string, std::string>> tags;
    uint8_t geometry = 0;     // PresetGeometry bits
    bool searchable = true;   // false: iD offers it only to features that have its tags
    std::vector<std::string> optionKeys;  // keys of its own fields with options
};

enum class TextKind : uint8_t { name, alias, term };

// One way of finding a preset: the folded text, in which locale, as what.
struct PresetHit {
    uint32_t preset = 0;  // index into Presets::presets
    uint16_t locale = 0;  // index into Presets::locales
    TextKind kind = TextKind::name;
};

// A field option's label: "Arbres feuillus" is leaf_type=broadleaved in fr.
struct FieldOption {
    std::string key;
    std::string value;
    uint16_t locale = 0;
    std::string label;
};

// The iD editor's presets (data/presets/), with the index of their texts
// and option labels by folded text. A name of alternatives such as
// "Croix/Calvaire" is found by each of them as well as whole.
struct Presets {
    std::vector<Preset> presets;
    std::vector<std::string> locales;                // "fr", "de", ...
    std::vector<std::pair<uint8_t, uint16_t>> typLanguages;  // TYP code, locale
    std::vector<FieldOption> options;
    std::unordered_map<std::string, std::vector<PresetHit>> texts;
    std::unordered_map<std::string, std::vector<uint32_t>> optionLabels;  // into options
};

// The four tables of data/presets/, as text.
struct PresetTables {
    std::string_view languages, presets, texts, options;
};

// Reads the tables; throws std::runtime_error naming the table and line
// of a row it cannot read.
Presets readPresets(const PresetTables& tables);

// The presets compiled into the program, read the first time they are asked for.
const Presets& builtinPresets();

// Whether a preset of these geometry bits fits a feature of this kind.
bool fits(uint8_t geometry, FeatureKind kind);

// The locale of a TYP language code ("fr" for 0x01), or -1 for the neutral
// 0x00 and for codes the table does not know.
int localeOfTypLanguage(const Presets& presets, uint8_t code);

// The presets whose name, alias or term folds to the folded text, within
// one locale (-1: any) and fitting the kind of feature, in table order.
std::vector<PresetHit> findPresets(const Presets& presets, std::string_view text, int locale, FeatureKind kind);

// The field options whose label folds to the folded text, within one
// locale (-1: any).
std::vector<const FieldOption*> findOptions(const Presets& presets, std::string_view text, int locale);

} // namespace vector_export
