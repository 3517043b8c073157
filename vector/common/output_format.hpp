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

// Whether the output at `path` is standard output: "-", in every format.
bool isStandardOutput(const std::string& path);

// The name the temporary files of a run writing to `path` (staging
// databases, a merge thread's part) extend with their own endings: the
// output path itself, so that they lie beside the file; for standard
// output "vextrel-" and the process id in $TMPDIR (/tmp when it is unset or
// empty), as the current directory may be anywhere, read-only included.
std::string temporaryBase(const std::string& path);

} // namespace vector_export
