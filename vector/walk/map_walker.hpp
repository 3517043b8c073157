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

// Converts one map: picks subdivisions by level, splits their RGN data into
// sections, emits points and hands polylines and polygons to the decoder.
void processMap(const Map& map, Store* store, Stats& stats, const Options& options, std::ostream* manifest);

// The path of one point of interest: name fix, counting and sampling,
// tags with override rules, manifest row, staging row. `properties` is the
// offset of the POI's properties record, when it has one.
void emitPoi(Walk& walk, int type, double lon, double lat, const std::string& name, bool extended,
             std::optional<uint32_t> properties = std::nullopt);

} // namespace vector_export
