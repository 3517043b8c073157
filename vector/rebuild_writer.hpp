#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vector/output_format.hpp"

namespace vector_export {

// What a rebuild changed: way nodes and line ways as the stages hold them
// and as they were written.
struct RebuildSummary {
    uint64_t nodesBefore = 0;
    uint64_t nodesAfter = 0;
    uint64_t linesBefore = 0;
    uint64_t linesAfter = 0;
};

// The summary line, "Rebuilt: nodes A -> B, lines C -> D".
std::string summaryLine(const RebuildSummary& summary);

// Merges the stages, which keep their sources, into one OSM file of
// `format`, built from all of them together: one node per position of a
// way vertex over all maps, line pieces joined (rebuild_lines.hpp), ids 1,
// 2, 3... per kind in input order (maps in selection order, each map's
// features in its order, a joined line where its first piece was). Way
// nodes come first in the order the ways use them, then the POIs of the
// maps, then the POIs added by hand, then the ways. The file does not depend
// on which worker converted which map. A merge that fails removes the
// partial file.
RebuildSummary rebuildStages(const std::string& outputPath, const std::vector<std::string>& stagePaths,
                             OutputFormat format);

} // namespace vector_export
