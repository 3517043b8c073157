// Arbitrary rings rebuilt into areas: whatever the pieces (crossing,
// collapsed, open, at the ends of the coordinate range), the rebuild ends
// without an error and every feature it writes is valid by GEOS's test, on
// the grid, started at its least point, in order of its first piece and
// outline, whichever way each part was dissolved: by cancelling shared
// borders, by GEOS near trouble, or by GEOS whole.
//
// Input: rings one after the other, each a head byte (bits 0-5 the number
// of points, bit 6 set for points of two 32-bit little-endian values,
// clear for two signed bytes, which crowd the pieces together; bit 7 set
// to leave the ring open) and its points, longitude first.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vector/rebuild/dissolve.hpp"

namespace {

int32_t wide(const uint8_t* p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }

void require(bool condition)
{
    if (!condition) std::abort();
}

// The ring starts at its least point and closes on it.
void requireWritten(const vector_export::Ring& ring)
{
    require(ring.size() >= 4 && ring.front() == ring.back());
    require(*std::min_element(ring.begin(), ring.end()) == ring.front());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vector_export;
    std::vector<Ring> pieces;
    size_t pos = 0;
    while (pos < size && pieces.size() < 64) {
        uint8_t head = data[pos++];
        size_t width = head & 0x40 ? 8 : 2;
        Ring ring;
        for (size_t i = 0; i < size_t(head & 0x3f) && pos + width <= size; ++i, pos += width) {
            if (width == 8)
                ring.push_back({wide(data + pos), wide(data + pos + 4)});
            else
                ring.push_back({int8_t(data[pos]), int8_t(data[pos + 1])});
        }
        if (!(head & 0x80) && !ring.empty()) ring.push_back(ring.front());
        pieces.push_back(ring);
    }

    AreaRebuild rebuild = rebuildAreas(pieces);
    for (size_t i = 0; i < rebuild.areas.size(); ++i) {
        const RebuiltArea& area = rebuild.areas[i];
        require(area.firstPiece < pieces.size());
        if (i > 0) {
            const RebuiltArea& before = rebuild.areas[i - 1];
            require(before.firstPiece < area.firstPiece ||
                    (before.firstPiece == area.firstPiece && before.polygons.front().outer < area.polygons.front().outer));
        }
        require(!area.polygons.empty());
        for (const RebuiltPolygon& polygon : area.polygons) {
            requireWritten(polygon.outer);
            for (const Ring& inner : polygon.inners) requireWritten(inner);
        }
        require(invalidityReason(area.polygons).empty());
    }
    return 0;
}
