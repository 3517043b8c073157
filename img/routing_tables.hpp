#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "img/map.hpp"

// Vehicle classes, as one bit each, of the access a road denies and of the
// exceptions to a turn restriction.
namespace vehicle {
constexpr uint8_t car = 0x01;
constexpr uint8_t bus = 0x02;
constexpr uint8_t taxi = 0x04;
constexpr uint8_t foot = 0x08;
constexpr uint8_t bicycle = 0x10;
constexpr uint8_t truck = 0x20;
constexpr uint8_t delivery = 0x40;
constexpr uint8_t emergency = 0x80;
constexpr uint8_t all = 0xFF;
} // namespace vehicle

// What sets a road apart in the routing network, besides its attributes:
// each road belongs to one category at most.
enum class RoadCategory : uint8_t { none, roundabout, unpaved, ferry };

// The routing attributes of one road: its Table A entry in a NOD1 table.
struct RoadRouting {
    uint8_t roadClass = 0;  // 0 to 4 in compiled maps; 3 bits stored
    uint8_t speed = 0;      // 0 to 7
    bool toll = false;
    bool oneWay = false;
    uint8_t denied = 0;     // vehicle bits
    bool noThrough = false;
    bool carpool = false;
    RoadCategory category = RoadCategory::none;
};

// A routing node's position in map units.
struct NodePosition {
    int32_t lon = 0;
    int32_t lat = 0;
};

// One turn restriction, a record of a Table C: a prohibited way from the
// first road over the via node (or the via roads) onto the last road.
struct TurnRestriction {
    // NET1 record pointers (as polyline label fields hold them): the road
    // the turn comes from, the via roads of a restriction over roads, and
    // the road it goes onto.
    std::vector<uint32_t> roads;
    // One more than the roads: the routing node before the via node on the
    // road it comes from, the via node (or the ends of the via roads), and
    // the routing node after it on the road it goes onto.
    std::vector<NodePosition> nodes;
    uint8_t exempt = 0;  // vehicle bits
};

// Everything the NOD subfile of one map says about its roads and turns.
struct RoutingTables {
    // By the NET1 record pointer of the road.
    std::unordered_map<uint32_t, RoadRouting> roads;
    // In table order, the records of each table in their order; a record the
    // map stores twice is here twice.
    std::vector<TurnRestriction> restrictions;
    // Tables and restriction records left out because they point outside
    // NOD1, lie past it, or hold what their layout cannot: damage.
    uint64_t damaged = 0;
};

// Reads the routing tables of a map's NOD subfile. NOD1 is a row of node
// groups, each followed by its table: the first node of a group says where
// its table starts, and the next group begins where the table ends. The
// tables are read in that order until NOD1 ends or one cannot be read (a
// table whose Table C records do not fill it counts as one whose end is
// unknown: its roads and the records before the bad one are kept); each
// offset, count and index is checked against NOD1 and the table, and what
// fails a check is counted in `damaged` and left out. Compilers have ended
// their tables two ways (routing_tables.cpp): where today's way does not
// read the whole of NOD1, the older one is tried, and the walk that gets
// further is kept. A road takes its first entry; where its entries differ,
// the one in the table of its first node, which its NET1 and NOD2 records
// lead to, and none when they cannot. A map without a NOD subfile, or with
// one whose header or NOD1 area is unusable, has no routing tables (the
// header case counts as one damage). Fails only when the image cannot be
// read.
RoutingTables readRoutingTables(const Map& map);
