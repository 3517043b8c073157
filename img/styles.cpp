#include "img/styles.hpp"

#include <cstring>

#include "img/bytes.hpp"
#include "img/file.hpp"

namespace {

constexpr uint64_t minTypSize = 91;
constexpr uint64_t maxTypSize = 0x800000;
constexpr uint32_t maxPointIndexLength = 999999;
constexpr uint32_t maxLineIndexLength = 0x800000;

// Where one section's index and data lie, as the TYP header gives them.
struct Section {
    uint32_t dataOffset = 0;
    uint32_t indexOffset = 0;
    uint16_t entrySize = 0;
    uint32_t indexLength = 0;
};

Section sectionAt(const std::vector<uint8_t>& typ, size_t data, size_t index)
{
    Section section;
    section.dataOffset = u32(&typ[data]);
    section.indexOffset = u32(&typ[index]);
    section.entrySize = u16(&typ[index + 4]);
    section.indexLength = u32(&typ[index + 6]);
    return section;
}

// Whether the index lies inside the subfile with whole-sized entries of 3 to
// 8 bytes, and the data region starts inside it.
bool usable(const Section& section, uint64_t size, uint32_t maxLength)
{
    return section.entrySize >= 3 && section.entrySize <= 8 && section.indexLength <= maxLength &&
           section.indexOffset <= size && size - section.indexOffset >= section.indexLength &&
           section.dataOffset < size && section.indexLength >= section.entrySize;
}

// The record offset of an index entry: the bytes after the code word, of
// which at most four count.
uint32_t recordOffset(const uint8_t* entry, uint16_t entrySize)
{
    uint32_t offset = 0;
    size_t bytes = entrySize - 2u < 4u ? entrySize - 2u : 4u;
    for (size_t i = 0; i < bytes; ++i) offset |= uint32_t(entry[2 + i]) << (8 * i);
    return offset;
}

// Bits per pixel of a point bitmap with `colours` table entries; mode 0x10
// leaves room for a transparent index beyond the table.
int bitsPerPixel(int colours, bool transparentMode)
{
    if (colours == 1) return transparentMode ? 2 : 1;
    if (colours == 2) return 2;
    if (colours == 3) return transparentMode ? 4 : 2;
    if (colours <= 14) return 4;
    if (colours == 15) return transparentMode ? 8 : 4;
    return 8;
}

uint32_t packedColour(const uint8_t* bgr)
{
    return uint32_t(bgr[2]) << 24 | uint32_t(bgr[1]) << 16 | uint32_t(bgr[0]) << 8 | 0xFFu;
}

// Colours a line record of colour type 0 to 7 carries.
constexpr int lineColours[8] = {2, 4, 1, 3, 1, 3, 1, 2};

// Calls `visit(code word, record, bytes left from the record to the end of
// the subfile)` for every index entry whose record starts inside the data.
template <typename Visit>
void forEachEntry(const std::vector<uint8_t>& typ, const Section& section, uint32_t maxIndexLength, Visit visit)
{
    const uint64_t size = typ.size();
    if (!usable(section, size, maxIndexLength)) return;
    const uint64_t available = size - section.dataOffset;
    const uint32_t entries = section.indexLength / section.entrySize;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* entry = &typ[section.indexOffset + uint64_t(i) * section.entrySize];
        const uint32_t offset = recordOffset(entry, section.entrySize);
        if (offset >= available) continue;
        visit(u16(entry), &typ[section.dataOffset + uint64_t(offset)], available - offset);
    }
}

// The icon of a point record, or false when the record is unusable or
// the bitmap has no visible pixel.
bool readIcon(const uint8_t* record, uint64_t left, Icon& icon)
{
    if (left < 8) return false;
    const int width = record[1];
    const int height = record[2];
    const int colours = record[3];
    const uint8_t mode = record[4];
    if (width < 4 || width > 40 || height < 4 || height > 40) return false;
    if (colours < 1 || colours > 128 || (mode != 0x00 && mode != 0x10)) return false;
    const int bpp = bitsPerPixel(colours, mode == 0x10);
    const uint64_t rowBytes = (uint64_t(bpp) * width + 7) / 8;
    const uint64_t tableBytes = 3 * uint64_t(colours);
    if (5 + tableBytes + height * rowBytes > left) return false;

    // Indices at or above the table size stay 0: transparent.
    std::vector<uint32_t> palette(size_t(1) << bpp, 0);
    for (int c = 0; c < colours && size_t(c) < palette.size(); ++c)
        palette[size_t(c)] = packedColour(record + 5 + 3 * c);

    const uint8_t* bitmap = record + 5 + tableBytes;
    const uint32_t mask = (1u << bpp) - 1;
    icon.width = width;
    icon.height = height;
    icon.pixels.clear();
    icon.pixels.reserve(size_t(width) * size_t(height));
    bool visible = false;
    for (int y = 0; y < height; ++y) {
        const uint64_t rowStart = uint64_t(y) * rowBytes * 8;
        for (int x = 0; x < width; ++x) {
            // Pixels fill each byte from its least significant bit and
            // never straddle two bytes.
            const uint64_t bit = rowStart + uint64_t(x) * bpp;
            const uint32_t index = (uint32_t(bitmap[bit / 8]) >> (bit % 8)) & mask;
            const uint32_t pixel = palette[index];
            visible = visible || (pixel & 0xFF) != 0;
            icon.pixels.push_back(pixel);
        }
    }
    return visible;
}

// Whether a line record holds all it announces.
bool lineRecordFits(const uint8_t* record, uint64_t left)
{
    if (left < 8) return false;
    const int colourType = record[0] & 0x07;
    const int patternRows = record[0] >> 3;
    return patternRows == 0 ? colourType != 2 && colourType != 4
                            : 2 + 3 * uint64_t(lineColours[colourType]) + 4 * uint64_t(patternRows) <= left;
}

} // namespace

void Styles::load(const Part& part)
{
    if (part.size < minTypSize || part.size > maxTypSize) return;
    const std::vector<uint8_t> typ = part.get(0, part.size);
    if (std::memcmp(&typ[2], "GARMIN TYP", 10) != 0) return;

    forEachEntry(typ, sectionAt(typ, 0x17, 0x33), maxPointIndexLength,
                 [&](uint16_t word, const uint8_t* record, uint64_t left) {
                     // All eleven bits above the subtype form the type, so the
                     // extended flag (bit 13) lands on bit 16 of the code.
                     const int code = (word >> 5) * 256 + (word & 0x1F);
                     Icon icon;
                     if (!readIcon(record, left, icon)) return;
                     icons[code] = std::move(icon);
                     ++iconsLoaded;
                 });
    forEachEntry(typ, sectionAt(typ, 0x1F, 0x3D), maxLineIndexLength,
                 [&](uint16_t word, const uint8_t* record, uint64_t left) {
                     // Classic line codes are the bare type: their subtype bits are dropped.
                     const int type = (word >> 5) & 0x7F;
                     const int code = (word & 0x2000) ? 0x10000 + type * 256 + (word & 0x1F) : type;
                     if (lineRecordFits(record, left)) lines[code] = Style{packedColour(record + 2)};
                 });
}
