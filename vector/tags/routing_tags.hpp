#pragma once

#include "img/routing_tables.hpp"
#include "vector/tags/tags.hpp"

namespace vector_export {

// Adds what the routing network says about a road to the tags of its
// polyline: "garmin:road_class" and "garmin:road_speed" beside
// "garmin:type", and after the other tags "toll", the access keys, and
// "junction", "surface" or "route" for its category, each only where the
// polyline's tags lack that key. Access says what the road denies that the
// default of its "highway" value allows: all eight classes as "access"="no",
// the six motor classes as "motor_vehicle"="no", else one key per class; a
// road closed to through traffic gets "access"="destination" unless it is
// closed to all.
void addRoutingTags(Tags& tags, const RoadRouting& road);

} // namespace vector_export
