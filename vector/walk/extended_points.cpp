#include "vector/walk/extended_points.hpp"

#include <string>

#include "img/bytes.hpp"
#include "vector/walk/map_walker.hpp"

namespace vector_export {

namespace {

// How far outside its subdivision a point may lie before it counts as
// misread: the compiler rounds the subdivision's edges.
constexpr double extendedSlack = 5e-5;
constexpr size_t headerLength = 6;
constexpr size_t labelLength = 3;
constexpr uint8_t labelFlag = 0x20;
constexpr uint8_t attributesFlag = 0x80;
// An attribute block whose length byte counts modulo 128 may be longer by
// this much, up to this much: a light of 255 sectors takes under 800 bytes.
constexpr size_t wrapStep = 128;
constexpr size_t maxWrappedGrowth = 2048;

bool insideSubdivision(const Subdivision& sub, const Position& p)
{
    return p.lon >= sub.west - extendedSlack && p.lon <= sub.east + extendedSlack &&
           p.lat >= sub.south - extendedSlack && p.lat <= sub.north + extendedSlack;
}

// The attribute block's length told by its first byte: 0xxxxxxx is that one
// byte, 100xxxxx and 101xxxxx two and three bytes; 111xxxxx is followed by
// a byte holding (length of the rest << 1) | 1, modulo 256.
std::optional<ExtendedRecordShape> attributeBlock(const uint8_t* block, size_t left)
{
    if (left < 1) return std::nullopt;
    if (block[0] < 0x80) return ExtendedRecordShape{1, false, true};
    switch (block[0] >> 5) {
    case 4: return ExtendedRecordShape{2, false, true};
    case 5: return ExtendedRecordShape{3, false, true};
    case 7:
        if (left < 2) return std::nullopt;
        if (block[1] & 1) return ExtendedRecordShape{2 + size_t(block[1] >> 1), true, true};
        break;
    }
    return ExtendedRecordShape{0, false, false};
}

// The length of the record at `at` after which `chained` goes on: its own
// length first, then longer ones when that may have wrapped.
std::optional<size_t> chainedLength(const std::vector<bool>& chained, size_t at, const ExtendedRecordShape& shape)
{
    const size_t longest = shape.length + (shape.wrapped ? maxWrappedGrowth : 0);
    for (size_t length = shape.length; length <= longest && at + length < chained.size(); length += wrapStep)
        if (chained[at + length]) return length;
    return std::nullopt;
}

// Whether a run of whole records, each inside the subdivision, leads from
// each offset to the section's end (or to a tail too short for a record,
// which the reader passes over). Found from the end backwards, this tells
// how long a wrapped attribute block really is.
std::vector<bool> chainedStarts(const Subdivision& sub, const std::vector<uint8_t>& data)
{
    std::vector<bool> chained(data.size() + 1, false);
    for (size_t at = data.size() + 1; at-- > 0;) {
        if (data.size() - at < headerLength) {
            chained[at] = true;
            continue;
        }
        const uint8_t* record = data.data() + at;
        std::optional<ExtendedRecordShape> shape = extendedRecordShape(record, data.size() - at);
        if (!shape || !shape->known || !insideSubdivision(sub, pointAt(sub, record + 2))) continue;
        chained[at] = chainedLength(chained, at, *shape).has_value();
    }
    return chained;
}

void emitRecord(Walk& walk, const uint8_t* record)
{
    const Subdivision& sub = *walk.subdivision;
    const Position p = pointAt(sub, record + 2);
    if (!insideSubdivision(sub, p)) {
        ++walk.stats.extendedOutsideBounds;
        return;
    }
    if (outsideBox(walk.options, p.lon, p.lat)) return;
    const int type = 0x10000 + record[0] * 256 + (record[1] & 0x1F);
    const bool hasLabel = record[1] & labelFlag;
    const uint32_t field = hasLabel ? u24(record + headerLength) : 0;
    const std::string name = hasLabel ? pointName(walk.map, field) : std::string();
    emitPoi(walk, type, p.lon, p.lat, name, true, pointProperties(field));
}

} // namespace

std::optional<ExtendedRecordShape> extendedRecordShape(const uint8_t* record, size_t left)
{
    if (left < headerLength) return std::nullopt;
    size_t length = headerLength + (record[1] & labelFlag ? labelLength : 0);
    if (left < length) return std::nullopt;
    ExtendedRecordShape shape{length, false, true};
    if (record[1] & attributesFlag) {
        std::optional<ExtendedRecordShape> block = attributeBlock(record + length, left - length);
        if (!block) return std::nullopt;
        shape.length += block->length;
        shape.wrapped = block->wrapped;
        shape.known = block->known;
    }
    if (left < shape.length) return std::nullopt;
    return shape;
}

void extendedPoints(Walk& walk, const std::vector<uint8_t>& data)
{
    const std::vector<bool> chained = chainedStarts(*walk.subdivision, data);
    size_t at = 0;
    while (data.size() - at >= headerLength) {
        const uint8_t* record = data.data() + at;
        std::optional<ExtendedRecordShape> shape = extendedRecordShape(record, data.size() - at);
        if (!shape) return;
        emitRecord(walk, record);
        std::optional<size_t> length = shape->known ? chainedLength(chained, at, *shape) : std::nullopt;
        if (!length) {
            // Where the next record starts is not known: reading on from a
            // guess would shift every point after it.
            if (!shape->known || shape->wrapped) {
                ++walk.stats.parseStops;
                return;
            }
            length = shape->length;
        }
        at += *length;
    }
}

} // namespace vector_export
