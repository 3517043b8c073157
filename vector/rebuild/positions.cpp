#include "vector/rebuild/positions.hpp"

#include <algorithm>

#include "vector/common/fail.hpp"

namespace vector_export {

namespace {

constexpr int smallestTable = 16;

} // namespace

void PositionIndex::reserve(size_t count)
{
    positions.reserve(count);
    expected = count;
}

uint32_t PositionIndex::append(uint64_t position)
{
    if (positions.size() >= none) fail("Too many distinct positions to rebuild");
    positions.push_back(position);
    return uint32_t(positions.size() - 1);
}

uint32_t PositionIndex::find(uint64_t position)
{
    catchUp();
    const size_t mask = slots.size() - 1;
    for (size_t slot = slotOf(position);; slot = (slot + 1) & mask) {
        const uint32_t index = slots[slot];
        if (index == none || positions[index] == position) return index;
    }
}

uint32_t PositionIndex::add(uint64_t position)
{
    const uint32_t found = find(position);
    if (found != none) return found;
    const uint32_t index = append(position);
    catchUp();
    return index;
}

void PositionIndex::catchUp()
{
    if (indexed == positions.size() && !slots.empty()) return;
    if (slots.empty() || 2 * positions.size() > slots.size()) {
        int bits = smallestTable;
        while ((size_t(1) << bits) < 2 * std::max(positions.size(), expected)) ++bits;
        rehash(bits);
        return;
    }
    for (; indexed < positions.size(); ++indexed) insert(uint32_t(indexed));
}

void PositionIndex::insert(uint32_t index)
{
    const size_t mask = slots.size() - 1;
    size_t slot = slotOf(positions[index]);
    while (slots[slot] != none) slot = (slot + 1) & mask;
    slots[slot] = index;
}

void PositionIndex::rehash(int bits)
{
    slots.assign(size_t(1) << bits, none);
    shift = 64 - bits;
    for (indexed = 0; indexed < positions.size(); ++indexed) insert(uint32_t(indexed));
}

} // namespace vector_export
