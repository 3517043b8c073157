/*
 * Parses the CSV texts compiled into the program into the three standard tables of a Curation and
 * reports their sizes on stderr.
 */
#include "vector/curation/standard_tags.hpp"

#include <iostream>
#include <sstream>

#include "vector/curation/poi_overrides.hpp"
#include "vector/curation/standard_tags_data.hpp"

namespace vector_export {

namespace {

// Returns the table's size after reading, not the number of rows read.
size_t load(const char* csv, const std::string& name, OverrideTable& table)
{
    // readOverrides takes a stream, so the text is wrapped in one.
    std::istringstream in(csv);
    readOverrides(in, name, "Cannot read " + name, table);
    return table.size();
}

} // namespace

void loadStandardTags(Curation& curation)
{
    const size_t pois = load(standardPoisCsv, "standard-tags/pois.csv", curation.standardPois);
    const size_t lines = load(standardLinesCsv, "standard-tags/lines.csv", curation.standardLines);
    const size_t areas = load(standardAreasCsv, "standard-tags/areas.csv", curation.standardAreas);
    std::cerr << "Standard tags of " << pois << " POI, " << lines << " line and " << areas << " area codes\n";
}

} // namespace vector_export
