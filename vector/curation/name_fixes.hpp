#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

namespace vector_export {

// Names one POI exactly: mapset, type code, E7 latitude, E7 longitude and the
// name the map gives it.
using NameFixKey = std::tuple<std::string, int32_t, int32_t, int32_t, std::string>;

// Replacement names by POI. Filled by loadNameFixes before any worker starts
// and only read afterwards.
extern std::map<NameFixKey, std::string> nameFixes;

// Loads the coordinate-specific name fixes; an empty path loads nothing.
void loadNameFixes(const std::string& path);

// The replacement name of exactly this POI, or `name` unchanged.
std::string resolveNameFix(const std::string& mapset, int type, double lat, double lon, const std::string& name);

} // namespace vector_export
