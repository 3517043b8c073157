#pragma once

// How a joined line is cut into the ways written. A way that holds a
// segment twice (a line that turns back on itself, or two pieces that
// overlap where they were joined) is one editors flag and routers walk
// twice; a way is ended where it would come back over a segment it holds.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vector_export {

// The [begin, end) runs of a line of `count` vertices (numbers of
// positions) that are written: each of at most maxWayNodes vertices,
// holding no segment (two vertices one after the other, either way round)
// twice, and beginning on the vertex where the line's run before it ends.
// A run that only goes over segments of the runs before it again is left
// out; on a line that is `oneway`, only one that goes over them again the
// same way (the way back is one a router may take).
std::vector<std::pair<size_t, size_t>> wayRuns(const uint32_t* vertices, size_t count, bool oneway);

} // namespace vector_export
