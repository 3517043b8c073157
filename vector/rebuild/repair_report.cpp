/*
 * Turns repair rows into text in two forms: a one-line sum of four kinds, and a CSV file with one
 * record a row. GEOS failures appear in the file but not in the sum. A file that cannot be opened
 * or fully written ends in fail().
 */
#include "vector/rebuild/repair_report.hpp"

#include <fstream>

#include "vector/common/e7.hpp"
#include "vector/common/fail.hpp"
#include "vector/common/interrupt.hpp"
#include "vector/curation/csv.hpp"

namespace vector_export {

const char* repairKindName(RepairKind kind)
{
    switch (kind) {
    case RepairKind::madeValid: return "made_valid";
    case RepairKind::splitAtPinch: return "split_at_pinch";
    case RepairKind::duplicate: return "duplicate";
    case RepairKind::empty: return "empty";
    // Leaves the switch for the shared return, which also answers a value outside the enum.
    case RepairKind::geos: break;
    }
    return "geos";
}

std::string repairedLine(const std::vector<RepairRow>& rows)
{
    uint64_t madeValid = 0, split = 0, duplicates = 0, empty = 0;
    for (const RepairRow& row : rows) {
        // Each comparison adds 1 or 0: rows empty, empty, geos give empty = 2 and the rest 0.
        madeValid += row.kind == RepairKind::madeValid;
        split += row.kind == RepairKind::splitAtPinch;
        duplicates += row.kind == RepairKind::duplicate;
        empty += row.kind == RepairKind::empty;
    }
    if (madeValid + split + duplicates + empty == 0) return {};
    return "Repaired: " + std::to_string(madeValid) + " made valid, " + std::to_string(split) +
           " split at pinch points, " + std::to_string(duplicates) + " duplicates left out, " +
           std::to_string(empty) + " empty left out";
}

void writeRepairReport(const std::string& path, const std::vector<RepairRow>& rows)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) fail("Cannot write " + path);
    out << "map,feature,kind,code,lat,lon,what\n";
    for (const RepairRow& row : rows) {
        checkInterrupt();
        out << csvQuote(row.map) << ',' << (row.area ? "area" : "line") << ',' << repairKindName(row.kind) << ','
            << csvQuote(row.code) << ',' << formatE7(row.lat) << ',' << formatE7(row.lon) << ','
            << csvQuote(row.what) << '\n';
    }
    // Closing flushes, so a write that fails late still shows.
    out.close();
    // A stream's failed state sticks, so this one check covers every write above.
    if (out.fail()) fail("Cannot write " + path);
}

} // namespace vector_export
