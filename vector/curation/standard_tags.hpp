#pragma once

namespace vector_export {

// Fills the standard tables (standardPois, standardLines, standardAreas in
// poi_overrides.hpp) from the tables of the standard Garmin types compiled
// into the program, and says how many codes they hold.
void loadStandardTags();

} // namespace vector_export
