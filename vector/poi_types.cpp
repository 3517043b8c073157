/*
 * Leaves the catalog untouched and writes no file; a non-empty output path calls fail.
 */
#include "vector/poi_types.hpp"

#include "vector/fail.hpp"

namespace vector_export {

void addSample(PoiTypeInfo&, const Sample&, int) {}

void writePoiTypes(const std::string& path, const PoiCatalog&, int)
{
    if (!path.empty()) fail("--poi-types-out is not supported yet");
}

} // namespace vector_export
