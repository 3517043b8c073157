#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vector/common/output_format.hpp"
#include "vector/output/osm_output.hpp"
#include "vector/rebuild/repair_report.hpp"

namespace vector_export {

// What a rebuild changed: way nodes, line ways and area ways as the stages
// hold them and as they were written (an area written as a multipolygon
// counts once).
struct RebuildSummary {
    uint64_t nodesBefore = 0;
    uint64_t nodesAfter = 0;
    uint64_t linesBefore = 0;
    uint64_t linesAfter = 0;
    uint64_t areasBefore = 0;
    uint64_t areasAfter = 0;
    uint64_t multipolygons = 0;
    uint64_t emptyLeftOut = 0;
    // Every repair (repair_report.hpp), GEOS's failures and the duplicates
    // left out among them, in piece order.
    std::vector<RepairRow> repairs;
};

// The summary line, "Rebuilt: nodes A -> B, lines C -> D, areas E -> F (M
// multipolygons, K empty left out)".
std::string summaryLine(const RebuildSummary& summary);

// Merges the stages, which keep their sources, into one OSM file of
// `format`, built from all of them together: one node per position of a
// way vertex over all maps, line pieces joined (lines.hpp), areas
// dissolved and made valid (areas.hpp) on up to `threads` threads,
// ids 1, 2, 3... per kind in input order (maps in selection order, each
// map's features in its order, a joined line or a dissolved area where its
// first piece was). Way nodes come first in the order the ways use them,
// then the POIs of the maps, then the POIs added by hand, then the ways,
// then the multipolygons, then the turn restrictions. A piece that repeats
// an earlier one of its group (duplicates.hpp) is written once: it joins no
// line and takes no part in the areas, and a relation member that names it
// takes the way of the piece it repeats; so is a piece with another tagged
// more fully (twins.hpp), which gives way to that one. A joined line is
// written as the ways way_runs.hpp cuts it into, and is never joined into a
// loop back to a node of a turn restriction that one of its pieces belongs
// to. The file does not depend on which
// worker converted which map. A merge that fails removes the partial file.
// Where GEOS fails on an area group the usual way, a warning on standard
// error names the map (`mapNames`, in selection order), the code and a
// position, and says what was done instead. The positions, the way
// vertices and the node numbers take at most `memory` bytes of memory
// together; beyond it they go to temporary files beside the first stage
// (spill.hpp), and the file is the same. The header names `bounds`, in the
// XML too (<bounds>).
RebuildSummary rebuildStages(const std::string& outputPath, const std::vector<std::string>& stagePaths,
                             const std::vector<std::string>& mapNames, OutputFormat format, unsigned threads,
                             uint64_t memory = UINT64_MAX, const std::optional<Bounds>& bounds = std::nullopt);

} // namespace vector_export
