#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "vector/tags/tags.hpp"

namespace vector_export {

// One curated rule for a POI type code.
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

// The rules of each code in file order. Filled by loadOverrides before any
// worker starts and only read afterwards.
extern std::unordered_map<int, std::vector<PoiOverride>> overrides;

// Loads the POI override rules; an empty path loads nothing.
void loadOverrides(const std::string& path);

// The tags of one source POI after the rules of its type, or nothing when a
// rule drops the POI.
std::optional<Tags> configuredPoi(int type, const std::string& name);

} // namespace vector_export
