#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vector_export {

// Degrees as E7 integers, halves rounded away from zero. Callers make sure the
// value lies within ±180 degrees.
inline int32_t toE7(double degrees) { return static_cast<int32_t>(std::llround(degrees * 1e7)); }

// An E7 value as degrees in fixed notation with 7 decimals.
inline std::string formatE7(int64_t e7)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.7f", double(e7) / 1e7);
    return text;
}

} // namespace vector_export
