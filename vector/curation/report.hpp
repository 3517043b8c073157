#pragma once

#include <string>
#include <vector>

#include "img/map.hpp"
#include "vector/curation/type_catalog.hpp"

namespace vector_export {

// What the report tells of the run besides its types.
struct ReportRun {
    std::string input;
    std::string output;            // empty when the run wrote no OSM file
    std::vector<const Map*> maps;  // the maps converted, in selection order
    std::string finished;          // the counts of the "Finished" line
    std::string rebuilt;           // the "Rebuilt:" line; empty without --rebuild
    std::vector<std::string> warnings;
};

// Writes one self-contained HTML page: the run, an overview picture of the
// maps and the examples, and a legend with a row per type of the catalog
// (its TYP icon, line or fill colours, labels, counts, tags, rules and
// examples as links to openstreetmap.org). No file, script, font or image
// comes from anywhere else. Fails if anything is at `path` already.
void writeReport(const std::string& path, const ReportRun& run, const TypeCatalog& catalog,
                 const Curation& curation);

} // namespace vector_export
