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

// Whether `out` is `in`, in the same direction: every vertex of the input
// within one unit of the level, in order, and nothing else but points on the
// line between two of them (where a compiler cuts a line at a border it adds
// such a point). A ring may start at any of its corners. Unless `whole`,
// vertices of the input may be missing but for its ends: mkgmap thins the
// lines of coarser levels.
bool follows(Path out, Path in, int bits, bool whole = true);
// Whether the ring `out` outlines the ring `in` as follows() has it, in
// either direction.
bool outlines(const Path& out, Path in, int bits);
