#include "img/road_records.hpp"

#include <algorithm>
#include <vector>

#include "img/bytes.hpp"

namespace {

// A record starts with its labels, three bytes each, the last one marked by
// bit 23; the flags byte follows. Roads carry a few names at most, so a
// record whose flags lie further in is taken for damage.
constexpr uint64_t maxLabels = 4;
constexpr uint32_t lastLabel = 0x800000;
constexpr uint32_t labelOffset = 0x3FFFFF;
constexpr uint8_t oneWayFlag = 0x02;
constexpr uint8_t houseNumbersFlag = 0x10;
constexpr uint8_t routingFlag = 0x40;

// After the flags: the road's length (3 bytes), a count byte per level (the
// last one marked by bit 7) and, level by level, a 3-byte reference to each
// of its polylines; then, in a routable record, the size s of the NOD2
// offset, which takes s + 1 bytes. A record of a road stored in many
// polylines is long, but never this long.
constexpr uint64_t lengthField = 3;
constexpr uint8_t lastLevel = 0x80;
constexpr uint64_t referenceSize = 3;
constexpr uint64_t maxRecord = 4096;
constexpr uint8_t maxOffsetSize = 3;

// The bytes of NET1 from the record at `pointer` on, at most `most` of
// them, as far as NET1 and the subfile hold them; empty when there are none.
std::vector<uint8_t> recordBytes(const Map& map, uint32_t pointer, uint64_t most)
{
    const View* net = map.section("NET");
    if (!net || map.netLength == 0 || map.netShift < 0 || map.netShift > 31) return {};
    const uint64_t at = uint64_t(pointer) << map.netShift;
    if (at >= map.netLength) return {};
    const uint64_t start = net->base + uint64_t(map.netOffset) + at;
    if (start >= net->part->size) return {};
    const uint64_t length = std::min({uint64_t(map.netLength) - at, net->part->size - start, most});
    return net->get(uint64_t(map.netOffset) + at, length);
}

// Where the flags byte of a record lies, when its labels end in `bytes`.
std::optional<size_t> flagsAt(const std::vector<uint8_t>& bytes)
{
    for (size_t label = 0; label + 3 < bytes.size() && label < 3 * maxLabels; label += 3)
        if (u24(&bytes[label]) & lastLabel) return label + 3;
    return std::nullopt;
}

} // namespace

std::optional<RoadRecord> roadRecord(const Map& map, uint32_t pointer)
{
    const std::vector<uint8_t> bytes = recordBytes(map, pointer, maxLabels * 3 + 1);
    const std::optional<size_t> flags = flagsAt(bytes);
    if (!flags) return std::nullopt;
    return RoadRecord{(bytes[*flags] & oneWayFlag) != 0, (bytes[*flags] & routingFlag) != 0};
}

std::vector<uint32_t> roadLabels(const Map& map, uint32_t pointer)
{
    const View* net = map.section("NET");
    if (!net || map.netLength == 0 || map.netShift < 0 || map.netShift > 31) return {};
    const uint64_t at = uint64_t(pointer) << map.netShift;
    if (at >= map.netLength) return {};
    // Unlike the routing fields, names are read as they always were: a NET1
    // area that reaches past its subfile fails the read.
    const std::vector<uint8_t> bytes =
        net->get(uint64_t(map.netOffset) + at, std::min(uint64_t(map.netLength) - at, maxLabels * 3 + 1));
    const std::optional<size_t> flags = flagsAt(bytes);
    std::vector<uint32_t> labels;
    if (!flags) return labels;
    for (size_t at = 0; at < *flags; at += 3)
        if (uint32_t offset = u24(&bytes[at]) & labelOffset) labels.push_back(offset);
    return labels;
}

std::optional<uint32_t> roadNod2(const Map& map, uint32_t pointer)
{
    const std::vector<uint8_t> bytes = recordBytes(map, pointer, maxRecord);
    const std::optional<size_t> flagsField = flagsAt(bytes);
    if (!flagsField) return std::nullopt;
    const uint8_t flags = bytes[*flagsField];
    if (!(flags & routingFlag) || (flags & houseNumbersFlag)) return std::nullopt;
    uint64_t at = *flagsField + 1 + lengthField;
    uint64_t references = 0;
    for (bool last = false; !last; ++at) {
        if (at >= bytes.size()) return std::nullopt;
        references += bytes[at] & ~lastLevel;
        last = bytes[at] & lastLevel;
    }
    at += referenceSize * references;
    if (at >= bytes.size()) return std::nullopt;
    const uint8_t size = bytes[at++];
    if (size > maxOffsetSize || bytes.size() - at < uint64_t(size) + 1) return std::nullopt;
    uint32_t offset = 0;
    for (uint8_t i = 0; i <= size; ++i) offset |= uint32_t(bytes[at + i]) << (8 * i);
    return offset;
}
