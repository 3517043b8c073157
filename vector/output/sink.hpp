#pragma once

#include <memory>
#include <string>

#include <osmium/io/compression.hpp>

namespace vector_export {

// The osmium compressor for `compression` on the file at `path`, opened
// with the open(2) `flags` (mode 0666 where they create it), or on standard
// output for "-", which it leaves open. Fails with "Cannot open " and the
// path; the descriptor is closed again when the compressor cannot be made.
std::unique_ptr<osmium::io::Compressor> openSink(const std::string& path, int flags,
                                                 osmium::io::file_compression compression);

} // namespace vector_export
