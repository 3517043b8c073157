/*
 * Loads replacement names for single POIs into one shared map and looks them up by exact key. Both
 * sides check the position and convert it with toE7, so a CSV row and a decoded POI meet on the
 * same integers instead of on doubles. Loading has to be complete before the lookups start,
 * because the map has no lock.
 */
#include "vector/curation/name_fixes.hpp"

#include <cmath>
#include <fstream>
#include <iostream>
#include <vector>

#include "vector/common/e7.hpp"
#include "vector/common/fail.hpp"
#include "vector/curation/csv.hpp"

namespace vector_export {

std::map<NameFixKey, std::string> nameFixes;

namespace {

bool validPosition(double lat, double lon)
{
    return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90 && std::fabs(lon) <= 180;
}

} // namespace

void loadNameFixes(const std::string& path)
{
    if (path.empty()) return;
    std::ifstream in(path);
    const std::string unreadable = "Cannot open name corrections file: " + path;
    if (!in.is_open()) fail(unreadable);
    std::string text;
    uint64_t line = 0;
    while (nextCsvLine(in, text, line, unreadable)) {
        std::vector<std::string> fields = csvParse(text);
        std::string at = std::to_string(line);
        // The count is checked before the header test, so the header line needs seven columns too.
        if (fields.size() != 7) fail("Name fixes: expected 7 columns at line " + at);
        if (fields[0] == "mapset") continue;
        int type = parseType(fields[1]);
        // Like strtod: whatever follows the number is ignored.
        double lat = std::stod(fields[2]);
        double lon = std::stod(fields[3]);
        if (!validPosition(lat, lon)) fail("Bad name-fix coordinates at line " + at);
        // The old name in column five may be empty, which lets a row give a name to an unnamed
        // POI.
        if (fields[0].empty() || fields[5].empty()) fail("Name fix needs mapset and replacement at line " + at);
        NameFixKey key{fields[0], type, toE7(lat), toE7(lon), fields[4]};
        // Rows collide by their E7 position, not by their text: latitudes 10.0 and 10.00000001
        // give the same key. The map is shared between calls, so a second file may not repeat a
        // key either.
        if (!nameFixes.emplace(std::move(key), fields[5]).second) fail("Duplicate name-fix row at line " + at);
    }
    std::cerr << "Loaded " << nameFixes.size() << " coordinate-specific POI name fixes\n";
}

std::string resolveNameFix(const std::string& mapset, int type, double lat, double lon, const std::string& name)
{
    // Every key holds a valid position; one outside that range must not be
    // squeezed into E7 ints, where it could wrap onto a key.
    if (nameFixes.empty() || !validPosition(lat, lon)) return name;
    auto found = nameFixes.find(NameFixKey{mapset, type, toE7(lat), toE7(lon), name});
    return found == nameFixes.end() ? name : found->second;
}

} // namespace vector_export
