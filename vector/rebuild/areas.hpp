#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vector/rebuild/dissolve.hpp"
#include "vector/rebuild/input.hpp"

namespace vector_export {

// One area of the output, as numbers of positions. Each ring is closed (its
// first position repeated at its end); for each polygon its outer ring
// comes first, then its holes.
struct OutputArea {
    uint32_t piece = 0;  // where it is written: its first piece in input order
    uint32_t group = 0;  // its tags and level
    std::vector<std::vector<uint32_t>> rings;
    std::vector<bool> inner;  // per ring: a hole

    // Whether it is written as a multipolygon relation: it has holes,
    // several polygons, or a ring too long for one way.
    bool multipolygon() const;
};

// A piece or group GEOS failed on the usual way (area_rebuild.hpp), as one
// line of text: where, and what was done instead.
struct AreaRepair {
    uint32_t piece = 0;  // the piece, or the first piece of the group
    int32_t lon = 0;     // E7, where the repair happened
    int32_t lat = 0;
    std::string what;
    RepairKind kind = RepairKind::geos;  // only GEOS's failures are warned of
};

struct RebuiltAreas {
    // In the order of their first pieces, the areas of one piece in the
    // order rebuildAreas gives them.
    std::vector<OutputArea> areas;
    uint64_t piecesBefore = 0;  // area ways of the stages that took part
    uint64_t emptyLeftOut = 0;  // pieces or unions with no surface on the E7 grid
    std::vector<AreaRepair> repairs;  // in order of piece
};

// Rebuilds the areas of the stages group by group (dissolve.hpp): each
// group of the same tags and level on its own, up to `threads` groups at a
// time. The pieces of `leftOut` (in order: duplicates.hpp) take no part.
// Positions the rebuild adds (where
// outlines cross) join input.positions. The result depends on the input
// alone.
RebuiltAreas rebuildAreaGroups(RebuildInput& input, unsigned threads, const std::vector<uint32_t>& leftOut = {});

} // namespace vector_export
