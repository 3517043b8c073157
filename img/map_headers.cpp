/*
 * Decodes the fixed headers and tables of one map into the fields of its Map object. TRE supplies
 * the bounds, the zoom levels and the subdivision table, and RGN supplies the data offsets that
 * turn each subdivision into a byte range. LBL and NET are optional and only fill fields that
 * label and road lookups use later. Levels are read first, because their counts and bit widths
 * decide how the subdivision records are cut and scaled. Extended ranges come last, since they
 * need the finished subdivision list.
 */
#include <cstring>
#include <iostream>
#include <string>

#include "img/bytes.hpp"
#include "img/fail.hpp"
#include "img/map.hpp"

namespace {

// The signature follows the 2-byte header length, so `header` must hold at least 12 bytes.
bool signed_(const std::vector<uint8_t>& header, const char* signature)
{
    return std::memcmp(header.data() + 2, signature, 10) == 0;
}

constexpr uint32_t maxSubdivisionTable = 0x2000000;
constexpr uint32_t maxSubdivisions = 300000;

} // namespace

// Needs the TRE and RGN sections to be present, which parse() checks before the call. An exception
// from here makes parse() skip this map and go on with the next.
void MapSet::parseMap(Map& map)
{
    const View& treView = *map.section("TRE");
    const View& rgnView = *map.section("RGN");
    // Headers are read from the part at the view's own header position, because inside a GMP they
    // start partway into the subfile.
    std::vector<uint8_t> tre = treView.part->get(treView.header, 192);
    std::vector<uint8_t> rgn = rgnView.part->get(rgnView.header, 125);
    if (!signed_(tre, "GARMIN TRE") || !signed_(rgn, "GARMIN RGN")) fail("invalid TRE/RGN header");
    if (tre[13] & 0x80) fail("locked/encrypted TRE header");

    map.north = unitsToDegrees(s24(&tre[0x15]));
    map.east = unitsToDegrees(s24(&tre[0x18]));
    map.south = unitsToDegrees(s24(&tre[0x1B]));
    map.west = unitsToDegrees(s24(&tre[0x1E]));

    // Without a usable LBL header labelLength stays 0, and label() then returns empty text.
    if (const View* lblView = map.section("LBL")) {
        std::vector<uint8_t> lbl = lblView->part->get(lblView->header, 176);
        if (signed_(lbl, "GARMIN LBL")) {
            map.labelOffset = u32(&lbl[0x15]);
            map.labelLength = u32(&lbl[0x19]);
            map.labelShift = lbl[0x1D];
            map.labelEncoding = lbl[0x1E];
            map.poiPropsOffset = u32(&lbl[0x57]);
            map.poiPropsLength = u32(&lbl[0x5B]);
            // The codepage field sits at 0xAA, which is 170, so a header of 170 bytes ends just
            // before it and leaves the codepage 0.
            if (u16(&lbl[0]) > 170) map.codepage = u16(&lbl[0xAA]);
            // Older, shorter headers end before these fields.
            const uint16_t length = u16(&lbl[0]);
            // 0x45 is the end of the last city field (0x43 plus 2 bytes), so the three are taken
            // only when all fit; 0x7C does the same for the postcode fields. A record size left at
            // 0 makes table lookups return nothing.
            if (length >= 0x45) {
                map.cityOffset = u32(&lbl[0x3B]);
                map.cityLength = u32(&lbl[0x3F]);
                map.cityRecordSize = u16(&lbl[0x43]);
            }
            if (length > 0x60) map.poiFieldMask = lbl[0x60];
            if (length >= 0x7C) {
                map.postcodeOffset = u32(&lbl[0x72]);
                map.postcodeLength = u32(&lbl[0x76]);
                map.postcodeRecordSize = u16(&lbl[0x7A]);
            }
        }
    }
    if (const View* netView = map.section("NET")) {
        std::vector<uint8_t> net = netView->part->get(netView->header, 53);
        if (signed_(net, "GARMIN NET")) {
            map.netOffset = u32(&net[0x15]);
            map.netLength = u32(&net[0x19]);
            map.netShift = net[0x1D];
        }
    }
    if (map.west > map.east) fail("cross-dateline maps are not supported yet");

    uint32_t levelOffset = u32(&tre[0x21]);
    uint32_t levelSize = u32(&tre[0x25]);
    uint32_t subdivisionOffset = u32(&tre[0x29]);
    uint32_t subdivisionSize = u32(&tre[0x2D]);
    // Checked before the tables are read, so a damaged size cannot ask for a huge read. Level
    // records take 4 bytes each.
    if (levelSize == 0 || levelSize > 4096 || levelSize % 4 != 0 || subdivisionSize > maxSubdivisionTable)
        fail("unexpected TRE level/subdivision size");
    std::vector<uint8_t> levelTable = treView.get(levelOffset, levelSize);
    std::vector<uint8_t> table = treView.get(subdivisionOffset, subdivisionSize);

    uint64_t total = 0;
    // The bytes 82 18 05 00 give zoom 2 (the low four bits), 24 bits per coordinate and 5
    // subdivisions.
    for (uint32_t at = 0; at < levelSize; at += 4) {
        Level level;
        level.zoom = levelTable[at] & 0x0F;
        level.bits = levelTable[at + 1];
        level.count = u16(&levelTable[at + 2]);
        // More than 24 bits would make the shift below negative.
        if (level.bits > 24) fail("bad map level");
        map.levels.push_back(level);
        total += uint64_t(level.count);
    }
    // Refusing a total of 0 guarantees that subdivisions.back() below has an element; the upper
    // bound limits the reserve.
    if (total == 0 || total > maxSubdivisions) fail("bad subdivision count");

    uint32_t rgnData = u32(&rgn[0x15]);
    uint32_t rgnDataLength = u32(&rgn[0x19]);
    // Every map read so far has its data right after its header, and no
    // offset can point into the header itself: one that does was damaged
    // (zeroed, say), and read from it every subdivision would decode
    // garbage. A subfile of its own is then read from the header's end.
    const uint64_t rgnHeaderEnd = rgnView.header + u16(&rgn[0]);
    std::string damaged;
    // The view's header is 0 just for a subfile of its own, as parse() ignores zero offsets in a
    // GMP. With a 125-byte header in a 1000-byte subfile, a data offset of 0 becomes 125 and the
    // length 875.
    if (rgnData < rgnHeaderEnd && rgnView.header == 0 && rgnHeaderEnd <= rgnView.part->size) {
        damaged = "data offset " + std::to_string(rgnData) + " inside its " + std::to_string(rgnHeaderEnd) +
                  "-byte header, read from its end";
        rgnData = uint32_t(rgnHeaderEnd);
        rgnDataLength = uint32_t(rgnView.part->size - rgnHeaderEnd);
    }
    uint64_t consumed = 0;
    map.subdivisions.reserve(total);
    for (size_t l = 0; l < map.levels.size(); ++l) {
        const Level& level = map.levels[l];
        // Records of the last level are 14 bytes and all others 16, of which the first 14 are used
        // here. Levels with 1 and 4 subdivisions therefore take 16 + 4 * 14 = 72 bytes.
        uint64_t recordSize = l + 1 == map.levels.size() ? 14 : 16;
        for (int32_t n = 0; n < level.count; ++n) {
            if (consumed + recordSize > subdivisionSize) fail("short TRE subdivision table");
            const uint8_t* record = &table[consumed];
            consumed += recordSize;
            Subdivision sub;
            sub.bits = level.bits;
            sub.zoom = level.zoom;
            sub.shift = 24 - level.bits;
            sub.rgnStart = rgnData + u24(record);
            sub.flags = record[3];
            sub.lonCenter = s24(record + 4);
            sub.latCenter = s24(record + 7);
            // Width and height are distances from the centre to the edge, stored in units of the
            // level's precision. At 20 bits the shift is 4, so a stored 100 means 1600 map units
            // each way. Bit 15 of the width word is not part of the width.
            int32_t w = wrapShl(u16(record + 10) & 0x7FFF, sub.shift);
            int32_t h = wrapShl(u16(record + 12), sub.shift);
            sub.west = unitsToDegrees(wrapSub(sub.lonCenter, w));
            sub.east = unitsToDegrees(wrapAdd(wrapAdd(sub.lonCenter, w), 1));
            sub.south = unitsToDegrees(wrapSub(sub.latCenter, h));
            sub.north = unitsToDegrees(wrapAdd(wrapAdd(sub.latCenter, h), 1));
            map.subdivisions.push_back(sub);
        }
    }
    // A record stores just its start, so each range ends where the next record's begins, across
    // level borders too. The last one ends with the RGN data.
    for (size_t i = 0; i + 1 < map.subdivisions.size(); ++i) map.subdivisions[i].rgnEnd = map.subdivisions[i + 1].rgnStart;
    map.subdivisions.back().rgnEnd = rgnData + rgnDataLength;

    // Called on every return path below, so that a repaired data offset is reported even when
    // there is no extended data. Prints nothing when neither text is set.
    auto warn = [&map, &damaged](const std::string& more) {
        if (!damaged.empty() || !more.empty())
            std::cerr << "Warning: map " << map.name << ": RGN header damaged: " << damaged
                      << (!damaged.empty() && !more.empty() ? "; " : "") << more << "\n";
    };
    if (u16(&tre[0]) < 154) return warn("");
    uint32_t extOffset = u32(&tre[0x7C]);
    uint32_t extSize = u32(&tre[0x80]);
    uint32_t recordSize = u16(&tre[0x84]);
    uint64_t count = map.subdivisions.size();
    // A record must hold three 4-byte offsets, and the table one record per subdivision. Otherwise
    // the map is kept with its extended lengths at 0.
    if (extSize == 0 || recordSize < 12 || extSize < count * recordSize || extSize >= maxSubdivisionTable)
        return warn("");
    std::vector<uint8_t> ext = treView.get(extOffset, extSize);
    const uint32_t kindOffset[3] = {u32(&rgn[0x1D]), u32(&rgn[0x39]), u32(&rgn[0x55])};
    const uint32_t kindLength[3] = {u32(&rgn[0x21]), u32(&rgn[0x3D]), u32(&rgn[0x59])};
    // All starts are set before any length is computed, because a length needs the start of the
    // following subdivision.
    for (uint64_t i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k) map.subdivisions[i].extStart[k] = kindOffset[k] + u32(&ext[i * recordSize + 4 * k]);
    for (uint64_t i = 0; i < count; ++i) {
        for (int k = 0; k < 3; ++k) {
            uint32_t start = map.subdivisions[i].extStart[k];
            uint32_t end = i + 1 < count ? map.subdivisions[i + 1].extStart[k] : kindOffset[k] + kindLength[k];
            // Offsets that run backwards give an empty range; the unsigned subtraction would
            // otherwise wrap to a huge length.
            map.subdivisions[i].extLength[k] = end >= start ? end - start : 0;
        }
    }
    // A kind whose offset points into the header is lost the same way,
    // unless it holds nothing anyway.
    const char* kindNames[3] = {"areas", "lines", "points"};
    std::string lost;
    for (int k = 0; k < 3; ++k) {
        if (rgnView.header != 0 || kindOffset[k] >= rgnHeaderEnd) continue;
        bool any = false;
        for (Subdivision& sub : map.subdivisions) {
            // Noted before the length is cleared, so that a kind that held nothing is not reported
            // as lost.
            any = any || sub.extLength[k] != 0;
            sub.extLength[k] = 0;
        }
        if (any) lost += (lost.empty() ? "extended " : ", ") + std::string(kindNames[k]);
    }
    warn(lost.empty() ? "" : lost + " lost (their offsets lie inside the header)");
}
