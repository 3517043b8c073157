#pragma once

namespace vector_export {

struct Curation;

// Fills the standard tables of `curation` (poi_overrides.hpp) from the tables of the standard Garmin types compiled
// into the program, and says how many codes they hold.
void loadStandardTags(Curation& curation);

} // namespace vector_export
