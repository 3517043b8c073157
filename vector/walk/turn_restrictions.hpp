#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "img/map.hpp"
#include "img/routing_tables.hpp"
#include "vector/tags/tags.hpp"
#include "vector/walk/geometry.hpp"
#include "vector/walk/walk.hpp"

namespace vector_export {

struct Store;

// One stored piece of a road: its way and its points in map units.
struct RoadPiece {
    int64_t way = 0;
    std::vector<NodePosition> points;
};

// The routing network of the map being converted, and what storing its
// roads leaves for its turn restrictions.
struct RoadNetwork {
    // Its restrictions hold each distinct record once.
    RoutingTables tables;
    // The via nodes of the restrictions each road takes part in, by NET1
    // pointer: the road's polylines end there.
    std::unordered_map<uint32_t, std::vector<NodePosition>> vias;
    // The stored pieces of those roads.
    std::unordered_map<uint32_t, std::vector<RoadPiece>> pieces;
    // The level whose polylines stand for the roads: restrictions join the
    // pieces of its roads only.
    int finestBits = 24;
    // How far, in map units, a vertex may lie from the node it stands for:
    // one unit of the finest level.
    int32_t tolerance = 1;
};

// Reads the routing tables of `map`, whose finest level has `finestBits`.
RoadNetwork readRoadNetwork(const Map& map, int finestBits);

// A road of the routing network.
struct RoutedRoad {
    RoadRouting routing;
    bool oneWay = false;  // its NET1 record says so
};

// The road a classic polyline's NET pointer names, when its record marks it
// routable and the network holds its attributes.
std::optional<RoutedRoad> routedRoad(const Map& map, const RoadNetwork& network, uint32_t pointer);

// Stores the polyline of the road at `pointer` with `tags`, as one way, or,
// on the finest level, as several where it passes through a via node of its
// restrictions (each piece with all the tags). Says whether the stage holds
// any of it.
bool storeRoad(Walk& walk, uint32_t pointer, const std::vector<Point>& points, const Tags& tags);

// Stores one relation "type"="restriction" for each restriction of the
// network whose roads were stored: "from" the piece of its first road that
// ends at the via node on the side of the node before it, "via" the node
// (or the pieces of the via roads from one via node to the next), "to" the
// piece of its last road that ends there on the side of the node after it.
// The kind comes from the geometry at the via node; exempt classes give
// "except". A restriction whose pieces cannot be found is left out.
void storeRestrictions(Store& store, const RoadNetwork& network);

// What a restriction's geometry says, by the change from the bearing
// `into` the via node to the bearing `outOf` it (degrees clockwise from
// north): under 30 degrees "no_straight_on", over 150 "no_u_turn", else
// "no_right_turn" or "no_left_turn".
std::string restrictionKind(double into, double outOf);
// The "except" value of exempt classes: bicycle, hgv, motorcar, goods, then
// psv when bus and taxi are both exempt, else bus or taxi, joined by ";".
std::string exceptValue(uint8_t exempt);
// The interior vertices where `points` is to be split: for each via node,
// the vertex nearest to it, if within `tolerance`; ascending, each once.
std::vector<size_t> splitIndexes(const std::vector<NodePosition>& points, const std::vector<NodePosition>& vias,
                                 int32_t tolerance);

} // namespace vector_export
