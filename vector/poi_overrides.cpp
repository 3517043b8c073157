/*
 * Answers each POI lookup straight from poiTags and keeps no rules itself; a non-empty override
 * path calls fail.
 */
#include "vector/poi_overrides.hpp"

#include "vector/fail.hpp"
#include "vector/poi_tags.hpp"

namespace vector_export {

void loadOverrides(const std::string& path)
{
    if (!path.empty()) fail("--poi-overrides is not supported yet");
}

std::optional<Tags> configuredPoi(int type, const std::string& name) { return poiTags(type, name); }

} // namespace vector_export
