#include "img/point_bitmaps.hpp"

#include <cstring>
#include <vector>

#include "img/bytes.hpp"

// A point record, as compiled TYP files hold it (read from files mkgmap
// compiled from TYP text with known pixels):
//
//   byte 0    flags: 0x01 day image, 0x02 night image, 0x04 labels, 0x08 font
//   byte 1, 2 width and height in pixels, 1 to 255 (mkgmap keeps only the
//             low byte of a larger size)
//   then      the day image, the night image (same size), the labels, the
//             font byte, as the flags announce
//
// An image is a colour count N, a colour mode and the colours and pixels:
//
//   N       mode  colour table                  pixels
//   1-255   0x00  N x (blue, green, red)        rows of indexes, each row
//   1-255   0x10  N x (blue, green, red)          starting on a byte, pixels
//   1-255   0x20  N x 7 nibbles, see below        from the low bits up;
//                 (3.5 N bytes, rounded up)       index N and above: clear
//   0       0x00  none                          w x h x (blue, green, red)
//   0       0x10  (blue, green, red) of the     w x h x (blue, green, red);
//                 transparent colour            that colour is transparent
//   0       0x20  none                          w x h x 7 nibbles, not padded
//                                               at row ends (3.5 w h bytes,
//                                               rounded up)
//
// Seven nibbles, low nibble of each byte first: blue, green and red, each
// low nibble then high nibble, then the transparency t, 0 opaque to 15
// clear; alpha = (15 - t) x 17 (mkgmap stores the nearest step).
//
// Bits per index: mode 0x00 and 0x20 use 1 for one colour, 2 for two or
// three, 4 up to 15 and 8 from 16 on; mode 0x10 keeps room for the
// transparent index (2 for one or two colours, 4 for 3 to 14, 8 from 15).
//
// Count 0 is true colour. mkgmap writes a table of 256 colours with the
// same count 0 (its count byte wraps), followed by 8-bit indexes; a record
// is read that way only when its whole layout then ends exactly where the
// next record starts and does not as true colour.
//
// A point with labels and no bitmap has a width or height of 0. Its labels
// follow the size at once, or (a day-image flag set) an empty image's count,
// mode and colours; the reading that ends the record where the next begins
// decides, else the flag.
//
// The night image is a count, a mode, colours and pixels like the day one.
// Labels: a length n as one byte (n << 1 | 1) or two (n << 2 | 2), then n
// bytes. Font: one byte; 0x08 and 0x10 announce a day and a night text
// colour of three bytes each.

namespace {

constexpr uint8_t opaqueMode = 0x00;
constexpr uint8_t transparentMode = 0x10;
constexpr uint8_t alphaMode = 0x20;
constexpr int nibblesPerColour = 7;

bool knownMode(uint8_t mode) { return mode == opaqueMode || mode == transparentMode || mode == alphaMode; }

// Bits per pixel of a table of `colours` entries; mode 0x10 leaves room for
// a transparent index beyond the table.
int bitsPerPixel(int colours, bool transparentIndex)
{
    if (colours == 1) return transparentIndex ? 2 : 1;
    if (colours == 2) return 2;
    if (colours == 3) return transparentIndex ? 4 : 2;
    if (colours <= 14) return 4;
    if (colours == 15) return transparentIndex ? 8 : 4;
    return 8;
}

uint64_t nibbleBytes(uint64_t nibbles) { return (nibbles + 1) / 2; }

// How one image stores its colours and pixels. `colours` is 0 for true
// colour; `tableBytes` hold the colour table, or the transparent colour of
// a true-colour image in mode 0x10.
struct Layout {
    int colours = 0;
    uint8_t mode = 0;
    int bpp = 0;
    uint64_t tableBytes = 0;
    uint64_t pixelBytes = 0;

