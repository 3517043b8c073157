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

enum class IconRead {
    read,
    // Unusable, or no pixel is visible.
    skipped,
    // More pixels than allowed; nothing was decoded.
    tooLarge,
};

// Decodes the record's day bitmap into `icon` when it is of the given kinds
// and has at most `maxPixels` pixels. Whatever the outcome, `icon.pixels`
// holds the pixels that were decoded.
IconRead readIcon(const PointRecord& record, IconKinds kinds, uint64_t maxPixels, Icon& icon);

// Where the record's label block starts, from its first byte: after the
// day image and the night image its flags announce, an image of count 0 read
// as the icons read it. False when an image's colour mode is unknown or the
// images reach past the subfile.
bool labelOffset(const PointRecord& record, uint64_t& offset);

// A colour stored as blue, green, red bytes, packed opaque.
uint32_t packedColour(const uint8_t* bgr);
