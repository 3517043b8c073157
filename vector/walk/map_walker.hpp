#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "img/map.hpp"
#include "vector/common/options.hpp"
#include "vector/walk/stats.hpp"
#include "vector/walk/walk.hpp"

namespace vector_export {

struct Store;

// A position in degrees.
struct Position {
    double lon, lat;
};

// Whether --bbox leaves the position out.
bool outsideBox(const Options& options, double lon, double lat);
// The position of the 16-bit longitude and latitude deltas at `field`.
Position pointAt(const Subdivision& sub, const uint8_t* field);
// The name a point's 24-bit label field gives, through the POI properties
// when its bit 22 is set.
std::string pointName(const Map& map, uint32_t field);
// The POI properties record a point's label field refers to, if any.
std::optional<uint32_t> pointProperties(uint32_t field);

// Converts one map: picks subdivisions by level, splits their RGN data into
// sections, emits points and hands polylines and polygons to the decoder.
void processMap(const Map& map, Store* store, Stats& stats, const Options& options, const Curation& curation,
                std::ostream* manifest);

// The path of one point of interest: name fix, counting and sampling,
// tags with override rules, manifest row, staging row. `properties` is the
// offset of the POI's properties record, when it has one.
void emitPoi(Walk& walk, int type, double lon, double lat, const std::string& name, bool extended,
             std::optional<uint32_t> properties = std::nullopt);

} // namespace vector_export
