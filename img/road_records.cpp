#include "img/road_records.hpp"

#include <algorithm>

#include "img/bytes.hpp"

namespace {

// A record starts with its labels, three bytes each, the last one marked by
// bit 23; the flags byte follows. Roads carry a few names at most, so a
// record whose flags lie further in is taken for damage.
constexpr uint64_t maxLabels = 4;
constexpr uint32_t lastLabel = 0x800000;
constexpr uint8_t oneWayFlag = 0x02;
constexpr uint8_t routingFlag = 0x40;

} // namespace

std::optional<RoadRecord> roadRecord(const Map& map, uint32_t pointer)
{
    const View* net = map.section("NET");
    if (!net || map.netLength == 0 || map.netShift < 0 || map.netShift > 31) return std::nullopt;
    const uint64_t at = uint64_t(pointer) << map.netShift;
    if (at >= map.netLength) return std::nullopt;
    // What lies inside both the NET1 area and the subfile.
    const uint64_t start = net->base + uint64_t(map.netOffset) + at;
    if (start >= net->part->size) return std::nullopt;
    const uint64_t length = std::min({uint64_t(map.netLength) - at, net->part->size - start, maxLabels * 3 + 1});
    std::vector<uint8_t> bytes = net->get(uint64_t(map.netOffset) + at, length);
    for (size_t label = 0; label + 3 < bytes.size(); label += 3) {
        if (!(u24(&bytes[label]) & lastLabel)) continue;
        const uint8_t flags = bytes[label + 3];
        return RoadRecord{(flags & oneWayFlag) != 0, (flags & routingFlag) != 0};
    }
    return std::nullopt;
}
