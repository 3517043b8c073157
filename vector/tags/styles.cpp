#include "vector/tags/styles.hpp"

namespace vector_export {

Styles gStyles;

} // namespace vector_export
