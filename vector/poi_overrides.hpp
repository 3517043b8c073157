#pragma once

#include <optional>
#include <string>

#include "vector/tags.hpp"

namespace vector_export {

// Loads the POI override rules; an empty path loads nothing.
void loadOverrides(const std::string& path);

// The tags of one source POI after the rules of its type, or nothing when a
// rule drops the POI.
std::optional<Tags> configuredPoi(int type, const std::string& name);

} // namespace vector_export
