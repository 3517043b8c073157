#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "vector/walk/walk.hpp"

namespace vector_export {

// How long one extended point record is, as far as its own bytes tell.
// `wrapped` says its attribute block gave its length in a byte that counts
// modulo 128, so the record may be longer by any multiple of 128 bytes.
struct ExtendedRecordShape {
    size_t length = 0;
    bool wrapped = false;
    // False when the attribute block has a form whose length is not known:
    // nothing after it can be found then.
    bool known = true;
};

// The shape of the record at the start of `record` (`left` bytes to the
// section's end); none when it does not fit.
std::optional<ExtendedRecordShape> extendedRecordShape(const uint8_t* record, size_t left);

// Emits the points of one subdivision's extended point section (see
// extended_points.md for the record layout).
void extendedPoints(Walk& walk, const std::vector<uint8_t>& data);

} // namespace vector_export
