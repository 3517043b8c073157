#pragma once

#include <cstdint>

#include "vector/curation/poi_types.hpp"

namespace vector_export {

// What one worker counted; the driver adds them up after the join.
struct Stats {
    uint64_t lines = 0;
    uint64_t areas = 0;
    uint64_t rawPOIs = 0;
    uint64_t parseStops = 0;
    uint64_t extendedOutsideBounds = 0;
    PoiCatalog poiTypes;
    // The same for every line and area code, for the catalog of every type.
    PoiCatalog lineTypes;
    PoiCatalog areaTypes;
};

} // namespace vector_export
