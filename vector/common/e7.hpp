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

// An E7 position packed into 64 bits, longitude high and latitude low: one
// integer to compare and hash.
inline uint64_t packPosition(int32_t lon, int32_t lat) { return uint64_t(uint32_t(lon)) << 32 | uint32_t(lat); }
inline int32_t lonOf(uint64_t position) { return int32_t(uint32_t(position >> 32)); }
inline int32_t latOf(uint64_t position) { return int32_t(uint32_t(position)); }

// Appends a decimal integer, as std::to_string writes it.
inline void appendInt(std::string& out, int64_t value)
{
    char text[24];
    char* p = text + sizeof text;
    uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    do {
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--p = '-';
    out.append(p, size_t(text + sizeof text - p));
}

// Appends an E7 value as degrees with 7 decimals: the same text as
// printf("%.7f", e7 / 1e7), written digit by digit for every value below
// 10^15, without the cost of floating-point formatting, which is paid twice
// for every node of the output.
inline void appendE7(std::string& out, int64_t e7)
{
    char text[48];
    if (e7 <= -1000000000000000LL || e7 >= 1000000000000000LL) {
        std::snprintf(text, sizeof text, "%.7f", double(e7) / 1e7);
        out += text;
        return;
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
    out.append(p, size_t(text + sizeof text - p));
}

// An E7 value as degrees in fixed notation with 7 decimals.
inline std::string formatE7(int64_t e7)
{
    std::string text;
    appendE7(text, e7);
    return text;
}

} // namespace vector_export
