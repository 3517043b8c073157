/*
 * Turns the type code and label of a polygon into an ordered list of OSM tags. The code and the
 * name go in first through tag(), which drops an empty value, and a switch on the code then
 * appends the category pairs.
 */
#include "vector/tags/area_tags.hpp"

#include "vector/tags/poi_tags.hpp"

namespace vector_export {

Tags areaTags(int type, const std::string& label)
{
    Tags tags;
    tag(tags, "garmin:type", code(type));
    tag(tags, "name", label);
    // Polygons carry no area marker: the store closes their ring instead.
    switch (type) {
    case 0x01: case 0x02: case 0x03: tag(tags, "landuse", "residential"); break;
    case 0x05: tag(tags, "amenity", "parking"); break;
    case 0x07: tag(tags, "aeroway", "aerodrome"); break;
    case 0x09: tag(tags, "leisure", "marina"); break;
    case 0x0B: tag(tags, "amenity", "hospital"); break;
    case 0x0C: tag(tags, "landuse", "industrial"); break;
    case 0x13: tag(tags, "building", "yes"); break;
    case 0x14: case 0x15: case 0x16: tag(tags, "boundary", "national_park"); break;
    case 0x17: tag(tags, "leisure", "park"); break;
    case 0x18: tag(tags, "leisure", "golf_course"); break;
    // Both codes get the general water tag as well, so a reader that ignores the "water" key still
    // sees water.
    case 0x28: case 0x32:
        tag(tags, "natural", "water");
        tag(tags, "water", "sea");
        break;
    case 0x3C: case 0x3D: case 0x40: case 0x41: tag(tags, "natural", "water"); break;
    case 0x4C:
        tag(tags, "natural", "water");
        tag(tags, "intermittent", "yes");
        break;
    case 0x4D: tag(tags, "natural", "glacier"); break;
    case 0x4E: tag(tags, "landuse", "orchard"); break;
    case 0x4F: tag(tags, "natural", "scrub"); break;
    case 0x50: tag(tags, "natural", "wood"); break;
    case 0x51: tag(tags, "natural", "wetland"); break;
    case 0x52: tag(tags, "natural", "grassland"); break;
    // A code without a case is no error: the list then holds "garmin:type" and perhaps a name.
    default: break;
    }
    return tags;
}

} // namespace vector_export
