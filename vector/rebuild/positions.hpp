#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vector/common/e7.hpp"

namespace vector_export {

// Every distinct position the rebuild meets, numbered 0, 1, 2... in the
// order they come: a list of positions (8 bytes each) and, once a position
// is looked up, an open-addressing table of their numbers over it, at most
// half full (8 to 16 bytes a position).
class PositionIndex {
public:
    // Makes room for `count` positions in all, so that adding them never
    // moves the list or rebuilds the table.
    void reserve(size_t count);
    // Adds a position that is known to be new, without a look-up: those of
    // the first list of distinct positions cost no table at all.
    uint32_t append(uint64_t position);
    // The number of `position`, which is added when it is new.
    uint32_t add(uint64_t position);
    // The number of `position`, or none when it was never added.
    static constexpr uint32_t none = UINT32_MAX;
    uint32_t find(uint64_t position);

    uint64_t position(uint32_t index) const { return positions[index]; }
    size_t size() const { return positions.size(); }

private:
    size_t slotOf(uint64_t position) const { return size_t((position * 0x9E3779B97F4A7C15ull) >> shift); }
    // Puts the positions appended since the last look-up into the table.
    void catchUp();
    void insert(uint32_t index);
    // Rebuilds the table with 2^bits slots.
    void rehash(int bits);

    std::vector<uint64_t> positions;
    std::vector<uint32_t> slots;  // numbers, `none` when empty; a power of two
    int shift = 64;               // 64 - log2(slots)
    size_t indexed = 0;           // positions in the table
    size_t expected = 0;          // positions reserved for
};

} // namespace vector_export
