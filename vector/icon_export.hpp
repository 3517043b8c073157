#pragma once

#include <string>

namespace vector_export {

// Writes every icon of gStyles as a PNG file into `dir`; an empty path
// writes nothing.
void saveIcons(const std::string& dir);

} // namespace vector_export
