#include "img/bytes.hpp"
#include "img/label_encodings.hpp"
#include "img/map.hpp"

#include <stdexcept>

namespace {

constexpr uint64_t maxLabelRead = 180;
constexpr size_t maxCachedLabels = 10000;
constexpr uint32_t maxWholeArea = 16 << 20;

} // namespace

// A damaged area is read piece by piece, so that only reads of its damaged
// part fail, as they always did.
std::vector<uint8_t> areaBytes(const View& lbl, uint32_t areaOffset, uint32_t areaLength, std::vector<uint8_t>& area,
                               bool& read, uint64_t at, uint64_t length)
{
    if (!read) {
        read = true;
        if (areaLength <= maxWholeArea) {
            try {
                area = lbl.get(areaOffset, areaLength);
            } catch (const std::runtime_error&) {
                area.clear();
            }
        }
    }
    if (area.empty()) return lbl.get(uint64_t(areaOffset) + at, length);
    return std::vector<uint8_t>(area.begin() + ptrdiff_t(at), area.begin() + ptrdiff_t(at + length));
}

std::string Map::label(uint32_t offset, bool shields) const
{
    LabelDecoder decode = labelDecoder(labelEncoding, allEncodings);
    if (labelLength == 0 || offset == 0 || !decode) return {};
    // A shift past 31 moves any non-zero offset beyond every 32-bit length.
    if (labelShift < 0 || labelShift > 31) return {};
    uint64_t pos = uint64_t(offset) << labelShift;
    if (pos >= labelLength) return {};
    const uint64_t key = uint64_t(offset) | (shields ? uint64_t(1) << 32 : 0);
    auto cached = labelCache.find(key);
    if (cached != labelCache.end()) return cached->second;

    std::vector<uint8_t> bytes = areaBytes(*section("LBL"), labelOffset, labelLength, labelArea, labelAreaRead, pos,
                                           std::min(labelLength - pos, maxLabelRead));
    std::string text = decode(bytes.data(), bytes.size(), codepage, shields);

    if (labelCache.size() > maxCachedLabels) labelCache.clear();
    labelCache[key] = text;
    return text;
}

void Map::releaseCaches() const
{
    std::unordered_map<uint64_t, std::string>().swap(labelCache);
    for (std::vector<uint8_t>* area : {&labelArea, &poiPropsArea, &cityArea, &postcodeArea})
        std::vector<uint8_t>().swap(*area);
    labelAreaRead = poiPropsAreaRead = cityAreaRead = postcodeAreaRead = false;
}

std::string Map::poiLabel(uint32_t offset) const
{
    // Compilers write 3-byte records (the label offset is all they hold), so
    // a record that ends right at the end of the area is still read.
    const View* lbl = section("LBL");
    if (poiPropsLength == 0 || !lbl || uint64_t(poiPropsLength) < uint64_t(offset) + 3) return {};
    std::vector<uint8_t> record =
        areaBytes(*lbl, poiPropsOffset, poiPropsLength, poiPropsArea, poiPropsAreaRead, offset, 3);
    return label(u24(record.data()) & 0x3FFFFF);
}
