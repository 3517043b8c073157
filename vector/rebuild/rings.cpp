/*
 * Computes a ring's signed area exactly in integers and gives open rings their written, closed
 * form.
 */
#include "vector/rebuild/rings.hpp"

#include <algorithm>

namespace vector_export {

__int128 doubleArea(const std::vector<E7Point>& ring)
{
    __int128 sum = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const E7Point a = ring[i], b = ring[i + 1 == ring.size() ? 0 : i + 1];
        // Widened before multiplying, as a product of two E7 coordinates can overflow 32 bits.
        sum += __int128(a.lon) * b.lat - __int128(b.lon) * a.lat;
    }
    return sum;
}

Ring writtenRing(std::vector<E7Point> openRing)
{
    // Rotating keeps the ring's direction; least is by lon, then lat.
    std::rotate(openRing.begin(), std::min_element(openRing.begin(), openRing.end()), openRing.end());
    openRing.push_back(openRing.front());
    return openRing;
}

}  // namespace vector_export
