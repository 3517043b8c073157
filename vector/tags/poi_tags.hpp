#pragma once

#include <string>

#include "img/poi_properties.hpp"
#include "vector/tags/tags.hpp"

namespace vector_export {

// OSM tags of a POI: "garmin:type", "garmin:feature", the name if any, then
// either the legend entry of the code or the first matching built-in rule.
// Triangulation points (0x6600) and peaks (0x6616) may add "ele" read from
// the label. Never fails.
Tags poiTags(int type, const std::string& label);
// The category tags poiTags gives a code with no label, as "k=v;k=v".
std::string semanticTags(int type);
// Appends the address and phone tags of a POI's properties record, each
// only when the map holds a value: "addr:housenumber", "addr:street",
// "addr:city", "addr:postcode", "phone".
void addDetailTags(Tags& tags, const PoiDetails& details);
// A type code as text: lower-case hex with "0x" and no leading zeros.
std::string code(int value);

} // namespace vector_export
