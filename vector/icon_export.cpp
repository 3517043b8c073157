/*
 * Accepts an empty icon directory and fails for any other.
 */
#include "vector/icon_export.hpp"

#include "vector/fail.hpp"

namespace vector_export {

void saveIcons(const std::string& dir)
{
    if (!dir.empty()) fail("--icons-dir is not supported yet");
}

} // namespace vector_export
