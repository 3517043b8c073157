#pragma once

// Pieces a compiler stored twice. Joined with its twin, a line would run out
// and back over the same nodes, which libosmium reports as duplicate
// segments and area builders refuse; an area stored twice only costs the
// dissolve work. Either is written once.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "vector/rebuild/input.hpp"

namespace vector_export {

// A piece that repeats an earlier piece of its group (the same kind, level
// and tags): a line with the same vertices in the same or the reverse
// order, an area with the same ring from any start in either direction (a
// ring whose last vertex is its first counts without that repeat).
struct DuplicatePiece {
    uint32_t piece = 0;     // the later piece
    uint32_t original = 0;  // the earliest piece it repeats, never a duplicate itself
    bool reversed = false;  // it runs the other way round
};

// The duplicates among the pieces, in piece order. Hashes every piece once
// (a ring with a hash that ignores where it starts and which way it runs),
// sorts 16 bytes a piece, and compares only pieces of equal hashes vertex
// by vertex, so time grows with the vertices.
std::vector<DuplicatePiece> findDuplicates(const RebuildInput& input);

// The pieces of `duplicates`, in order.
std::vector<uint32_t> duplicatePieces(const std::vector<DuplicatePiece>& duplicates);

// The hash of a piece's shape alone, as findDuplicates compares shapes:
// equal for any two pieces of one kind that sameShape() finds alike,
// whatever their groups.
uint64_t shapeHash(const RebuildInput& input, uint32_t piece);

// True when two pieces of one kind have the same shape as findDuplicates
// compares it, whatever their groups; `reversed` says whether the second
// runs the other way round.
bool sameShape(const RebuildInput& input, uint32_t a, uint32_t b, bool& reversed);

// Makes every relation member that names one of the `replaced` pieces (in
// piece order, each with its `piece`) name the piece `by` says is written
// in its place.
template <class Replaced>
void referMembers(RebuildInput& input, const std::vector<Replaced>& replaced, uint32_t Replaced::*by)
{
    if (replaced.empty()) return;
    for (StagedRelation& relation : input.relations) {
        for (RelationMember& member : relation.members) {
            if (member.type != RelationMember::Type::way) continue;
            auto found = std::lower_bound(replaced.begin(), replaced.end(), uint32_t(member.ref),
                                          [](const Replaced& r, uint32_t piece) { return r.piece < piece; });
            if (found != replaced.end() && found->piece == uint32_t(member.ref)) member.ref = (*found).*by;
        }
    }
}

// Makes every relation member that names a duplicate name the piece it
// repeats, which is the one written.
inline void referToOriginals(RebuildInput& input, const std::vector<DuplicatePiece>& duplicates)
{
    referMembers(input, duplicates, &DuplicatePiece::original);
}

} // namespace vector_export
