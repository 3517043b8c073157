/*
 * Merges what the routing data says about a road into the tags already built for its polyline.
 * Class and speed go in right behind "garmin:type"; the toll, access and category tags go through
 * tagUnlessSet, so a key already present wins. The access step reads the "highway" value from the
 * same list, so the polyline's own tags must be complete first.
 */
#include "vector/tags/routing_tags.hpp"

#include <algorithm>
#include <string>

namespace vector_export {

namespace {

constexpr uint8_t motorVehicles =
    vehicle::car | vehicle::bus | vehicle::taxi | vehicle::truck | vehicle::delivery | vehicle::emergency;

// The classes OSM already takes as denied on a road of this highway value.
uint8_t deniedByDefault(const std::string& highway)
{
    if (highway == "motorway" || highway == "motorway_link") return vehicle::foot | vehicle::bicycle;
    if (highway == "footway" || highway == "pedestrian" || highway == "steps") return vehicle::all & ~vehicle::foot;
    if (highway == "cycleway") return motorVehicles;
    return 0;
}

// The first match wins. The pointer aims into the list, so use it before anything more is
// appended.
const std::string* valueOf(const Tags& tags, const std::string& key)
{
    for (const auto& [k, v] : tags)
        if (k == key) return &v;
    return nullptr;
}

void tagUnlessSet(Tags& tags, const std::string& key, const std::string& value)
{
    if (!valueOf(tags, key)) tags.emplace_back(key, value);
}

void accessTags(Tags& tags, const RoadRouting& road)
{
    // Tests the raw mask, before the defaults come off: a motorway closed to all would otherwise
    // lose foot and bicycle and end as "motor_vehicle"="no".
    if (road.denied == vehicle::all) {
        tagUnlessSet(tags, "access", "no");
        return;
    }
    if (road.noThrough) tagUnlessSet(tags, "access", "destination");
    const std::string* highway = valueOf(tags, "highway");
    // A motorway that denies foot and truck keeps only truck here and gets just "hgv"="no".
    uint8_t denied = road.denied & ~deniedByDefault(highway ? *highway : std::string());
    if ((denied & motorVehicles) == motorVehicles) {
        tagUnlessSet(tags, "motor_vehicle", "no");
        // Clearing the six bits keeps the loop below from repeating them as single keys.
        denied &= ~motorVehicles;
    }
    static const struct {
        uint8_t vehicle;
        const char* key;
    } keys[] = {{vehicle::car, "motorcar"},   {vehicle::bus, "bus"},       {vehicle::taxi, "taxi"},
                {vehicle::truck, "hgv"},      {vehicle::delivery, "goods"}, {vehicle::emergency, "emergency"},
                {vehicle::foot, "foot"},      {vehicle::bicycle, "bicycle"}};
    for (const auto& k : keys)
        if (denied & k.vehicle) tagUnlessSet(tags, k.key, "no");
}

} // namespace

void addRoutingTags(Tags& tags, const RoadRouting& road)
{
    auto type = std::find_if(tags.begin(), tags.end(), [](const auto& t) { return t.first == "garmin:type"; });
    // Without a "garmin:type" entry the pair goes to the front.
    const size_t at = type == tags.end() ? 0 : size_t(type - tags.begin()) + 1;
    tags.insert(tags.begin() + ptrdiff_t(at), {{"garmin:road_class", std::to_string(road.roadClass)},
                                               {"garmin:road_speed", std::to_string(road.speed)}});
    if (road.toll) tagUnlessSet(tags, "toll", "yes");
    accessTags(tags, road);
    switch (road.category) {
    case RoadCategory::roundabout: tagUnlessSet(tags, "junction", "roundabout"); break;
    case RoadCategory::unpaved: tagUnlessSet(tags, "surface", "unpaved"); break;
    case RoadCategory::ferry: tagUnlessSet(tags, "route", "ferry"); break;
    case RoadCategory::none: break;
    }
}

} // namespace vector_export
