#pragma once

#include <istream>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "vector/tags/tags.hpp"

namespace vector_export {

// One curated rule for a type code of one kind of feature (POI, line or
// area).
struct PoiOverride {
    int code = 0;
    // The rule applies only to names containing this text; empty: to all.
    std::string nameContains;
    // "replace", "append", "keep_raw" or "drop".
    std::string mode;
    std::string note;
    // Applied in order; an empty value removes the key.
    Tags tags;
};

// The rules of each code in file order.
using OverrideTable = std::unordered_map<int, std::vector<PoiOverride>>;

// The rules for POIs. Filled by loadOverrides before any worker starts and
// only read afterwards.
extern OverrideTable overrides;

// The tables the driver loads before any worker starts and hands down, only
// read from then on, to the workers and the inventories.
struct Curation {
    // The rules for lines and areas (--line-overrides, --area-overrides).
    OverrideTable lineOverrides;
    OverrideTable areaOverrides;
    // The standard tags of POI, line and area codes: empty unless
    // loadStandardTags (standard_tags.hpp) filled them.
    OverrideTable standardPois;
    OverrideTable standardLines;
    OverrideTable standardAreas;
};

// Loads the POI override rules; an empty path loads nothing.
void loadOverrides(const std::string& path);

// Loads a rule file of the same dialect into `table`; `kind` ("POI",
// "line", "area") names the features in the messages that name them.
void loadOverrides(const std::string& path, OverrideTable& table, const std::string& kind);

// Reads rules from `in` into `table`, `path` naming it in the messages and
// `unreadable` the failure to read it; returns the number of rules read.
size_t readOverrides(std::istream& in, const std::string& path, const std::string& unreadable,
                     OverrideTable& table);

// Applies the rules of `code` to the tags of a feature named `name`, in file
// order; false when a rule drops the feature.
bool applyOverrides(const OverrideTable& table, int code, const std::string& name, Tags& tags);

// The tags of a feature before the user's rules: the built-in ones, and with
// --standard-tags the standard ones of the codes the standard tables hold.
Tags defaultPoiTags(const Curation& curation, int code, const std::string& name);
Tags defaultLineTags(const Curation& curation, int code, bool extended, const std::string& name);
Tags defaultAreaTags(const Curation& curation, int code, const std::string& name);

// The tags of one source POI after the rules of its type, or nothing when a
// rule drops the POI.
std::optional<Tags> configuredPoi(const Curation& curation, int type, const std::string& name);

} // namespace vector_export
