#pragma once

#include <cstdint>

// A cursor over one record's bitstream, least significant bit first.
class Bits {
public:
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    uint64_t pos = 0;

    Bits(const uint8_t* data, uint64_t size) : data(data), size(size) {}

    uint64_t remaining() const { return size * 8 - pos; }
    // The next n (0 to 32) bits, the first one read being the least significant.
    uint32_t get(int n);
};
