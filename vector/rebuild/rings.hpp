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

// Twice the signed area a ring outlines, positive for counter-clockwise
// (latitude up). Takes a ring open or closed alike: the closing point adds
// a segment of no length, so nothing. Wide enough for any ring of E7
// positions.
__int128 doubleArea(const std::vector<E7Point>& ring);

// An open ring (no closing point, at least one point) as the output writes
// it: started at its least point, then closed.
Ring writtenRing(std::vector<E7Point> openRing);

}  // namespace vector_export
