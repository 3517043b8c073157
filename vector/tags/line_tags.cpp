/*
 * Builds the tag list of a polyline from its line code, and adjusts a finished list afterwards.
 * lineTags starts the list with the code, the feature kind and the name, then takes one of two
 * paths: a fixed set plus an optional style colour for extended lines, or a table lookup for
 * classic ones. markOneWay and tagRoundabout work on such a list later and find the road by its
 * "highway" key, so they must run after lineTags.
 */
#include "vector/tags/line_tags.hpp"

#include <cstdio>
#include <iterator>

#include "vector/tags/poi_tags.hpp"
#include "vector/tags/styles.hpp"

namespace vector_export {

std::string hexColor(uint32_t colour)
{
    // Exactly "#", six hex digits and the terminating null. Red is the top byte: 0x11223344 gives
    // "#112233".
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<unsigned>(colour >> 24 & 0xFF),
                  static_cast<unsigned>(colour >> 16 & 0xFF), static_cast<unsigned>(colour >> 8 & 0xFF));
    return text;
}

void markOneWay(Tags& tags)
{
    for (const auto& entry : tags)
        if (entry.first == "highway") {
            tag(tags, "oneway", "yes");
            // Returning at once matters: tag() may have reallocated the vector this loop walks.
            return;
        }
}

void tagRoundabout(Tags& tags, std::optional<uint8_t> roadClass)
{
    static const char* const byClass[] = {"unclassified", "tertiary", "secondary", "primary", "trunk"};
    // The bound is checked before indexing, so class 3 reads "primary" and class 5 falls back to
    // "unclassified".
    const char* highway = roadClass && *roadClass < std::size(byClass) ? byClass[*roadClass] : "unclassified";
    for (auto& entry : tags)
        if (entry.first == "highway") {
            entry.second = highway;
            return;
        }
    tag(tags, "highway", highway);
}

Tags lineTags(int type, bool extended, const std::string& label)
{
    Tags tags;
    tag(tags, "garmin:type", code(type));
    tag(tags, "garmin:feature", extended ? "extended_polyline" : "polyline");
    // Contour labels stay plain names: no elevation is derived from them.
    tag(tags, "name", label);

    if (extended) {
        tag(tags, "highway", "path");
        tag(tags, "foot", "yes");
        tag(tags, "trailblazed", "yes");
        tag(tags, "garmin:route_overlay", "yes");
        // Only the exact code counts; a subtype never falls back to its type.
        auto style = gStyles.lines.find(type);
        // The whole packed value is tested, low byte included: 0 adds no colour, while 0x000000FF
        // gives "#000000".
        if (style != gStyles.lines.end() && style->second.colour != 0)
            tag(tags, "colour", hexColor(style->second.colour));
        // Leaves before the switch, so an extended code is never read as a classic one.
        return tags;
    }

    switch (type) {
    case 0x00: tag(tags, "highway", "road"); break;
    case 0x01: tag(tags, "highway", "motorway"); break;
    case 0x02: tag(tags, "highway", "primary"); break;
    case 0x03: tag(tags, "highway", "secondary"); break;
    case 0x04: tag(tags, "highway", "tertiary"); break;
    case 0x05: tag(tags, "highway", "unclassified"); break;
    case 0x06: tag(tags, "highway", "residential"); break;
    case 0x07: tag(tags, "highway", "service"); break;
    case 0x08: case 0x09: case 0x0B: tag(tags, "highway", "motorway_link"); break;
    case 0x0A:
        tag(tags, "highway", "track");
        tag(tags, "surface", "unpaved");
        break;
    case 0x0C:
        tag(tags, "highway", "residential");
        tag(tags, "junction", "roundabout");
        break;
    case 0x0F: case 0x13: case 0x16: tag(tags, "highway", "path"); break;
    case 0x14: tag(tags, "railway", "rail"); break;
    case 0x15: tag(tags, "natural", "coastline"); break;
    case 0x18: tag(tags, "waterway", "stream"); break;
    case 0x1A: case 0x1B: tag(tags, "route", "ferry"); break;
    case 0x1C: case 0x1D: case 0x1E: tag(tags, "boundary", "administrative"); break;
    case 0x1F: tag(tags, "waterway", "river"); break;
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25:
        tag(tags, "contour", "elevation");
        break;
    case 0x26:
        tag(tags, "waterway", "stream");
        tag(tags, "intermittent", "yes");
        break;
    case 0x27: tag(tags, "aeroway", "runway"); break;
    case 0x29: tag(tags, "power", "line"); break;
    // A code without a case, such as 0x28, keeps only the general tags set above.
    default: break;
    }
    return tags;
}

} // namespace vector_export
