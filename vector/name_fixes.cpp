/*
 * Fails on any path but an empty one and holds no fixes, so names come back unchanged.
 */
#include "vector/name_fixes.hpp"

#include "vector/fail.hpp"

namespace vector_export {

void loadNameFixes(const std::string& path)
{
    if (!path.empty()) fail("--poi-name-fixes is not supported yet");
}

std::string resolveNameFix(const std::string&, int, double, double, const std::string& name) { return name; }

} // namespace vector_export
