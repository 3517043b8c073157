#pragma once

#include <cstdint>
#include <optional>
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
// The classic line code of a roundabout. It says nothing of the road's
// rank, which the built-in table guesses as "residential" and the standard
// table leaves out.
constexpr int roundaboutLine = 0x0C;
// Sets "highway" of a roundabout by its road class in the routing network:
// 4 "trunk", 3 "primary", 2 "secondary", 1 "tertiary", 0 "unclassified";
// "unclassified" also without a class (the network does not hold the road,
// or a class above 4). A "highway" the tags hold takes the new value in its
// place.
void tagRoundabout(Tags& tags, std::optional<uint8_t> roadClass);
// "#rrggbb" of a packed colour; the alpha byte is ignored.
std::string hexColor(uint32_t colour);

} // namespace vector_export
