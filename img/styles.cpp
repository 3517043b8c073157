#include "img/styles.hpp"

#include <algorithm>
#include <cstring>
#include <iostream>

#include "img/bytes.hpp"
#include "img/file.hpp"
#include "img/point_bitmaps.hpp"

namespace {

constexpr uint64_t minTypSize = 91;
constexpr uint64_t maxTypSize = 0x800000;
constexpr uint32_t maxPointIndexLength = 999999;
constexpr uint32_t maxLineIndexLength = 0x800000;
// Pixels the icons of every kind may take in all (64 MiB of colours). Index
// entries of any number may share one record of up to 255x255 pixels, so a
// damaged TYP could otherwise ask for gigabytes; real ones hold a few
// million pixels at most.
constexpr uint64_t maxAllKindsPixels = uint64_t(1) << 24;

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

// Colours a line record of colour type 0 to 7 carries.
constexpr int lineColours[8] = {2, 4, 1, 3, 1, 3, 1, 2};

// Calls `visit(code word, record offset, record, bytes left from the record
// to the end of the subfile)` for every index entry whose record starts
// inside the data.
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
        visit(u16(entry), offset, &typ[section.dataOffset + uint64_t(offset)], available - offset);
    }
}

// Where the point records end: each at the next record offset of the index,
// the last at the end of the point data.
struct RecordEnds {
    std::vector<uint32_t> offsets;  // sorted, each once
    uint64_t dataLength = 0;        // 0 when the header's length reaches past the subfile

    // The bytes from `offset` to the next record or the end of the data; 0
    // when unknown.
    uint64_t extent(uint32_t offset) const
    {
        auto next = std::upper_bound(offsets.begin(), offsets.end(), offset);
        if (next != offsets.end()) return *next - offset;
        return dataLength > offset ? dataLength - offset : 0;
    }
};

RecordEnds pointRecordEnds(const std::vector<uint8_t>& typ, const Section& section)
{
    RecordEnds ends;
    forEachEntry(typ, section, maxPointIndexLength,
                 [&](uint16_t, uint32_t offset, const uint8_t*, uint64_t) { ends.offsets.push_back(offset); });
    std::sort(ends.offsets.begin(), ends.offsets.end());
    ends.offsets.erase(std::unique(ends.offsets.begin(), ends.offsets.end()), ends.offsets.end());
    const uint64_t length = u32(&typ[0x1B]);
    if (section.dataOffset + length <= typ.size()) ends.dataLength = length;
    return ends;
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

void Styles::load(const Part& part, IconKinds kinds)
{
    if (part.size < minTypSize || part.size > maxTypSize) return;
    const std::vector<uint8_t> typ = part.get(0, part.size);
    if (std::memcmp(&typ[2], "GARMIN TYP", 10) != 0) return;

    const Section points = sectionAt(typ, 0x17, 0x33);
    const RecordEnds ends = pointRecordEnds(typ, points);
    // The plain kinds, at most 1600 pixels an icon, keep the loads they have
    // always had: no limit.
    uint64_t pixelsLeft = kinds == IconKinds::all ? maxAllKindsPixels : UINT64_MAX;
    uint32_t tooLarge = 0;
    forEachEntry(typ, points, maxPointIndexLength,
                 [&](uint16_t word, uint32_t offset, const uint8_t* record, uint64_t left) {
                     // All eleven bits above the subtype form the type, so the
                     // extended flag (bit 13) lands on bit 16 of the code.
                     const int code = (word >> 5) * 256 + (word & 0x1F);
                     Icon icon;
                     const PointRecord point{record, left, ends.extent(offset)};
                     const IconRead read = readIcon(point, kinds, pixelsLeft, icon);
                     pixelsLeft -= icon.pixels.size();
                     if (read == IconRead::tooLarge) ++tooLarge;
                     if (read != IconRead::read) return;
                     icons[code] = std::move(icon);
                     ++iconsLoaded;
                 });
    if (tooLarge > 0)
        std::cerr << "Warning: skip " << tooLarge << " TYP icons beyond " << maxAllKindsPixels << " pixels\n";
    forEachEntry(typ, sectionAt(typ, 0x1F, 0x3D), maxLineIndexLength,
                 [&](uint16_t word, uint32_t, const uint8_t* record, uint64_t left) {
                     // Classic line codes are the bare type: their subtype bits are dropped.
                     const int type = (word >> 5) & 0x7F;
                     const int code = (word & 0x2000) ? 0x10000 + type * 256 + (word & 0x1F) : type;
                     if (lineRecordFits(record, left)) lines[code] = Style{packedColour(record + 2)};
                 });
}
