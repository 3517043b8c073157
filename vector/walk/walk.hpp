#pragma once

#include <ostream>
#include <string>
#include <unordered_set>

#include "img/map.hpp"
#include "vector/common/options.hpp"
#include "vector/curation/poi_overrides.hpp"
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
    const Curation& curation;
    std::ostream* manifest;  // null when no manifest is written
    const Subdivision* subdivision = nullptr;
    // The map's routing network, with --routing when there is an output.
    RoadNetwork* network = nullptr;
    // The names of the map's cities, with --details: a further label of a
    // road that names one says where the road lies, not what else it is
    // called.
    std::unordered_set<std::string> cities{};
};

} // namespace vector_export
