#pragma once

#include <cstdint>

#include "img/styles.hpp"

// A point record of the TYP subfile: its first byte, the bytes from there to
// the end of the subfile, and its extent: the bytes up to the next record or
// to the end of the point data, 0 when the header does not tell.
struct PointRecord {
    const uint8_t* bytes = nullptr;
    uint64_t left = 0;
    uint64_t extent = 0;
};

// Decodes the record's day bitmap into `icon` when it is of the given kinds.
// False when the record is unusable or the bitmap has no visible pixel.
bool readIcon(const PointRecord& record, IconKinds kinds, Icon& icon);

// A colour stored as blue, green, red bytes, packed opaque.
uint32_t packedColour(const uint8_t* bgr);
