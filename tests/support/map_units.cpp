/*
 * Checks a line from converted output against its source in whole map units, with a tolerance that
 * grows as the level gets coarser. path() resolves a way's nodes to positions, follows() walks
 * both lines in step, and outlines() repeats that with the input reversed.
 */
#include "support/map_units.hpp"

#include <cmath>
#include <algorithm>
#include <cstdlib>

// 45 degrees become 2097152 units.
int64_t units(double degrees) { return std::llround(degrees * 16777216.0 / 360.0); }

Units position(const OsmNode& node) { return {units(node.lat), units(node.lon)}; }

Path path(const OsmData& osm, const OsmWay& way)
{
    Path out;
    for (int64_t ref : way.refs) out.push_back(position(osm.node(ref)));
    return out;
}

bool near(Units a, Units b, int bits)
{
    // One unit at 24 bits, four at 22; `bits` must not exceed 24.
    const int64_t step = int64_t(1) << (24 - bits);
    return std::llabs(a.first - b.first) <= step && std::llabs(a.second - b.second) <= step;
}

namespace {

// Whether `p` lies on the segment from `a` to `b`, within a unit of the
// level.
bool onSegment(Units p, Units a, Units b, int bits)
{
    const double step = double(int64_t(1) << (24 - bits));
    const double dx = double(b.second - a.second), dy = double(b.first - a.first);
    const double px = double(p.second - a.second), py = double(p.first - a.first);
    const double length = std::hypot(dx, dy);
    const double along = (px * dx + py * dy) / length;
    return length > 0 && std::fabs(px * dy - py * dx) / length <= step && along >= -step && along <= length + step;
}

} // namespace

bool follows(Path out, Path in, int bits, bool whole)
{
    // Both ends are read at once, so `in` must not be empty.
    const bool ring = in.front() == in.back();
    if (ring) {
        if (out.size() < 2 || out.front() != out.back()) return false;
        // The closing corner would appear twice after a rotation; it is added again once the new
        // start is chosen.
        in.pop_back();
    }
    for (size_t start = 0; start < (ring ? in.size() : 1); ++start) {
        Path turned = in;
        std::rotate(turned.begin(), turned.begin() + long(start), turned.end());
        if (ring) turned.push_back(turned.front());
        size_t at = 0;
        bool matched = true;
        for (const Units& vertex : out) {
            // `at` is the number of input vertices passed so far. An extra point is accepted only
            // between turned[at - 1] and turned[at], hence not before the first match or after the
            // last vertex.
            size_t next = at;
            while (!whole && next + 1 < turned.size() && !near(vertex, turned[next], bits)) ++next;
            if (next < turned.size() && near(vertex, turned[next], bits)) {
                at = next + 1;
            } else if (at == 0 || at == turned.size() || !onSegment(vertex, turned[at - 1], turned[at], bits)) {
                matched = false;
                break;
            }
        }
        if (matched && at == turned.size()) return true;
    }
    return false;
}

bool outlines(const Path& out, Path in, int bits)
{
    if (follows(out, in, bits)) return true;
    std::reverse(in.begin(), in.end());
    return follows(out, in, bits);
}
