#include "img/styles.hpp"

#include <algorithm>
#include <cstring>
#include <iostream>

#include "img/bytes.hpp"
#include "img/file.hpp"
#include "img/point_bitmaps.hpp"
#include "img/typ_types.hpp"

namespace {

constexpr uint64_t minTypSize = 91;
constexpr uint64_t maxTypSize = 0x800000;
constexpr uint32_t maxPointIndexLength = 999999;
constexpr uint32_t maxLineIndexLength = 0x800000;
constexpr uint32_t maxPolygonIndexLength = 0x800000;
// Pixels the icons of every kind may take in all (64 MiB of colours). Index
// entries of any number may share one record of up to 255x255 pixels, so a
// damaged TYP could otherwise ask for gigabytes; real ones hold a few
// million pixels at most.
constexpr uint64_t maxAllKindsPixels = uint64_t(1) << 24;
// Label bytes a load decodes at most. Index entries of any number may share
// one record, or start one byte apart in the same long label block, so a
// damaged TYP could otherwise have gigabytes decoded; real ones hold a few
// hundred kilobytes of labels at most.
constexpr uint64_t maxLabelBytes = uint64_t(1) << 22;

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

// Where the records of a section end: each at the next record offset of the
// index, the last at the end of the section's data.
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

// `lengthField`: where the header holds the length of the section's data.
RecordEnds recordEnds(const std::vector<uint8_t>& typ, const Section& section, uint32_t maxIndexLength,
                      size_t lengthField)
{
    RecordEnds ends;
    forEachEntry(typ, section, maxIndexLength,
                 [&](uint16_t, uint32_t offset, const uint8_t*, uint64_t) { ends.offsets.push_back(offset); });
    std::sort(ends.offsets.begin(), ends.offsets.end());
    ends.offsets.erase(std::unique(ends.offsets.begin(), ends.offsets.end()), ends.offsets.end());
    const uint64_t length = u32(&typ[lengthField]);
    if (section.dataOffset + length <= typ.size()) ends.dataLength = length;
    return ends;
}

// The code of a point: all eleven bits above the subtype form the type, so
// the extended flag (bit 13) lands on bit 16 of the code.
int pointCode(uint16_t word) { return (word >> 5) * 256 + (word & 0x1F); }

// The code of a line or polygon: classic ones are the bare type, their
// subtype bits dropped; extended ones keep the subtype and seven type bits.
int lineCode(uint16_t word)
{
    const int type = (word >> 5) & 0x7F;
    return (word & 0x2000) ? 0x10000 + type * 256 + (word & 0x1F) : type;
}

// The bytes of a line or polygon record up to its extent, or up to the end
// of the subfile when the extent is unknown.
TypRecord typRecord(const RecordEnds& ends, uint32_t offset, const uint8_t* record, uint64_t left)
{
    const uint64_t extent = ends.extent(offset);
    return TypRecord{record, extent != 0 && extent < left ? extent : left};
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
    const RecordEnds ends = recordEnds(typ, points, maxPointIndexLength, 0x1B);
    // The plain kinds, at most 1600 pixels an icon, keep the loads they have
    // always had: no limit.
    uint64_t pixelsLeft = kinds == IconKinds::all ? maxAllKindsPixels : UINT64_MAX;
    uint32_t tooLarge = 0;
    forEachEntry(typ, points, maxPointIndexLength,
                 [&](uint16_t word, uint32_t offset, const uint8_t* record, uint64_t left) {
                     Icon icon;
                     const PointRecord point{record, left, ends.extent(offset)};
                     const IconRead read = readIcon(point, kinds, pixelsLeft, icon);
                     pixelsLeft -= icon.pixels.size();
                     if (read == IconRead::tooLarge) ++tooLarge;
                     if (read != IconRead::read) return;
                     icons[pointCode(word)] = std::move(icon);
                     ++iconsLoaded;
                 });
    if (tooLarge > 0)
        std::cerr << "Warning: skip " << tooLarge << " TYP icons beyond " << maxAllKindsPixels << " pixels\n";
    const Section lineSection = sectionAt(typ, 0x1F, 0x3D);
    forEachEntry(typ, lineSection, maxLineIndexLength,
                 [&](uint16_t word, uint32_t, const uint8_t* record, uint64_t left) {
                     if (lineRecordFits(record, left)) lines[lineCode(word)] = Style{packedColour(record + 2)};
                 });

    // What the records say of their types, read apart from the icons and
    // line styles above, which load as they always have.
    TypTextDecoder decoder(u16(&typ[0x15]));
    LabelBudget budget{maxLabelBytes};
    TypeReader reader{decoder, budget};
    forEachEntry(typ, points, maxPointIndexLength,
                 [&](uint16_t word, uint32_t offset, const uint8_t* record, uint64_t left) {
                     TypeDescription description;
                     if (readPointType(PointRecord{record, left, ends.extent(offset)}, reader, description))
                         pointTypes[pointCode(word)] = std::move(description);
                 });
    // Line and polygon records share their index layout and codes; each
    // ends where the next begins, or where its section's data ends (the
    // length at `dataLength`).
    auto readTypes = [&](const Section& section, uint32_t maxIndexLength, size_t dataLength, auto readType,
                         std::unordered_map<int, TypeDescription>& types) {
        const RecordEnds ends = recordEnds(typ, section, maxIndexLength, dataLength);
        forEachEntry(typ, section, maxIndexLength,
                     [&](uint16_t word, uint32_t offset, const uint8_t* record, uint64_t left) {
                         TypeDescription description;
                         if (readType(typRecord(ends, offset, record, left), reader, description))
                             types[lineCode(word)] = std::move(description);
                     });
    };
    readTypes(lineSection, maxLineIndexLength, 0x23, readLineType, lineTypes);
    readTypes(sectionAt(typ, 0x27, 0x47), maxPolygonIndexLength, 0x2B, readPolygonType, polygonTypes);
    if (budget.typesSkipped > 0)
        std::cerr << "Warning: skip the labels of " << budget.typesSkipped << " TYP types beyond " << maxLabelBytes
                  << " bytes of labels\n";
}
