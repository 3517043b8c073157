/*
 * Gathers bit fields across byte boundaries; the length check comes first, so a failed read leaves
 * pos unmoved.
 */
#include "img/bits.hpp"

#include "img/fail.hpp"

uint32_t Bits::get(int n)
{
    if (remaining() < uint64_t(n)) fail("short Garmin geometry bitstream");
    uint32_t value = 0;
    for (int i = 0; i < n; ++i, ++pos)
        if (data[pos / 8] >> (pos % 8) & 1) value |= uint32_t(1) << i;
    return value;
}