    // From the count byte to the end of the pixels.
    uint64_t bytes() const { return 2 + tableBytes + pixelBytes; }
};

Layout tableLayout(int colours, uint8_t mode, int width, int height)
{
    Layout layout;
    layout.colours = colours;
    layout.mode = mode;
    layout.bpp = bitsPerPixel(colours, mode == transparentMode);
    layout.tableBytes = mode == alphaMode ? nibbleBytes(uint64_t(nibblesPerColour) * colours) : 3 * uint64_t(colours);
    layout.pixelBytes = uint64_t(height) * ((uint64_t(layout.bpp) * width + 7) / 8);
    return layout;
}

Layout trueColourLayout(uint8_t mode, int width, int height)
{
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    Layout layout;
    layout.mode = mode;
    layout.tableBytes = mode == transparentMode ? 3 : 0;
    layout.pixelBytes = mode == alphaMode ? nibbleBytes(nibblesPerColour * pixels) : 3 * pixels;
    return layout;
}

// The ends (offsets from the record start) one image at `at` can have: a
// count of 0 reads both as true colour and as a table of 256.
std::vector<uint64_t> imageEnds(const PointRecord& record, uint64_t at, int width, int height)
{
    if (at + 2 > record.left || !knownMode(record.bytes[at + 1])) return {};
    const int count = record.bytes[at];
    const uint8_t mode = record.bytes[at + 1];
    if (count != 0) return {at + tableLayout(count, mode, width, height).bytes()};
    return {at + tableLayout(256, mode, width, height).bytes(), at + trueColourLayout(mode, width, height).bytes()};
}

// Where the labels can start when the day image ends at `dayEnd`: right
// there, or after the night image the flags announce, which a count of 0
// reads in two ways. Empty when the night image's mode is unknown.
std::vector<uint64_t> labelStarts(const PointRecord& record, uint64_t dayEnd)
{
    if (record.bytes[0] & 0x02) return imageEnds(record, dayEnd, record.bytes[1], record.bytes[2]);
    return {dayEnd};
}

// Whether the record, its labels starting at `start`, ends exactly at its
// extent with the labels and the font byte its flags announce.
bool endsAtExtentFrom(const PointRecord& record, uint64_t start)
{
    const uint8_t flags = record.bytes[0];
    if (record.extent == 0 || (flags & 0xF0) != 0) return false;
    uint64_t end = start;
    if (flags & 0x04) {
        if (end >= record.left) return false;
        const uint8_t first = record.bytes[end];
        if (first & 1)
            end += 1 + (first >> 1);
        else if ((first & 3) == 2 && end + 2 <= record.left)
            end += 2 + (u16(record.bytes + end) >> 2);
        else
            return false;
    }
    if (flags & 0x08) {
        if (end >= record.left) return false;
        const uint8_t font = record.bytes[end];
        end += 1 + ((font & 0x08) ? 3 : 0) + ((font & 0x10) ? 3 : 0);
    }
    return end == record.extent && end <= record.left;
}

// Whether the record, its day image ending at `dayEnd`, ends exactly at its
// extent with what its flags announce after that image.
bool endsAtExtent(const PointRecord& record, uint64_t dayEnd)
{
    for (uint64_t start : labelStarts(record, dayEnd))
        if (endsAtExtentFrom(record, start)) return true;
    return false;
}

// The layout of the record's day image, or false when `kinds` does not
// take it.
bool dayLayout(const PointRecord& record, IconKinds kinds, Layout& layout)
{
    const uint8_t* bytes = record.bytes;
    const int width = bytes[1];
    const int height = bytes[2];
    const int count = bytes[3];
    const uint8_t mode = bytes[4];
    if (kinds == IconKinds::plain) {
        if (width < 4 || width > 40 || height < 4 || height > 40) return false;
        if (count < 1 || count > 128 || (mode != opaqueMode && mode != transparentMode)) return false;
        layout = tableLayout(count, mode, width, height);
        return true;
    }
    if (width == 0 || height == 0 || !knownMode(mode)) return false;
    if (count != 0) {
        layout = tableLayout(count, mode, width, height);
        return true;
    }
    layout = trueColourLayout(mode, width, height);
    const Layout table = tableLayout(256, mode, width, height);
    if (endsAtExtent(record, 3 + table.bytes()) && !endsAtExtent(record, 3 + layout.bytes())) layout = table;
    return true;
}

// The colour of seven nibbles from nibble `first` on; a clear one is 0.
uint32_t nibbleColour(const uint8_t* bytes, uint64_t first)
{
    auto nibble = [&](uint64_t i) { return uint32_t(bytes[(first + i) / 2] >> (4 * ((first + i) % 2))) & 0xF; };
    auto channel = [&](uint64_t i) { return nibble(i) | nibble(i + 1) << 4; };
    const uint32_t alpha = (15 - nibble(6)) * 17;
    return alpha == 0 ? 0 : channel(4) << 24 | channel(2) << 16 | channel(0) << 8 | alpha;
}

void readTablePixels(const uint8_t* table, const Layout& layout, int width, int height, std::vector<uint32_t>& pixels)
{
    // Indices at or above the table size stay 0: transparent.
    std::vector<uint32_t> palette(size_t(1) << layout.bpp, 0);
    for (int c = 0; c < layout.colours && size_t(c) < palette.size(); ++c)
        palette[size_t(c)] = layout.mode == alphaMode ? nibbleColour(table, uint64_t(nibblesPerColour) * c)
                                                      : packedColour(table + 3 * c);

    const uint8_t* bitmap = table + layout.tableBytes;
    const uint64_t rowBytes = (uint64_t(layout.bpp) * width + 7) / 8;
    const uint32_t mask = (1u << layout.bpp) - 1;
    for (int y = 0; y < height; ++y) {
        const uint64_t rowStart = uint64_t(y) * rowBytes * 8;
        for (int x = 0; x < width; ++x) {
            // Pixels fill each byte from its least significant bit and
            // never straddle two bytes.
            const uint64_t bit = rowStart + uint64_t(x) * layout.bpp;
            pixels.push_back(palette[(uint32_t(bitmap[bit / 8]) >> (bit % 8)) & mask]);
        }
    }
}

void readTrueColourPixels(const uint8_t* table, const Layout& layout, uint64_t count, std::vector<uint32_t>& pixels)
{
    const uint8_t* data = table + layout.tableBytes;
    for (uint64_t i = 0; i < count; ++i) {
        if (layout.mode == alphaMode)
            pixels.push_back(nibbleColour(data, nibblesPerColour * i));
        else if (layout.mode == transparentMode && std::memcmp(data + 3 * i, table, 3) == 0)
            pixels.push_back(0);
        else
            pixels.push_back(packedColour(data + 3 * i));
    }
}

// Where the labels of a point with no bitmap (0 pixels wide or high) start:
// right after its size, or after the count, mode and colours of an empty
// image, whichever ends the record where the next begins; else after the
// empty image its day-image flag announces, or after the size without it.
bool labelOffsetWithoutBitmap(const PointRecord& record, uint64_t& offset)
{
    const uint8_t flags = record.bytes[0];
    uint64_t imageEnd = 0;
    if (record.left >= 5 && knownMode(record.bytes[4])) {
        const int count = record.bytes[3];
        const uint8_t mode = record.bytes[4];
        imageEnd = 3 + (count == 0 ? trueColourLayout(mode, 0, 0) : tableLayout(count, mode, 0, 0)).bytes();
    }
    for (uint64_t dayEnd : {uint64_t(3), imageEnd}) {
        if (dayEnd == 0 || dayEnd > record.left) continue;
        for (uint64_t start : labelStarts(record, dayEnd))
            if (endsAtExtentFrom(record, start)) {
                offset = start;
                return true;
            }
    }
    const uint64_t dayEnd = (flags & 0x01) && imageEnd != 0 && imageEnd <= record.left ? imageEnd : 3;
    const std::vector<uint64_t> starts = labelStarts(record, dayEnd);
    if (starts.empty()) return false;
    offset = starts.back();
    return offset <= record.left;
}

} // namespace

