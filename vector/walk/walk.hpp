#pragma once

#include <ostream>

#include "img/map.hpp"
#include "vector/common/options.hpp"
#include "vector/walk/stats.hpp"

namespace vector_export {

struct Store;
struct RoadNetwork;

// What the map walker and the geometry decoder work on while one map is
// converted: everything here belongs to one worker for the duration.
struct Walk {
    const Map& map;
    Store* store;            // null when the run writes no OSM output
    Stats& stats;
    const Options& options;
    std::ostream* manifest;  // null when no manifest is written
    const Subdivision* subdivision = nullptr;
    // The map's routing network, with --routing when there is an output.
    RoadNetwork* network = nullptr;
};

} // namespace vector_export
