/*
 * Turns a POI's type code and label into OSM tags, and appends the address tags of its details.
 * poiTags looks the code up in a fixed table and tries a short chain of rules only when it is not
 * there, so the two never mix for one code. Two codes also pass their label through a parser that
 * yields an elevation or an empty string, and tag() drops the empty one. semanticTags calls
 * poiTags with an empty label, so its text comes from the same table and rules.
 */
#include "vector/tags/poi_tags.hpp"

#include <cstdio>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace vector_export {

namespace {

// Highest summit the conversion accepts as a triangulation elevation.
constexpr int maxElevation = 8848;

// The whole label read as a decimal int, as std::stoi reads it (leading
// white space, optional sign), when nothing is left over and the value is a
// plausible elevation. Anything else means the label is just a name.
std::string triangulationElevation(const std::string& label)
{
    // semanticTags passes an empty label, so this is a normal case; returning here spares the
    // exception std::stoi would throw.
    if (label.empty()) return {};
    int value = 0;
    size_t used = 0;
    try {
        value = std::stoi(label, &used);
    } catch (const std::invalid_argument&) {
        return {};
    } catch (const std::out_of_range&) {
        return {};
    }
    // std::stoi stops at the first character it cannot use, so "1234 m" gives used = 4 against a
    // size of 6 and is refused. Zero and 8848 themselves pass.
    if (used != label.size() || value < 0 || value > maxElevation) return {};
    // Written back from the number, so " +0950" comes out as "950".
    return std::to_string(value);
}

// The 2 to 4 digits of a label that ends in "(<digits>)", kept as written.
std::string peakElevation(const std::string& label)
{
    // The last bracket counts, so "Peak (N) (2499)" still gives 2499.
    size_t open = label.rfind('(');
    // A bracket found proves the label is not empty, which back() needs, so this order of tests
    // matters.
    if (open == std::string::npos || label.back() != ')') return {};
    // In "Top (2499)" open is 4 and the size 10, so 4 characters are taken from index 5. The
    // closing bracket comes after open, so the subtraction cannot wrap.
    std::string digits = label.substr(open + 1, label.size() - open - 2);
    // The length is the only limit on the value here, and leading zeros stay: "(0950)" gives
    // "0950".
    if (digits.size() < 2 || digits.size() > 4) return {};
    for (char c : digits)
        if (c < '0' || c > '9') return {};
    return digits;
}

// Appends the items of a "k=v;k=v" text; items without a key are skipped.
void addTagText(Tags& tags, const std::string& text)
{
    size_t start = 0;
    // With <= an empty text or a trailing ";" yields one empty item, which is skipped. For
    // "a=1;b=2" the items start at 0 and 4, then start becomes 8, past the size of 7, and the loop
    // ends.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(start, end - start);
        size_t equals = item.find('=');
        // The first "=" splits the item, so a value may contain more of them. An item like "k="
        // has an empty value, which tag() drops.
        if (equals != std::string::npos && equals > 0)
            tag(tags, item.substr(0, equals), item.substr(equals + 1));
        start = end + 1;
    }
}

} // namespace

std::string code(int value)
{
    char text[16];
    // %x needs an unsigned argument; a negative value prints as its two's complement.
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
    return text;
}

