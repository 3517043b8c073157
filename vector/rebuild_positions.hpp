#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vector_export {

// An E7 position packed into 64 bits: longitude high, latitude low.
inline uint64_t packPosition(int32_t lon, int32_t lat) { return uint64_t(uint32_t(lon)) << 32 | uint32_t(lat); }
inline int32_t lonOf(uint64_t position) { return int32_t(uint32_t(position >> 32)); }
inline int32_t latOf(uint64_t position) { return int32_t(uint32_t(position)); }

// Every distinct position the rebuild meets, numbered 0, 1, 2... in the
// order they are first added. An open-addressing table of 4-byte indexes,
// at most half full, over the list of positions: 8 bytes a position for the
// list and 8 to 16 for the table.
class PositionIndex {
public:
    PositionIndex();

    // The number of `position`, which is added when it is new.
    uint32_t add(uint64_t position);
    // The number of `position`, or none when it was never added.
    static constexpr uint32_t none = UINT32_MAX;
    uint32_t find(uint64_t position) const;

    uint64_t position(uint32_t index) const { return positions[index]; }
    size_t size() const { return positions.size(); }

private:
    size_t slotOf(uint64_t position) const;
    void grow();

    std::vector<uint64_t> positions;
    std::vector<uint32_t> slots;  // indexes, `none` when empty; a power of two
    int shift = 0;                // 64 - log2(slots)
};

} // namespace vector_export
