#pragma once

#include <cmath>
#include <cstdint>

// Little-endian field readers for the container and map headers.
inline uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t u24(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16); }
inline uint32_t u32(const uint8_t* p) { return u24(p) | (uint32_t(p[3]) << 24); }
inline int16_t s16(const uint8_t* p) { return static_cast<int16_t>(u16(p)); }
// 24-bit two's complement, sign-extended to 32 bits.
inline int32_t s24(const uint8_t* p)
{
    uint32_t v = u24(p);
    return static_cast<int32_t>(v & 0x800000u ? v | 0xFF000000u : v);
}

// Map units: 2^24 to the full circle. Every step is exact in double precision.
inline double unitsToDegrees(int32_t units) { return double(units) * 360.0 / 16777216.0; }
// The nearest map unit, for degrees within the map's range.
inline int32_t degreesToUnits(double degrees) { return int32_t(std::lround(degrees * 16777216.0 / 360.0)); }

// Coordinate arithmetic of the format wraps at 32 bits; doing it on unsigned
// values keeps it defined whatever the input holds.
inline int32_t wrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) + uint32_t(b)); }
inline int32_t wrapSub(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) - uint32_t(b)); }
inline int32_t wrapShl(int32_t a, int shift) { return static_cast<int32_t>(uint32_t(a) << shift); }
