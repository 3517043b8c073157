#pragma once

#include <memory>
#include <optional>
#include <string>

#include <osmium/io/file_compression.hpp>

#include "vector/output/osm_output.hpp"

namespace vector_export {

// OSM XML 0.6 as the merge writes it: the XML declaration and the <osm>
// line, then the <bounds> line of `bounds` when there is one (osmium's
// form, 7 decimals), one line per element with its tags and references copied as they
// are stored (only the references of later stages renumbered), and
// "</osm>". `compression` (none, gzip or bzip2, by osmium's compressors)
// changes how the bytes reach the file, never the bytes. A part is a
// temporary file beside the output, removed when the part ends.
std::unique_ptr<OsmOutput> openXmlOutput(const std::string& path, osmium::io::file_compression compression,
                                         const std::optional<Bounds>& bounds = std::nullopt);

} // namespace vector_export
