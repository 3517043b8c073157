#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "img/styles.hpp"

namespace vector_export {

// The icon as an RGBA PNG file's bytes.
std::vector<uint8_t> pngBytes(const Icon& icon);

// Writes every icon of gStyles as an RGBA PNG file named after its code
// ("0x2f06.png") into `dir`, created with its parents, over any earlier file
// of that name. An empty path writes nothing.
void saveIcons(const std::string& dir);

} // namespace vector_export
