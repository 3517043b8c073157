#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace vector_export {

struct Curation;

// One example instance of a POI type.
struct Sample {
    std::string map;
    std::string name;
    double lat = 0;
    double lon = 0;
    // sampleHash of the above; addSample fills it in.
    uint64_t hash = 0;
};

// A word of the names of a type's features: in how many names, and as
// the first of them written.
struct NameWord {
    uint64_t names = 0;
    uint64_t first = 0;   // names it begins
    std::string form;     // as the first name that held it writes it
};

// One entry of the POI type catalog, and of the catalog of every type.
struct PoiTypeInfo {
    uint64_t count = 0;
    uint64_t named = 0;
    std::vector<Sample> samples;
    // What reached the output (with --inspect: would have): not dropped by a
    // rule, for an area not left out for want of tags, and for a line or
    // area what the stage stored.
    uint64_t written = 0;
    // Areas left out for having no tag but "garmin:type".
    uint64_t untagged = 0;
    // Lines and areas left out as their points collapse to too few E7
    // positions for a way (collapses in stage/store.hpp).
    uint64_t collapsed = 0;
    // With --suggest-rules only: the folded words of the names, each counted
    // once a name.
    std::map<std::string, NameWord> nameWords{};
};

using PoiCatalog = std::map<int, PoiTypeInfo>;

// FNV-1a over "map/lat/lon/name", the coordinates with 7 decimals; it
// orders the examples of a type the same way whatever the order they come in.
uint64_t sampleHash(const Sample& sample);

// Offers a sample as an example of its type; at most `limit` are kept.
void addSample(PoiTypeInfo& info, const Sample& sample, int limit);

// Counts the words of a feature's name into its type's (see nameWords).
void countNameWords(PoiTypeInfo& info, const std::string& name);

// Adds the name words of `from` into `into`.
void mergeNameWords(PoiTypeInfo& into, const PoiTypeInfo& from);

// The example columns of a catalog's header, each starting with a comma:
// ",example1_lat,example1_lon,example1_name,example1_map", ... up to `limit`.
std::string exampleColumns(int limit);

// The example fields of one catalog row, each starting with a comma: four
// for each of `limit` examples, empty where the type has fewer.
void writeExamples(std::ostream& out, const PoiTypeInfo& info, int limit);

// Writes the catalog CSV; an empty path writes nothing.
void writePoiTypes(const std::string& path, const PoiCatalog& catalog, const Curation& curation, int limit);

} // namespace vector_export
