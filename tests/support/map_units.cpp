#include "support/map_units.hpp"

#include <cmath>
#include <cstdlib>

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
    const int64_t step = int64_t(1) << (24 - bits);
    return std::llabs(a.first - b.first) <= step && std::llabs(a.second - b.second) <= step;
}
