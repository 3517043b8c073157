#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vector_export {

// One example instance of a POI type.
struct Sample {
    std::string map;
    std::string name;
    double lat = 0;
    double lon = 0;
};

// One entry of the POI type catalog.
struct PoiTypeInfo {
    uint64_t count = 0;
    uint64_t named = 0;
    std::vector<Sample> samples;
};

using PoiCatalog = std::map<int, PoiTypeInfo>;

} // namespace vector_export
