#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "support/osm_reader.hpp"

// Positions of an OSM file in whole map units (360/2^24 degrees), which
// mkgmap stores: latitude, longitude. The converter writes 7 decimals, far
// finer than a map unit, so its coordinates turn back into whole units
// exactly.
using Units = std::pair<int64_t, int64_t>;
using Path = std::vector<Units>;

int64_t units(double degrees);
Units position(const OsmNode& node);
// The positions of the way's nodes in order.
Path path(const OsmData& osm, const OsmWay& way);
// Whether `a` and `b` lie within one unit of the level of `bits` bits.
bool near(Units a, Units b, int bits);