uint32_t packedColour(const uint8_t* bgr)
{
    return uint32_t(bgr[2]) << 24 | uint32_t(bgr[1]) << 16 | uint32_t(bgr[0]) << 8 | 0xFFu;
}

IconRead readIcon(const PointRecord& record, IconKinds kinds, uint64_t maxPixels, Icon& icon)
{
    icon.pixels.clear();
    if (record.left < 8) return IconRead::skipped;
    Layout layout;
    if (!dayLayout(record, kinds, layout) || 3 + layout.bytes() > record.left) return IconRead::skipped;
    const uint64_t pixels = uint64_t(record.bytes[1]) * record.bytes[2];
    if (pixels > maxPixels) return IconRead::tooLarge;

    icon.width = record.bytes[1];
    icon.height = record.bytes[2];
    icon.pixels.reserve(pixels);
    const uint8_t* table = record.bytes + 5;
    if (layout.colours != 0)
        readTablePixels(table, layout, icon.width, icon.height, icon.pixels);
    else
        readTrueColourPixels(table, layout, pixels, icon.pixels);
    for (uint32_t pixel : icon.pixels)
        if ((pixel & 0xFF) != 0) return IconRead::read;
    return IconRead::skipped;
}

bool labelOffset(const PointRecord& record, uint64_t& offset)
{
    if (record.left >= 3 && (record.bytes[1] == 0 || record.bytes[2] == 0))
        return labelOffsetWithoutBitmap(record, offset);
    if (record.left < 5 || !knownMode(record.bytes[4])) return false;
    const int width = record.bytes[1];
    const int height = record.bytes[2];
    const int count = record.bytes[3];
    const uint8_t mode = record.bytes[4];
    // Count 0 as the icons read it: true colour unless only a table of 256
    // ends the record.
    uint64_t dayEnd = 3 + trueColourLayout(mode, width, height).bytes();
    const uint64_t table = 3 + tableLayout(count == 0 ? 256 : count, mode, width, height).bytes();
    if (count != 0 || (endsAtExtent(record, table) && !endsAtExtent(record, dayEnd))) dayEnd = table;
    if (dayEnd > record.left) return false;
    const std::vector<uint64_t> starts = labelStarts(record, dayEnd);
    if (starts.empty()) return false;
    // Of a night image's two readings, the one that ends the record, else
    // true colour (the last).
    offset = starts.back();
    for (uint64_t start : starts)
        if (endsAtExtentFrom(record, start)) {
            offset = start;
            break;
        }
    return offset <= record.left;
}
