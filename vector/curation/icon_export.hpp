#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "img/styles.hpp"

namespace vector_export {

// The icon as an RGBA PNG file's bytes.
std::vector<uint8_t> pngBytes(const Icon& icon);

// Writes every icon of gStyles as an RGBA PNG file named after its code
// ("0x2f06.png") into `dir`, created with its parents, over any earlier file
// of that name. An empty path writes nothing. `creating`, when given, is
// told each path about to be created that was not there: the directory
// first, then the icons.
void saveIcons(const std::string& dir, const std::function<void(const std::string&)>& creating = {});

} // namespace vector_export
