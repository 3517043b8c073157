#pragma once

#include <string>

namespace vector_export {

// A CSV field in double quotes, inner quotes doubled, line breaks as spaces.
std::string csvQuote(const std::string& field);

} // namespace vector_export
