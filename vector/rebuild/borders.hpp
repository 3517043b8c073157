#pragma once

// Area pieces dissolved by cancelling the borders they share, without GEOS.
//
// A compiler cuts an area along subdivision and tile borders, so nearly all
// pieces of a group meet along identical segments on the E7 grid. Counting
// every segment, dropping those that two pieces hold in opposite directions
// and walking the rest into rings gives the union of such pieces at the
// cost of sorting their segments. What this cannot settle (pieces that are
// not simple rings, overlaps, crossings, borders shared only in part, a
// union that touches itself at a point) is handed on to GEOS in sets of
// pieces that nothing outside the set can join.

#include <cstddef>
#include <vector>

#include "vector/rebuild/dissolve.hpp"

namespace vector_export {

struct AreaPlan {
    // The features settled here, each one polygon, in order of their first
    // piece; the pieces with no surface (fewer than three positions, or all
    // on one line), counted and reported as empty.
    AreaRebuild settled;
    // Sets of pieces for GEOS (rebuildAreasByGeos), each in ascending order,
    // largest set first; no piece of a set shares a stretch of border with,
    // or overlaps, a piece outside it.
    std::vector<std::vector<size_t>> geos;
};

// Plans the rebuild of one group of pieces (same tags, same level) as
// rebuildAreas describes it: the settled features are exactly what GEOS
// would make of their pieces.
AreaPlan planAreas(const std::vector<Ring>& pieces);

} // namespace vector_export
