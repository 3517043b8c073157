#pragma once

// What the rebuild repaired or left out, one piece at a time, for a curator
// to look at each: a line of counts on standard error and, with
// --rebuild-report, a CSV file of every repair.

#include <cstdint>
#include <string>
#include <vector>

#include "vector/rebuild/dissolve.hpp"

namespace vector_export {

// One repair: the piece's map (its name, as the warnings give it), kind
// and code, where it happened and what was done.
struct RepairRow {
    std::string map;
    bool area = false;  // else a line
    RepairKind kind = RepairKind::geos;
    std::string code;  // the piece's "garmin:type"
    int32_t lat = 0;   // E7
    int32_t lon = 0;
    std::string what;
};

// The kind as the report's "kind" column writes it: "made_valid",
// "split_at_pinch", "duplicate", "empty" or "geos".
const char* repairKindName(RepairKind kind);

// "Repaired: A made valid, B split at pinch points, C duplicates left out,
// D empty left out", or empty when no row is of these kinds. GEOS's
// failures are not counted here: each has a warning of its own.
std::string repairedLine(const std::vector<RepairRow>& rows);

// Writes the rows, in their order, as a CSV file with the header
// "map,feature,kind,code,lat,lon,what" ("line" or "area", positions in
// degrees with 7 decimals, the text fields quoted).
void writeRepairReport(const std::string& path, const std::vector<RepairRow>& rows);

} // namespace vector_export
