#pragma once

#include <string>

namespace vector_export {

// Adds the hand-made POIs of the additions file to a staging database; an
// empty additions path does nothing.
void injectManualPois(const std::string& additionsPath, const std::string& stagePath);

} // namespace vector_export
