#pragma once

#include <cstdint>
#include <string>

#include "vector/tags/tags.hpp"

namespace vector_export {

// OSM tags of a polyline: "garmin:type", "garmin:feature", the name if any,
// then the category tags. Every extended polyline is a marked hiking route
// and takes its colour from the TYP line style of exactly its code.
Tags lineTags(int type, bool extended, const std::string& label);
// Adds "oneway"="yes" to the tags of a polyline whose record marks a
// direction, when they are a road's: they hold a "highway" key.
void markOneWay(Tags& tags);
// "#rrggbb" of a packed colour; the alpha byte is ignored.
std::string hexColor(uint32_t colour);

} // namespace vector_export
