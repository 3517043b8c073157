#pragma once

#include <string>

namespace vector_export {

// The kinds of OSM file the merge writes.
enum class OutputFormat {
    xml,       // OSM XML 0.6
    xmlGzip,   // the same bytes, gzip-compressed
    xmlBzip2,  // the same bytes, bzip2-compressed
    pbf,       // OSM PBF
};

// The format of the output at `path`. A non-empty `name` ("osm", "osm.gz",
// "osm.bz2" or "pbf", as given to --output-format) decides; any other name
// fails. Without one the file name decides, the way osmium reads it: a name
// ending in ".pbf" is PBF, ".osm.gz" and ".osm.bz2" are compressed XML, and
// every other name is plain XML.
OutputFormat chooseOutputFormat(const std::string& path, const std::string& name);

} // namespace vector_export
