#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vector_export {

// Degrees as E7 integers, halves rounded away from zero. roundE7 takes any
// finite value a map can hold; toE7 is for values within ±180 degrees.
inline int64_t roundE7(double degrees) { return std::llround(degrees * 1e7); }
inline int32_t toE7(double degrees) { return static_cast<int32_t>(roundE7(degrees)); }

// An E7 value as degrees in fixed notation with 7 decimals.
inline std::string formatE7(int64_t e7)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.7f", double(e7) / 1e7);
    return text;
}

} // namespace vector_export
