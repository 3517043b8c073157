#pragma once

#include <cstdint>
#include <string>

#include "vector/curation/poi_types.hpp"

namespace vector_export {

// Every type the converted maps hold, by kind of feature.
struct TypeCatalog {
    PoiCatalog pois;
    PoiCatalog lines;
    PoiCatalog areas;
};

// Writes the catalog of every type as CSV: a row per (feature, code),
// POIs, then lines, then areas, each in ascending code order, with the
// counts, the built-in tags, the rules of its kind, the TYP's labels and
// colours and up to `limit` examples. An empty path writes nothing.
void writeTypeCatalog(const std::string& path, const TypeCatalog& catalog, int limit);

// The areas left out for want of tags, and of how many codes.
struct LeftOut {
    uint64_t polygons = 0;
    uint64_t types = 0;
};
LeftOut untaggedAreas(const TypeCatalog& catalog);

} // namespace vector_export
