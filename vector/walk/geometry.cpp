#include "vector/walk/geometry.hpp"

#include <algorithm>
#include <cstdint>

#include "img/bits.hpp"
#include "img/bytes.hpp"
#include "img/road_records.hpp"
#include "vector/common/fail.hpp"
#include "vector/curation/poi_overrides.hpp"
#include "vector/stage/store.hpp"
#include "vector/tags/area_tags.hpp"
#include "vector/tags/line_tags.hpp"
#include "vector/tags/names.hpp"
#include "vector/tags/routing_tags.hpp"
#include "vector/walk/turn_restrictions.hpp"

namespace vector_export {

namespace {

constexpr int maxRecords = 100000;
constexpr int maxDeltas = 12000;
constexpr int64_t maxExtendedBitstream = 0x10000;
// Set in the type byte of a classic polyline that has a direction, such as
// a one-way street.
constexpr uint8_t directionBit = 0x40;
// Set in the label field of a classic polyline named through a NET record.
constexpr uint32_t netLabel = 0x800000;
constexpr uint32_t labelBits = 0x3FFFFF;

// Nibbles 0 to 9 give 2 to 11 bits; above that each step adds two, so 10 gives 13 and 15 gives 23.
int baseWidth(int nibble) { return nibble < 10 ? nibble + 2 : 2 * nibble - 7; }

// Sign rule and width of one coordinate of a bitstream.
struct Axis {
    // When shared, deltas are plain magnitudes and negative holds the sign of them all; otherwise
    // each delta has its own sign bit, which width includes.
    bool shared = false;
    bool negative = false;
    int width = 0;
};

// One delta; a value of exactly 2^(n-1) under individual signs continues into
// the next values.
int64_t readDelta(Bits& bits, const Axis& axis)
{
    int n = axis.width;
    int64_t v = bits.get(n);
    if (axis.shared) return axis.negative ? -v : v;
    const int64_t m = int64_t(1) << (n - 1);
    int64_t total = 0;
    if (v == m) {
        // Each marker adds m - 1 and the value after it gives the sign. With n = 4, so m = 8, the
        // values 8, 3 give 7 + 3 = 10, and 8, 12 give 12 - 16 - 7 = -11. A lone 8 at the end of
        // the stream reads as -8.
        while (bits.remaining() >= uint64_t(n)) {
            total += v - 1;
            v = bits.get(n);
            if (v != m) break;
        }
    }
    return v < m ? v + total : v - (int64_t(1) << n) - total;
}

int32_t deltaUnits(int64_t delta, int shift) { return wrapShl(static_cast<int32_t>(uint32_t(uint64_t(delta))), shift); }

std::vector<Point> decodePoints(const Subdivision& sub, const uint8_t* record, const uint8_t* stream, uint64_t length,
                                uint8_t base, bool extended, bool extraBit)
{
    Bits bits(stream, length);
    Axis lon, lat;
    // The order of these reads is fixed by the stream: a sign bit is there only if its shared flag
    // is set, so one read too many would shift all that follows.
    lon.shared = bits.get(1);
    if (lon.shared) lon.negative = bits.get(1);
    lat.shared = bits.get(1);
    if (lat.shared) lat.negative = bits.get(1);
    int extra = extended ? int(bits.get(1)) : 0;
    // The low nibble is longitude, the high one latitude. A classic base of 0x53 with individual
    // signs gives 5 + 1 = 6 bits for longitude and 7 + 1 = 8 for latitude.
    lon.width = baseWidth(base & 0x0F) + (lon.shared ? 0 : 1) + extra;
    lat.width = baseWidth(base >> 4) + (lat.shared ? 0 : 1) + extra;

    // In a classic record the type byte and three label bytes come before the first point; an
    // extended one has two type bytes there.
    int offset = extended ? 2 : 4;
    int32_t x = wrapAdd(sub.lonCenter, wrapShl(s16(record + offset), sub.shift));
    int32_t y = wrapAdd(sub.latCenter, wrapShl(s16(record + offset + 2), sub.shift));
    std::vector<Point> points{{unitsToDegrees(x), unitsToDegrees(y)}};
    const uint64_t pair = uint64_t(lon.width + lat.width);
    for (int i = 0; i < maxDeltas; ++i) {
        if (extraBit) {
            if (bits.remaining() < pair + 1) break;
            // The bit before each pair is not used but must be consumed, or the deltas after it
            // would be misread.
            bits.get(1);
        }
        if (bits.remaining() < pair) break;
        int64_t dx = readDelta(bits, lon);
        // A continued longitude takes more bits than its width, so the test for a whole pair no
        // longer covers the latitude.
        if (bits.remaining() < uint64_t(lat.width)) fail("short Garmin geometry bitstream");
        int64_t dy = readDelta(bits, lat);
        x = wrapAdd(x, deltaUnits(dx, sub.shift));
        y = wrapAdd(y, deltaUnits(dy, sub.shift));
        points.emplace_back(unitsToDegrees(x), unitsToDegrees(y));
    }
    return points;
}

// The label offsets of a shape: the one of its record, or those of the NET
// record it names.
std::vector<uint32_t> labelOffsets(const Map& map, bool net, uint32_t offset)
{
    return net ? roadLabels(map, offset) : std::vector<uint32_t>{offset};
}

// Their text. With `numbers` a shield code that begins a label is kept, as
// the road number it marks becomes a tag; --tidy-names tidies each label.
std::vector<std::string> labelTexts(const Walk& walk, const std::vector<uint32_t>& offsets, bool numbers)
{
    std::vector<std::string> labels;
    for (uint32_t offset : offsets) {
        std::string text = walk.map.label(offset, numbers);
        labels.push_back(walk.options.tidyNames ? tidyName(text) : text);
    }
    return labels;
}

// The labels of a road without those after its first that name a city of
// the map: compilers add the road's city as a further label for address
// search.
std::vector<std::string> otherNames(const Walk& walk, std::vector<std::string> labels)
{
    if (labels.size() > 1)
        labels.erase(std::remove_if(labels.begin() + 1, labels.end(),
                                    [&](const std::string& label) { return walk.cities.count(label) != 0; }),
                     labels.end());
    return labels;
}

bool isContour(int type) { return type >= 0x20 && type <= 0x25; }

// Counts a line or area into the catalog of its kind; its first point is
// its position as an example, which only the catalog of every type shows.
PoiTypeInfo& countType(Walk& walk, PoiCatalog& catalog, int type, const std::string& name, Point first)
{
    PoiTypeInfo& info = catalog[type];
    ++info.count;
    if (!name.empty()) ++info.named;
    if (!walk.options.suggestRules.empty()) countNameWords(info, name);
    if (!walk.options.typesOut.empty() || !walk.options.report.empty())
        addSample(info, Sample{walk.map.name, name, first.second, first.first}, walk.options.poiExamples);
    return info;
}

// Stores a line or area in the stage, and says whether the stage holds it;
// without a stage, for the reports only, whether it would.
bool storeShape(Walk& walk, const std::vector<Point>& points, bool closed, const Tags& tags)
{
    if (!walk.store) return !collapses(points, closed);
    return walk.store->way(points, closed, tags) != 0;
}

// Counts a line or area the walk meant to store: written when the stage
// holds it, else collapsed when that is why the stage left it out.
void countStored(PoiTypeInfo& info, bool stored, const std::vector<Point>& points, bool closed)
{
    if (stored) ++info.written;
    else if (collapses(points, closed)) ++info.collapsed;
}

} // namespace

void decodeShapes(Walk& walk, const std::vector<uint8_t>& data, size_t start, size_t end, bool isLine, bool extended)
{
    if (start >= end || data.size() < end) return;
    const Subdivision& sub = *walk.subdivision;
    size_t pos = start;
    for (int records = 0; pos < end && records < maxRecords; ++records) {
        const uint8_t* record = data.data() + pos;
        const size_t remaining = end - pos;
        size_t length;           // without a trailing label
        size_t streamAt;         // offset of the base byte
        uint64_t streamLength;   // bitstream bytes after the base byte
        bool hasLabel = false;
        if (!extended) {
            if (remaining <= 9) {
                ++walk.stats.parseStops;
                return;
            }
            bool wide = record[0] & 0x80;
            streamLength = wide ? u16(record + 8) : record[8];
            streamAt = wide ? 10 : 9;
            length = streamAt + 1 + streamLength;
            if (remaining < length) {
                ++walk.stats.parseStops;
                return;
            }
        } else {
            if (remaining <= 7) {
                ++walk.stats.parseStops;
                return;
            }
            bool narrow = record[6] & 1;
            int64_t e = narrow ? record[6] >> 1 : u16(record + 6) >> 2;
            int64_t w = e - 1;
            streamAt = narrow ? 7 : 8;
            length = streamAt + 1 + size_t(w < 0 ? 0 : w);
            if (w < 0 || w > maxExtendedBitstream || remaining < length) {
                ++walk.stats.parseStops;
                return;
            }
            streamLength = uint64_t(w);
            hasLabel = record[1] & 0x20;
            if (hasLabel && remaining < length + 3) return;
        }
        const size_t total = length + (hasLabel ? 3 : 0);
        if (streamLength == 0) {
            pos += total;
            continue;
        }
        const uint32_t labelField = u24(record + 1);
        bool extraBit = !extended && (labelField & 0x400000);
        std::vector<Point> points = decodePoints(sub, record, record + streamAt + 1, streamLength, record[streamAt],
                                                 extended, extraBit);
        pos += total;

        int type = extended ? 0x10000 + record[0] * 256 + (record[1] & 0x1F) : record[0] & (isLine ? 0x3F : 0x7F);
        if (points.size() < (isLine ? 2u : 3u)) continue;
        const bool net = !extended && (labelField & netLabel);
        const uint32_t labelAt = extended ? (hasLabel ? u24(record + length) & labelBits : 0) : labelField & labelBits;
        const std::vector<uint32_t> offsets = labelOffsets(walk.map, net, labelAt);
        // The name as the map gives it, which the catalog and the rules' name
        // filters see, with and without --details.
        const std::string name = lineName(labelTexts(walk, offsets, false), false).name;
        if (!isLine) {
            ++walk.stats.areas;
            // Without an output only the reports on every type need the tags.
            if (!walk.store && !reportsEveryType(walk.options)) continue;
            Tags tags = defaultAreaTags(walk.curation, type, name);
            const bool kept = applyOverrides(walk.curation.areaOverrides, type, name, tags);
            PoiTypeInfo& info = countType(walk, walk.stats.areaTypes, type, name, points.front());
            // An area of no tag but its code says nothing; the store leaves it out.
            if (kept && tags.size() < 2) ++info.untagged;
            if (!kept || tags.size() < 2) continue;
            countStored(info, storeShape(walk, points, true, tags), points, true);
        } else {
            if (!extended && isContour(type) && !walk.options.contours) continue;
            ++walk.stats.lines;
            if (!walk.store && !reportsEveryType(walk.options)) continue;
            std::optional<RoutedRoad> road;
            if (walk.network && net)
                road = routedRoad(walk.map, *walk.network, labelField & labelBits);
            const LineName line = walk.options.details
                                      ? lineName(otherNames(walk, labelTexts(walk, offsets, true)), true)
                                      : LineName{name, {}, {}};
            Tags tags = defaultLineTags(walk.curation, type, extended, line.name);
            // A roundabout's rank is the network's to say, before the
            // curators' rules have theirs.
            if (!extended && type == roundaboutLine && (walk.options.standardTags || walk.options.routing))
                tagRoundabout(tags, road ? std::optional<uint8_t>(road->routing.roadClass) : std::nullopt);
            const bool kept = applyOverrides(walk.curation.lineOverrides, type, name, tags);
            PoiTypeInfo& info = countType(walk, walk.stats.lineTypes, type, name, points.front());
            if (!kept) continue;
            addOtherNames(tags, line);
            if (!extended && (((record[0] & directionBit) && walk.options.details) || (road && road->oneWay)))
                markOneWay(tags);
            bool stored;
            if (road) {
                addRoutingTags(tags, road->routing);
                stored = storeRoad(walk, labelField & labelBits, points, tags);
            } else {
                stored = storeShape(walk, points, false, tags);
            }
            countStored(info, stored, points, false);
        }
    }
}

} // namespace vector_export
