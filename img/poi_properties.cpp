#include "img/poi_properties.hpp"

#include <algorithm>

#include "img/bytes.hpp"

namespace {

// Field bits of the map's mask, in the order the fields follow each other.
constexpr uint8_t houseNumberField = 0x01;
constexpr uint8_t streetField = 0x02;
constexpr uint8_t cityField = 0x04;
constexpr uint8_t postcodeField = 0x08;
constexpr uint8_t phoneField = 0x10;

constexpr uint32_t localFlags = 0x800000;
constexpr uint32_t labelBits = 0x3FFFFF;
constexpr uint8_t numberMarker = 0x80;
// A record is read in one piece of at most this many bytes: the five fields
// of real maps take a few dozen. A field beyond it counts as past the area.
constexpr uint64_t maxRecordRead = 256;
// City records hold a label and a word whose bit 15 says that a point, not
// a label, names the city.
constexpr size_t cityRecordRead = 5;
constexpr uint16_t cityNamedByPoint = 0x8000;

// Up to `length` bytes at `at` of an LBL area, fewer where the area or the
// LBL subfile ends, so that no read can fail.
std::vector<uint8_t> areaPiece(const View& lbl, uint32_t areaOffset, uint32_t areaLength, std::vector<uint8_t>& area,
                               bool& read, uint64_t at, uint64_t length)
{
    if (at >= areaLength) return {};
    length = std::min<uint64_t>(length, areaLength - at);
    const uint64_t start = lbl.base + uint64_t(areaOffset) + at;
    length = std::min<uint64_t>(length, lbl.part->size > start ? lbl.part->size - start : 0);
    if (length == 0) return {};
    return areaBytes(lbl, areaOffset, areaLength, area, read, at, length);
}

// The mask bits of the fields a byte of local flags names: its bit i stands
// for the i-th field of the map's mask.
uint8_t localFields(uint8_t flags, uint8_t mask)
{
    uint8_t fields = 0;
    int next = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (!(mask & (1u << bit))) continue;
        if (flags & (1u << next)) fields |= uint8_t(1u << bit);
        ++next;
    }
    return fields;
}

// One entry of the city or postcode table, 1-based; empty when the index or
// the record lies outside the table.
std::vector<uint8_t> tableRecord(const View& lbl, uint32_t offset, uint32_t length, uint16_t recordSize,
                                 std::vector<uint8_t>& area, bool& read, uint32_t index, size_t wanted)
{
    if (recordSize < 3 || index == 0 || index > length / recordSize) return {};
    const size_t size = std::min<size_t>(recordSize, wanted);
    std::vector<uint8_t> record = areaPiece(lbl, offset, length, area, read, uint64_t(index - 1) * recordSize, size);
    if (record.size() < size) return {};
    return record;
}

// Walks the fields of one record.
class Fields {
public:
    Fields(const Map& map, std::vector<uint8_t> bytes) : map(map), bytes(std::move(bytes)) {}

    bool word24(uint32_t& out)
    {
        if (lacks(3)) return false;
        out = u24(&bytes[at]);
        at += 3;
        return true;
    }

    // A 22-bit label offset in the usual little-endian order.
    bool label(std::string& out)
    {
        uint32_t field = 0;
        if (!word24(field)) return false;
        out = map.label(field & labelBits);
        return true;
    }

    // A house number or phone: digits when the first byte has the marker
    // bit, ending with the next byte that has it; otherwise a label whose
    // first byte holds the high bits of the offset.
    bool numberOrLabel(std::string& out)
    {
        if (lacks(1)) return false;
        if (bytes[at] & numberMarker) {
            size_t end = at + 1;
            while (end < bytes.size() && !(bytes[end] & numberMarker)) ++end;
            if (end == bytes.size()) return false;
            out = poiNumber(&bytes[at], end + 1 - at);
            at = end + 1;
            return true;
        }
        if (lacks(3)) return false;
        uint32_t offset = uint32_t(bytes[at]) << 16 | uint32_t(u16(&bytes[at + 1]));
        out = map.label(offset & labelBits);
        at += 3;
        return true;
    }

