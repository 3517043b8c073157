#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "vector/walk/walk.hpp"

namespace vector_export {

using Point = std::pair<double, double>;  // longitude, latitude in degrees

// Decodes the polyline or polygon records of data[start, end) in the current
// subdivision of `walk`, names, counts, tags and stores every shape.
void decodeShapes(Walk& walk, const std::vector<uint8_t>& data, size_t start, size_t end, bool isLine,
                  bool extended);

} // namespace vector_export
