#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "vector/tags/tags.hpp"

namespace vector_export {

// Reads back the XML text the staging tables keep, for outputs that are not
// XML.
//
// readTags takes a run of <tag k="..." v="..."/> elements as makeTags writes
// them and gives each key and value as an XML reader reads it from the XML
// output: the five entities the escaper writes become their characters again,
// and the tab, line feed and carriage return it keeps raw become spaces, a
// carriage return and line feed together one space (XML's line-end and
// attribute-value normalisation). `tags` is overwritten. Any other text
// fails with "Bad internal tags".
void readTags(std::string_view text, Tags& tags);

// The node ids of a run of <nd ref="N"/> elements as Store::way writes them;
// `ids` is overwritten. Any other text fails with "Bad internal way
// reference".
void readRefs(std::string_view text, std::vector<int64_t>& ids);

} // namespace vector_export
