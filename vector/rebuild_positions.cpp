/*
 * Numbers positions with a linear-probing hash table that stores indexes into the position list.
 * Search and insertion walk from the home slot to the first empty one, which relies on entries
 * never being removed.
 */
#include "vector/rebuild_positions.hpp"

#include "vector/fail.hpp"

namespace vector_export {

namespace {

constexpr int initialBits = 16;

} // namespace

PositionIndex::PositionIndex() : slots(size_t(1) << initialBits, none), shift(64 - initialBits) {}

size_t PositionIndex::slotOf(uint64_t position) const
{
    // Fibonacci hashing spreads the neighbouring positions of a way over
    // the table; the high bits of the product are the well mixed ones.
    return size_t((position * 0x9E3779B97F4A7C15ull) >> shift);
}

uint32_t PositionIndex::find(uint64_t position) const
{
    // The power-of-two size lets the mask wrap the probe to slot 0; a half-empty table guarantees
    // that the loop ends.
    const size_t mask = slots.size() - 1;
    for (size_t slot = slotOf(position);; slot = (slot + 1) & mask) {
        const uint32_t index = slots[slot];
        if (index == none || positions[index] == position) return index;
    }
}

uint32_t PositionIndex::add(uint64_t position)
{
    const size_t mask = slots.size() - 1;
    size_t slot = slotOf(position);
    for (;; slot = (slot + 1) & mask) {
        const uint32_t index = slots[slot];
        if (index == none) break;
        if (positions[index] == position) return index;
    }
    // `none` marks empty slots, so it can't be given out as a number.
    if (positions.size() >= none) fail("Too many distinct positions to rebuild");
    const uint32_t index = uint32_t(positions.size());
    positions.push_back(position);
    slots[slot] = index;
    // With 65536 slots, the 32769th position triggers growth. Slots move, but numbers stay valid.
    if (positions.size() * 2 > slots.size()) grow();
    return index;
}

void PositionIndex::grow()
{
    slots.assign(slots.size() * 2, none);
    // Must precede slotOf, which needs one more hash bit for the doubled table.
    --shift;
    const size_t mask = slots.size() - 1;
    for (uint32_t index = 0; index < positions.size(); ++index) {
        size_t slot = slotOf(positions[index]);
        while (slots[slot] != none) slot = (slot + 1) & mask;
        slots[slot] = index;
    }
}

} // namespace vector_export
