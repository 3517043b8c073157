#pragma once

#include <string>

namespace vector_export {

// Loads the coordinate-specific name fixes; an empty path loads nothing.
void loadNameFixes(const std::string& path);

// The replacement name of exactly this POI, or `name` unchanged.
std::string resolveNameFix(const std::string& mapset, int type, double lat, double lon, const std::string& name);

} // namespace vector_export
