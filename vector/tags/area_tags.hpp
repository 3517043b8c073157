#pragma once

#include <string>

#include "vector/tags/tags.hpp"

namespace vector_export {

// OSM tags of a polygon: "garmin:type", the name if any, then the category
// tags of a classic polygon type. Extended codes match no category.
Tags areaTags(int type, const std::string& label);

} // namespace vector_export