Tags poiTags(int type, const std::string& label)
{
    // Codes whose legend meaning has been checked by hand: legend name and
    // tag text. Built once, by whichever thread calls first; read-only after.
    static const std::unordered_map<int, std::pair<std::string, std::string>> legendVerified = {
        {0x0200, {"capital_city", "place=city;capital=yes"}},
        {0x0800, {"large_city", "place=city"}},
        {0x0900, {"town", "place=town"}},
        {0x2C05, {"school", "amenity=school"}},
        {0x2C0B, {"church", "amenity=place_of_worship"}},
        {0x2D04, {"casino", "amenity=casino"}},
        {0x2D08, {"ice_rink", "leisure=ice_rink"}},
        {0x2E05, {"pharmacy", "amenity=pharmacy"}},
        {0x2E07, {"clothes_shop", "shop=clothes"}},
        {0x2F0A, {"synagogue", "amenity=place_of_worship;religion=jewish"}},
        {0x2F0C, {"mosque", "amenity=place_of_worship;religion=muslim"}},
        {0x2F0E, {"car_wash", "amenity=car_wash"}},
        {0x3004, {"courthouse", "amenity=courthouse"}},
        {0x3008, {"fire_station", "amenity=fire_station"}},
        {0x4700, {"port", "industrial=port"}},
        {0x6400, {"quarry", "landuse=quarry"}},
        {0x6401, {"bridge", "man_made=bridge"}},
        {0x6402, {"building", "building=yes"}},
        {0x6403, {"graveyard_tombstone", ""}},
        {0x6404, {"church", "amenity=place_of_worship"}},
        {0x6405, {"hunting_lodge", ""}},
        {0x6406, {"barrier_gate", "barrier=gate"}},
        {0x6407, {"picnic_site", "tourism=picnic_site"}},
        {0x6408, {"mountain_rescue", "emergency=mountain_rescue"}},
        {0x6409, {"monument", "historic=monument"}},
        {0x640A, {"danger", ""}},
        {0x640B, {"chapel", "amenity=place_of_worship"}},
        {0x640C, {"mine_shaft", "man_made=mine_shaft"}},
        {0x640D, {"lift", ""}},
        {0x640E, {"bus_stop_station", "highway=bus_stop"}},
        {0x640F, {"graveyard_tombstone", ""}},
        {0x6411, {"tower", "man_made=tower"}},
        {0x6412, {"trailhead", "highway=trailhead"}},
        {0x6413, {"tunnel", ""}},
        {0x6414, {"drinking_water", "amenity=drinking_water"}},
        {0x6415, {"camp_site", "tourism=camp_site"}},
        {0x6416, {"ruins", "historic=ruins"}},
        {0x6417, {"well", "man_made=water_well"}},
        {0x641A, {"church", "amenity=place_of_worship"}},
        {0x641B, {"church", "amenity=place_of_worship"}},
        {0x641C, {"bus_stop_station", "highway=bus_stop"}},
        {0x6500, {"reservoir", ""}},
        {0x6501, {"restaurant", "amenity=restaurant"}},
        {0x6502, {"river_passage", ""}},
        {0x6503, {"crossroad", ""}},
        {0x6505, {"shop", "shop=yes"}},
        {0x6506, {"museum", "tourism=museum"}},
        {0x650B, {"winter_marking", ""}},
        {0x650C, {"dead_end", "noexit=yes"}},
        {0x6511, {"spring", "natural=spring"}},
        {0x6600, {"triangulation", ""}},
        {0x6601, {"natural_phenomenon", ""}},
        {0x6602, {"viewpoint", "tourism=viewpoint"}},
        {0x6603, {"triangulation", "man_made=survey_point"}},
        {0x6608, {"hotel", "tourism=hotel"}},
        {0x6609, {"hut", "tourism=alpine_hut"}},
        {0x660A, {"refuge", "amenity=shelter;shelter_type=basic_hut"}},
        {0x660B, {"mark", ""}},
        {0x6610, {"meadow", ""}},
        {0x6613, {"waterfall", "waterway=waterfall"}},
        {0x6614, {"rock", ""}},
        {0x6615, {"cave", "natural=cave_entrance"}},
        {0x6617, {"peak", "natural=peak"}},
        {0x6618, {"tree", "natural=tree"}},
        {0x6619, {"prehistoric_site", "historic=archaeological_site"}},
        {0x661A, {"antiquity_site", "historic=archaeological_site"}},
        {0x661B, {"medieval_site", "historic=archaeological_site"}},
    };

    Tags tags;
    tag(tags, "garmin:type", code(type));
    tag(tags, "garmin:feature", "poi");
    tag(tags, "name", label);

    // The whole code is the key, so 0x12C05 does not find the entry of 0x2C05 and goes on to the
    // rules below.
    auto legend = legendVerified.find(type);
    if (legend != legendVerified.end()) {
        // The legend alone decides a listed code; the built-in rules below
        // would otherwise overrule hand-checked meanings.
        if (type == 0x6600) tag(tags, "ele", triangulationElevation(label));
        // An entry with an empty tag text still records its legend name; addTagText then adds
        // nothing.
        tag(tags, "garmin:legend", legend->second.first);
        addTagText(tags, legend->second.second);
        return tags;
    }

    // T and S ignore the extended bit, so extended codes share these rules.
    unsigned t = static_cast<unsigned>(type) >> 8 & 0xFF;
    // For both 0x2B05 and 0x12B05, t is 0x2B and s is 0x05.
    unsigned s = static_cast<unsigned>(type) & 0xFF;
    if (type == 0x2800) {
        tag(tags, "place", "locality");
    } else if (type == 0x660C) {
        tag(tags, "natural", "saddle");
    } else if (type == 0x6616) {
        tag(tags, "natural", "peak");
        tag(tags, "ele", peakElevation(label));
    } else if (type == 0x661E) {
        tag(tags, "amenity", "shelter");
    } else if (t == 0x2B && s == 0x05) {
        tag(tags, "tourism", "camp_site");
    } else if (t == 0x2B) {
        // Must stay behind the test for subtype 0x05, or 0x2B05 would become a hotel.
        tag(tags, "tourism", "hotel");
    } else if (t == 0x2F && s == 0x05) {
        tag(tags, "amenity", "post_office");
    } else if (t == 0x2D && s == 0x09) {
        tag(tags, "leisure", "swimming_pool");
    }
    // A code that matches no rule still returns its type, feature and any name.
    return tags;
}

// Without a label neither "name" nor "ele" appears, so the result depends on the code alone.
// semanticText leaves out type and feature but keeps the legend: 0x0900 gives
// "garmin:legend=town;place=town".
std::string semanticTags(int type) { return semanticText(poiTags(type, "")); }

void addDetailTags(Tags& tags, const PoiDetails& details)
{
    // These calls append without looking for keys already present, so a second call on the same
    // list would repeat them.
    tag(tags, "addr:housenumber", details.houseNumber);
    tag(tags, "addr:street", details.street);
    tag(tags, "addr:city", details.city);
    tag(tags, "addr:postcode", details.postcode);
    tag(tags, "phone", details.phone);
}

} // namespace vector_export
