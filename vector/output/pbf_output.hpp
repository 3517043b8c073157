#pragma once

#include <memory>
#include <optional>
#include <string>

#include "vector/output/osm_output.hpp"

namespace vector_export {

// OSM PBF through osmium's writer: every node with its id, version 1 and E7
// coordinates, every way with its node references, tags in their stored
// order, read back from the stored XML text the way an XML reader reads the
// XML output (readTags), so both files hold the same data. The header names
// osmGenerator, the box of `bounds` when there is one (tile makers need it)
// and, when `sorted`, the order by type and id.
std::unique_ptr<OsmOutput> openPbfOutput(const std::string& path, bool sorted,
                                         const std::optional<Bounds>& bounds = std::nullopt);

} // namespace vector_export