    // A 1-based index, 2 bytes when the table has 256 records or more.
    bool index(uint32_t tableLength, uint16_t recordSize, uint32_t& out)
    {
        size_t width = recordSize != 0 && tableLength / recordSize >= 256 ? 2 : 1;
        if (lacks(width)) return false;
        out = width == 2 ? u16(&bytes[at]) : bytes[at];
        at += width;
        return true;
    }

    bool byte(uint8_t& out)
    {
        if (lacks(1)) return false;
        out = bytes[at++];
        return true;
    }

private:
    bool lacks(size_t n) const { return bytes.size() - at < n; }

    const Map& map;
    std::vector<uint8_t> bytes;
    size_t at = 0;
};

std::string cityName(const Map& map, const View& lbl, uint32_t index)
{
    std::vector<uint8_t> record = tableRecord(lbl, map.cityOffset, map.cityLength, map.cityRecordSize, map.cityArea,
                                              map.cityAreaRead, index, cityRecordRead);
    if (record.empty()) return {};
    if (record.size() >= cityRecordRead && (u16(&record[3]) & cityNamedByPoint)) return {};
    return map.label(u24(record.data()) & labelBits);
}

// Details refer to cities by an index of at most 2 bytes.
constexpr uint32_t maxCities = 0xFFFF;

std::string postcodeName(const Map& map, const View& lbl, uint32_t index)
{
    std::vector<uint8_t> record = tableRecord(lbl, map.postcodeOffset, map.postcodeLength, map.postcodeRecordSize,
                                              map.postcodeArea, map.postcodeAreaRead, index, 3);
    return record.empty() ? std::string() : map.label(u24(record.data()) & labelBits);
}

} // namespace

std::string poiNumber(const uint8_t* bytes, size_t length)
{
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        const unsigned value = bytes[i] & 0x7F;
        if (value > 10 * 11 + 10) return {};
        for (unsigned symbol : {value / 11, value % 11}) text += symbol < 10 ? char('0' + symbol) : '-';
    }
    while (!text.empty() && text.back() == '-') text.pop_back();
    return text;
}

PoiDetails poiDetails(const Map& map, uint32_t offset)
{
    PoiDetails details;
    const View* lbl = map.section("LBL");
    if (!lbl || !lbl->part) return details;
    Fields fields(map, areaPiece(*lbl, map.poiPropsOffset, map.poiPropsLength, map.poiPropsArea, map.poiPropsAreaRead,
                                 offset, maxRecordRead));
    uint32_t labelField = 0;
    if (!fields.word24(labelField)) return details;
    uint8_t present = map.poiFieldMask;
    if (labelField & localFlags) {
        uint8_t flags = 0;
        if (!fields.byte(flags)) return details;
        present = localFields(flags, map.poiFieldMask);
    }
    uint32_t index = 0;
    if ((present & houseNumberField) && !fields.numberOrLabel(details.houseNumber)) return details;
    if ((present & streetField) && !fields.label(details.street)) return details;
    if (present & cityField) {
        if (!fields.index(map.cityLength, map.cityRecordSize, index)) return details;
        details.city = cityName(map, *lbl, index);
    }
    if (present & postcodeField) {
        if (!fields.index(map.postcodeLength, map.postcodeRecordSize, index)) return details;
        details.postcode = postcodeName(map, *lbl, index);
    }
    if (present & phoneField) fields.numberOrLabel(details.phone);
    return details;
}

std::vector<CityRecord> cityRecords(const Map& map)
{
    std::vector<CityRecord> cities;
    const View* lbl = map.section("LBL");
    if (!lbl || map.cityRecordSize < cityRecordRead) return cities;
    const uint32_t count = std::min(map.cityLength / map.cityRecordSize, maxCities);
    for (uint32_t index = 1; index <= count; ++index) {
        std::vector<uint8_t> record = tableRecord(*lbl, map.cityOffset, map.cityLength, map.cityRecordSize,
                                                  map.cityArea, map.cityAreaRead, index, cityRecordRead);
        if (record.empty()) continue;
        if (u16(&record[3]) & cityNamedByPoint) cities.push_back(CityRecord{{}, u16(&record[1]), record[0]});
        else cities.push_back(CityRecord{map.label(u24(record.data()) & labelBits), 0, 0});
    }
    return cities;
}
