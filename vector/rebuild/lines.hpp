#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vector_export {

// A line way as the joiner sees it: its group (ways of one group have the
// same tags and level) and the positions of its first and last vertex.
struct LineEnds {
    uint32_t group = 0;
    uint32_t head = 0;
    uint32_t tail = 0;
    bool oneway = false;  // joined only head to tail, never turned round
};

// A piece of a joined line; a reversed one is walked from its tail to its
// head.
struct ChainLink {
    uint32_t piece = 0;
    bool reversed = false;
};

// Joined lines, one after the other: chain k is links[starts[k]] up to
// links[starts[k + 1]], in order along the line, and earliest[k] is its
// first piece in output order.
struct Chains {
    std::vector<ChainLink> links;
    std::vector<size_t> starts{0};
    std::vector<uint32_t> earliest;

    size_t size() const { return earliest.size(); }
};

// Joins the lines, given in output order, end to end: two lines of one group
// become one where one ends and the other ends or starts, at a position
// where no third line of the group ends and which is not among `barriers`
// (sorted). One-way lines join only head to tail. Joining repeats along the
// whole line, and a line that comes back to where it began is closed. The
// two lines of each pair of `apart` end in different chains: while a chain
// would hold both, the first of them is not joined at its end on the way
// to the second (pairs taken in order; a pair of one line is no pair). The
// earliest piece of each chain keeps its direction; the chains come in the
// order of their earliest piece, each piece in exactly one of them.
Chains joinLines(const std::vector<LineEnds>& lines, const std::vector<uint32_t>& barriers = {},
                 const std::vector<std::pair<uint32_t, uint32_t>>& apart = {});

// The most nodes a written way has: the limit of the OSM API, which
// editors and importers expect.
constexpr size_t maxWayNodes = 2000;

// How a line of `count` vertices is written: [begin, end) runs of at most
// maxWayNodes vertices, each beginning on the vertex where the previous one
// ends.
std::vector<std::pair<size_t, size_t>> splitLine(size_t count);

} // namespace vector_export
