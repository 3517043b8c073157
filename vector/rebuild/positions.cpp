/*
 * Grows the position list by one or many, failing before any number could reach `none`.
 */
#include "vector/rebuild/positions.hpp"

#include "vector/common/fail.hpp"

namespace vector_export {

uint32_t PositionList::append(uint64_t position)
{
    if (positions.size() >= none) fail("Too many distinct positions to rebuild");
    positions.push_back(position);
    // Below `none`, so the cast loses nothing.
    return uint32_t(positions.size() - 1);
}

void PositionList::resize(size_t count)
{
    if (count >= none) fail("Too many distinct positions to rebuild");
    positions.resizeUnset(count);
}

} // namespace vector_export
