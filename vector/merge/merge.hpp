#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vector/common/output_format.hpp"
#include "vector/output/osm_output.hpp"

namespace vector_export {

// Merges the staging databases, in list order, into one OSM file of
// `format`. Stage i has its ids shifted by i * 10,000,000,000. All nodes come
// first (the way nodes of every stage, then the POIs of every stage), then
// all ways, then the relations of the stages that hold them, so ids ascend
// within each element kind as OSM consumers require.
// With more than one stage a second thread writes the later part into a
// temporary file beside the output, which is appended (output/osm_output.hpp). A
// merge that fails removes the partial file. A PBF header names `bounds`;
// the XML keeps the header it has always had.
void outputStages(const std::string& outputPath, const std::vector<std::string>& stagePaths,
                  OutputFormat format = OutputFormat::xml, const std::optional<Bounds>& bounds = std::nullopt);

} // namespace vector_export
