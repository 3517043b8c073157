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
// Written digit by digit: the same text as printf("%.7f", e7 / 1e7) for every
// value below 10^15, without the cost of floating-point formatting, which is
// paid twice for every node of the output.
inline std::string formatE7(int64_t e7)
{
    char text[48];
    if (e7 <= -1000000000000000LL || e7 >= 1000000000000000LL) {
        std::snprintf(text, sizeof text, "%.7f", double(e7) / 1e7);
        return text;
    }
    char* p = text + sizeof text;
    uint64_t magnitude = e7 < 0 ? uint64_t(0) - uint64_t(e7) : uint64_t(e7);
    for (int i = 0; i < 7; ++i, magnitude /= 10) *--p = char('0' + magnitude % 10);
    *--p = '.';
    do {
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (e7 < 0) *--p = '-';
    return std::string(p, size_t(text + sizeof text - p));
}

} // namespace vector_export
