#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vector_export {

// An ordered list of OSM tags; its order is the output order and duplicate
// keys are kept.
using Tags = std::vector<std::pair<std::string, std::string>>;

// Appends the pair unless the value is empty.
void tag(Tags& tags, const std::string& key, const std::string& value);
// Escapes text for an XML attribute: control bytes XML cannot hold are dropped,
// bytes that are not UTF-8 and the noncharacters U+FFFE/U+FFFF become U+FFFD.
std::string xmlEscape(const std::string& text);
// The tags but "garmin:type", "garmin:feature" and "name" as "key=value"
// items joined by ";": what a feature's type says of it, as the catalogs
// show it.
std::string semanticText(const Tags& tags);
// The tags as <tag k="..." v="..."/> elements with nothing between them.
std::string makeTags(const Tags& tags);

} // namespace vector_export
