#pragma once

#include <cstddef>
#include <cstdint>

#include "vector/common/e7.hpp"
#include "vector/rebuild/spill.hpp"

namespace vector_export {

// Every distinct position the rebuild meets, numbered 0, 1, 2... in the
// order they come: 8 bytes a position, from the memory budget. The stages
// find which positions repeat (input.hpp), so no table looks them up.
class PositionList {
public:
    explicit PositionList(MemoryBudget* budget = nullptr) : positions(budget) {}

    // No number: a position not numbered yet.
    static constexpr uint32_t none = UINT32_MAX;

    // Adds a position that is known to be new, as the next number.
    uint32_t append(uint64_t position);
    // Makes room for `count` positions in all.
    void reserve(size_t count) { positions.reserve(count); }
    // `count` positions in all, those not there yet to be set, in any order
    // and from any thread, each by one.
    void resize(size_t count);
    void set(uint32_t index, uint64_t position) { positions[index] = position; }

    uint64_t position(uint32_t index) const { return positions[index]; }

    // While the output is written, a position whose node is written keeps
    // its node id in its slot instead, so that no second array of the size
    // of the list holds the ids: its position is not read again. The slot
    // is marked by a longitude no position has (the stages hold positions
    // within ±180 degrees).
    void setNodeId(uint32_t index, uint32_t id) { positions[index] = uint64_t(nodeIdMark) << 32 | id; }
    // The node id of a position, 0 while its node is not written.
    uint32_t nodeId(uint32_t index) const
    {
        const uint64_t slot = positions[index];
        return uint32_t(slot >> 32) == nodeIdMark ? uint32_t(slot) : 0;
    }
    size_t size() const { return positions.size(); }
    bool spilled() const { return positions.spilled(); }

private:
    static constexpr uint32_t nodeIdMark = 0x80000000;  // a longitude of -214.7 degrees
    SpillArray<uint64_t> positions;
};

} // namespace vector_export
