/*
 * Accepts an empty additions path and fails for any other, ignoring the second argument.
 */
#include "vector/manual_pois.hpp"

#include "vector/fail.hpp"

namespace vector_export {

void injectManualPois(const std::string& additionsPath, const std::string&)
{
    if (!additionsPath.empty()) fail("--poi-additions is not supported yet");
}

} // namespace vector_export
