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
    size_t size() const { return positions.size(); }
    bool spilled() const { return positions.spilled(); }

private:
    SpillArray<uint64_t> positions;
};

} // namespace vector_export
