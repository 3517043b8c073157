#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "img/map.hpp"

// What the NET1 record of a road says about routing. A classic polyline
// whose label field has bit 23 set names its road through such a record.
struct RoadRecord {
    // The road may only be travelled in the order of its points.
    bool oneWay = false;
    // The road is part of the routing network, whose NOD subfile holds its
    // attributes.
    bool routable = false;
};

// The record a polyline's label field points to (its low 22 bits, which
// count in units of the map's NET shift). Empty when the map has no NET1
// area, or the record's labels do not end inside it and inside the subfile.
std::optional<RoadRecord> roadRecord(const Map& map, uint32_t pointer);

// The LBL offsets of the labels of the road at `pointer`, in record order:
// its name first, then its other names. Empty pointers (some compilers
// write three zero bytes before the names) are skipped. Empty when the
// record's labels do not end inside NET1; a record past the end of the
// subfile fails the read ("Invalid Garmin section read").
std::vector<uint32_t> roadLabels(const Map& map, uint32_t pointer);

// Where the NOD2 record of the road at `pointer` lies in NOD2: the last
// field of a routable record, after its length, its levels and their
// polyline references. Empty when the record is not routable, does not lie
// whole inside NET1, or holds house-number data, whose layout varies with
// the data and comes before that field.
std::optional<uint32_t> roadNod2(const Map& map, uint32_t pointer);
