#pragma once

#include "img/styles.hpp"

namespace vector_export {

// The styles of the container's TYP subfile. Filled on the main thread before
// any worker starts and only read afterwards, so readers take no lock.
extern Styles gStyles;

} // namespace vector_export
