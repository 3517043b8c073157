#pragma once

// Area pieces dissolved by cancelling the borders they share, without GEOS.
//
// A compiler cuts an area along subdivision and tile borders, so nearly all
// pieces of a group meet along identical segments on the E7 grid. Counting
// every segment, dropping those that two pieces hold in opposite directions
// and walking the rest into rings gives the union of such pieces at the
// cost of sorting their segments. What this cannot settle (pieces that are
// not simple rings, overlaps, crossings, borders shared only in part, a
// border with its points on it) is dissolved by GEOS near the trouble
// only: the pieces whose boxes meet it, with a margin for what snapping to
// the grid moves, and GEOS's areas of them take their place; the borders
// are cancelled again, until no trouble is left.

#include <cstddef>
#include <functional>
#include <vector>

#include "vector/rebuild/dissolve.hpp"
#include "vector/rebuild/rings.hpp"

namespace vector_export {

struct AreaPlan {
    // The features settled here, in order of their first piece, with what
    // was repaired; the pieces with no surface (fewer than three positions,
    // or all on one line) counted and reported as empty.
    AreaRebuild settled;
    // Sets of pieces for GEOS (rebuildAreasByGeos), each in ascending order,
    // largest set first; no piece of a set shares a stretch of border with,
    // or overlaps, a piece outside it. Only where trouble stays after the
    // rounds of dissolving near it.
    std::vector<std::vector<size_t>> geos;
    // The pieces GEOS dissolved, here or in `geos`.
    size_t throughGeos = 0;
};

// Plans the rebuild of one group of pieces (same tags, same level) as
// rebuildAreas describes it: the settled features are exactly what GEOS
// would make of their pieces.
AreaPlan planAreas(const std::vector<Ring>& pieces);

// The same for `count` pieces that `pieceRing` gives one at a time, as often
// as they are needed (from several threads at once), so that they need not
// be held as rings at all; GEOS takes the pieces near trouble on up to
// `threads` threads.
AreaPlan planAreas(size_t count, const std::function<Ring(size_t)>& pieceRing, unsigned threads = 1);

} // namespace vector_export
