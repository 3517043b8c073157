#pragma once

// Pieces a compiler stored twice with different tags: a road once as it is
// and once more with "oneway"="yes" or routing attributes added, a building
// once with its name and once without. Both written, a router takes the way
// without the one-way for the road's other direction, and a reader sees two
// features where the map has one. The one with the fuller tags is written.

#include <cstdint>
#include <vector>

#include "vector/rebuild/duplicates.hpp"
#include "vector/rebuild/input.hpp"

namespace vector_export {

// A piece of the same kind, level and shape (as duplicates.hpp compares
// shapes) as another of another group whose tags hold all of its own: every
// key it has, with the same value, and more.
struct TwinPiece {
    uint32_t piece = 0;   // the one left out
    uint32_t fuller = 0;  // the one written: of the most tags among them, the earliest
};

// The twins among the pieces that are not `leftOut` (sorted), in piece
// order. Two pieces with a tag of one key and different values (a building
// and a landuse of one outline) are two features, and both stay.
std::vector<TwinPiece> findTwins(const RebuildInput& input, const std::vector<uint32_t>& leftOut);

// Makes every relation member that names a twin name the piece written in
// its place.
inline void referToFuller(RebuildInput& input, const std::vector<TwinPiece>& twins)
{
    referMembers(input, twins, &TwinPiece::fuller);
}

} // namespace vector_export
