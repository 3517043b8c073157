#pragma once

// The positions and rings the area rebuild works in: everything on the E7
// grid the output writes, so that two pieces meet exactly where they share
// a position.

#include <cstdint>
#include <tuple>
#include <vector>

namespace vector_export {

// A position in E7 units, as the output writes it.
struct E7Point {
    int32_t lon;
    int32_t lat;
};
inline bool operator==(E7Point a, E7Point b) { return a.lon == b.lon && a.lat == b.lat; }
inline bool operator!=(E7Point a, E7Point b) { return !(a == b); }
inline bool operator<(E7Point a, E7Point b) { return std::tie(a.lon, a.lat) < std::tie(b.lon, b.lat); }

// A closed ring: the first point is repeated at the end.
using Ring = std::vector<E7Point>;

}  // namespace vector_export
