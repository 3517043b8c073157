#pragma once

// Whole areas from the pieces a map stores: every piece made a valid
// polygon, pieces that share a stretch of border or overlap dissolved into
// one feature, everything on the E7 grid.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vector/rebuild/rings.hpp"

namespace vector_export {

// One polygon: its outer ring counter-clockwise, its holes clockwise (with
// latitude up), each ring starting at its west-most, then south-most point;
// holes in ascending order of their points.
struct RebuiltPolygon {
    Ring outer;
    std::vector<Ring> inners;
};

// One output feature: the union of one connected group of pieces (or of
// polygons of pieces), named by the first piece it takes from. Polygons in
// ascending order of their outer rings' points.
struct RebuiltArea {
    size_t firstPiece;
    std::vector<RebuiltPolygon> polygons;
};

// What the rebuild repaired, for the curator to check each one.
enum class RepairKind {
    madeValid,     // a piece that touched or crossed itself, made valid
    splitAtPinch,  // a piece or a union taken apart where it touches itself at a point
    duplicate,     // a piece with the same vertices as an earlier one, left out
    empty,         // a piece or a union with no surface on the E7 grid, left out
    geos,          // GEOS failed the usual way; `what` says what was done instead
};

// One repair: where GEOS failed on pieces the usual way, and what was done
// instead (a piece it could not make valid snapped to the grid or, failing
// that, left out; a group it could not dissolve dissolved again with every
// step on the grid or, failing that, its polygons written apart, each valid
// on its own), or what was repaired on the way.
struct AreaTrouble {
    size_t piece;      // the piece, or the first piece of the group
    E7Point at;        // where: the first position of that piece, or the point repaired
    std::string what;  // GEOS's message, then what was done
    RepairKind kind = RepairKind::geos;
};

struct AreaRebuild {
    // In order of firstPiece, then of the first outer ring.
    std::vector<RebuiltArea> areas;
    // Pieces or groups of them whose surface is empty on the E7 grid.
    size_t emptyLeftOut = 0;
    // In order of piece.
    std::vector<AreaTrouble> troubles;
};

// Rebuilds the areas of one set of pieces that all share tags and
// resolution, given in output order. A piece need not be valid: a ring that
// touches or crosses itself is rebuilt from its lines as GEOS's make-valid
// does, so a loop inside another becomes its hole (a ring that runs out to
// an island and back loses its cut line) and loops side by side become
// separate polygons; spikes and collapsed parts vanish. A ring whose last
// point is not its first is closed. Polygons that share a stretch of
// border (not just points) or overlap, directly or through others, make one
// feature, their union; polygons that touch at points only are features
// apart, even when one piece holds them (a compiler stores two equal areas
// that touch at a corner as one ring through the corner). Every written
// coordinate is an exact E7 value and every feature a valid (multi)polygon
// by GEOS's test; a feature has several polygons only where the grid
// divides one. The result depends on the pieces and their order alone.
//
// Pieces that meet along whole segments are dissolved by cancelling those
// segments (borders.hpp); GEOS takes only the sets of pieces that needs it.
AreaRebuild rebuildAreas(const std::vector<Ring>& pieces);

// The same, every piece through GEOS: each made valid, the polygons joined
// where they share a stretch of border or overlap, each group's union
// snapped to the grid.
AreaRebuild rebuildAreasByGeos(const std::vector<Ring>& pieces);

// What make-valid makes of one piece, for a caller that dissolves the
// polygons itself where every position of them is on the E7 grid (as where
// a ring only touches itself at its own points or runs back along itself).
struct ValidPiece {
    // False when GEOS failed on the piece the usual way or a position is off
    // the grid: the piece is for rebuildAreasByGeos.
    bool onGrid = false;
    bool asStored = false;  // the piece was valid as stored
    // Each polygon as its outer ring (counter-clockwise) and its holes
    // (clockwise), open: without their closing points. None when the piece
    // has no surface.
    std::vector<std::vector<std::vector<E7Point>>> polygons;
    std::string invalid;  // why GEOS found the piece not valid
    E7Point where{0, 0};  // and where, rounded to the grid
};
ValidPiece validPiece(const Ring& piece);

// Whether GEOS finds a piece valid as stored; when not, why, and where
// (rounded to the grid). Throws GeosError where GEOS cannot tell.
bool pieceValidity(const Ring& piece, std::string& why, E7Point& where);

// Adds the rebuild of the pieces `subset` of a set (numbered within the
// subset) to the rebuild of the whole set, and puts the whole in order once
// every part is in.
void addPart(AreaRebuild& whole, AreaRebuild part, const std::vector<size_t>& subset);
void putInOrder(AreaRebuild& whole);

// Why GEOS finds the polygons of one feature, taken as one multipolygon,
// not valid; empty when they are.
std::string invalidityReason(const std::vector<RebuiltPolygon>& polygons);

} // namespace vector_export
