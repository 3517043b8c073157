/*
 * Splits road polylines at the via nodes of turn restrictions and later joins the stored pieces
 * into restriction relations. readRoadNetwork collects the distinct restrictions and each road's
 * via nodes, storeRoad cuts finest-level polylines there and records the stored ways in
 * network.pieces, and storeRestrictions looks up the members among them. They have to run in that
 * order, because a restriction whose roads left no pieces is dropped. Positions are matched in map
 * units: within the tolerance against a routing node, exactly between joined pieces.
 */
#include "vector/walk/turn_restrictions.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "img/bytes.hpp"
#include "img/road_records.hpp"
#include "vector/common/e7.hpp"
#include "vector/stage/store.hpp"

namespace vector_export {

namespace {

constexpr double pi = 3.14159265358979323846;

// Widens to 64 bits before subtracting, so that positions far apart cannot overflow 32-bit
// arithmetic.
double squaredDistance(const NodePosition& a, const NodePosition& b)
{
    const double dx = double(int64_t(a.lon) - b.lon), dy = double(int64_t(a.lat) - b.lat);
    return dx * dx + dy * dy;
}

// The edge of the circle counts as near; a tolerance of 0 demands the same position, which
// viaChain uses to join pieces.
bool near(const NodePosition& a, const NodePosition& b, int32_t tolerance)
{
    return squaredDistance(a, b) <= double(tolerance) * double(tolerance);
}

bool same(const NodePosition& a, const NodePosition& b) { return a.lon == b.lon && a.lat == b.lat; }

// Degrees clockwise from north, from one position to another, on a plane
// that shrinks longitudes by the cosine of the latitude.
double bearing(const NodePosition& from, const NodePosition& to)
{
    const double lat = unitsToDegrees(from.lat) * pi / 180;
    const double dx = double(int64_t(to.lon) - from.lon) * std::cos(lat), dy = double(int64_t(to.lat) - from.lat);
    // Passing east before north makes 0 north and 90 east; west comes out as -90, which
    // restrictionKind allows for.
    return std::atan2(dx, dy) * 180 / pi;
}

// The end of a stored piece that lies at a via node.
struct PieceEnd {
    const RoadPiece* piece = nullptr;
    bool front = false;

    const NodePosition& position() const { return front ? piece->points.front() : piece->points.back(); }
    const NodePosition& otherEnd() const { return front ? piece->points.back() : piece->points.front(); }
    // The nearest vertex away from this end at another position.
    std::optional<NodePosition> neighbour() const
    {
        const std::vector<NodePosition>& p = piece->points;
        const NodePosition& end = position();
        // Vertices that repeat the end's position are skipped, since they give no bearing. When
        // all of them do, the result is empty and storeRestriction drops the restriction.
        for (size_t i = 1; i < p.size(); ++i) {
            const NodePosition& next = front ? p[i] : p[p.size() - 1 - i];
            if (!same(next, end)) return next;
        }
        return std::nullopt;
    }
};

// Of the pieces that end at `via`, the one that comes nearest to `toward`
// (the routing node beyond the via node on that road); null when none does.
PieceEnd pieceAt(const std::vector<RoadPiece>& pieces, const NodePosition& via, const NodePosition& toward,
                 int32_t tolerance, const std::vector<const RoadPiece*>& taken = {})
{
    PieceEnd best;
    double bestDistance = 0;
    for (const RoadPiece& piece : pieces) {
        if (piece.points.size() < 2 || std::find(taken.begin(), taken.end(), &piece) != taken.end()) continue;
        const bool atFront = near(piece.points.front(), via, tolerance);
        const bool atBack = near(piece.points.back(), via, tolerance);
        if (!atFront && !atBack) continue;
        // A short or closed piece can have both ends near the via node: the closer end wins, the
        // front on a tie.
        const bool front = atFront && (!atBack || squaredDistance(piece.points.front(), via) <=
                                                      squaredDistance(piece.points.back(), via));
        // A road split at the via node has two pieces ending there, and their vertices decide
        // between them. With the via node at 0, vertices at 50 east and 50 west, and `toward` at
        // 40 east, the east piece wins with a squared distance of 100 against 1600.
        double distance = squaredDistance(piece.points.front(), toward);
        for (const NodePosition& point : piece.points) distance = std::min(distance, squaredDistance(point, toward));
        if (!best.piece || distance < bestDistance) {
            best = PieceEnd{&piece, front};
            bestDistance = distance;
        }
    }
    return best;
}

// The pieces of a via road from one via node to the next, in order; empty
// when they do not join up.
std::vector<const RoadPiece*> viaChain(const std::vector<RoadPiece>& pieces, const NodePosition& from,
                                       const NodePosition& to, int32_t tolerance)
{
    std::vector<const RoadPiece*> chain;
    PieceEnd end = pieceAt(pieces, from, to, tolerance);
    // Each round adds a piece to `chain`, which pieceAt then skips, so the walk cannot turn back
    // or run forever.
    while (end.piece) {
        chain.push_back(end.piece);
        if (near(end.otherEnd(), to, tolerance)) return chain;
        // The next piece starts exactly where this one ends.
        end = pieceAt(pieces, end.otherEnd(), to, 0, chain);
    }
    return {};
}

NodePosition unitsOf(const Point& point)
{
    return NodePosition{degreesToUnits(point.first), degreesToUnits(point.second)};
}

int64_t nodeAt(Store& store, const NodePosition& position)
{
    return store.nodeAt(toE7(unitsToDegrees(position.lon)), toE7(unitsToDegrees(position.lat)));
}

void storeRestriction(Store& store, const RoadNetwork& network, const TurnRestriction& turn)
{
    const size_t arcs = turn.roads.size();
    // A restriction over n roads has n + 1 nodes: nodes[0] before the turn, nodes[1] to nodes[n -
    // 1] the via nodes, nodes[n] after it. The indexes below rely on this.
    if (arcs < 2 || turn.nodes.size() != arcs + 1) return;
    auto piecesOf = [&](uint32_t road) -> const std::vector<RoadPiece>* {
        auto found = network.pieces.find(road);
        return found == network.pieces.end() ? nullptr : &found->second;
    };
    const int32_t tolerance = network.tolerance;
    const std::vector<RoadPiece>* fromPieces = piecesOf(turn.roads.front());
    const std::vector<RoadPiece>* toPieces = piecesOf(turn.roads.back());
    if (!fromPieces || !toPieces) return;
    const PieceEnd from = pieceAt(*fromPieces, turn.nodes[1], turn.nodes[0], tolerance);
    const PieceEnd to = pieceAt(*toPieces, turn.nodes[arcs - 1], turn.nodes[arcs], tolerance);
    if (!from.piece || !to.piece) return;
    std::optional<NodePosition> before = from.neighbour(), after = to.neighbour();
    if (!before || !after) return;

    // Members gather here in route order and reach the store only at the end, so an early return
    // leaves no partial relation.
    std::vector<RelationMember> members{{RelationMember::Type::way, from.piece->way, "from"}};
    if (arcs == 2) {
        // Both pieces end on the one node the relation names.
        if (!same(from.position(), to.position())) return;
        const int64_t via = nodeAt(store, from.position());
        if (via == 0) return;
        members.push_back({RelationMember::Type::node, via, "via"});
    } else {
        // `joint` is the free end of the route so far. Each via piece has to touch it exactly, in
        // either direction, and hands on its other end: after a from piece ending at A, pieces A-B
        // and C-B move it to B, then C, where the to piece must begin.
        NodePosition joint = from.position();
        for (size_t k = 1; k + 1 < arcs; ++k) {
            const std::vector<RoadPiece>* viaPieces = piecesOf(turn.roads[k]);
            if (!viaPieces) return;
            std::vector<const RoadPiece*> chain = viaChain(*viaPieces, turn.nodes[k], turn.nodes[k + 1], tolerance);
            if (chain.empty()) return;
            for (const RoadPiece* piece : chain) {
                if (same(piece->points.front(), joint)) joint = piece->points.back();
                else if (same(piece->points.back(), joint)) joint = piece->points.front();
                else return;
                members.push_back({RelationMember::Type::way, piece->way, "via"});
            }
        }
        if (!same(joint, to.position())) return;
    }
    members.push_back({RelationMember::Type::way, to.piece->way, "to"});

    Tags tags;
    tag(tags, "type", "restriction");
    // With via roads, the kind compares the direction into the first via node with the direction
    // out of the last, whatever bends lie between.
    tag(tags, "restriction", restrictionKind(bearing(*before, from.position()), bearing(to.position(), *after)));
    tag(tags, "except", exceptValue(turn.exempt));
    store.relation(members, tags);
}

} // namespace

std::string restrictionKind(double into, double outOf)
{
    // fmod keeps the sign and stays short of 360, so one correction brings the change above -180
    // and up to 180. Into at 170 and out at -100 gives -270, then 90: a right turn. Exactly 30 or
    // 150 still counts as a turn.
    double change = std::fmod(outOf - into, 360.0);
    if (change > 180) change -= 360;
    if (change <= -180) change += 360;
    if (std::fabs(change) < 30) return "no_straight_on";
    if (std::fabs(change) > 150) return "no_u_turn";
    return change > 0 ? "no_right_turn" : "no_left_turn";
}

// Bicycle, bus and taxi together give "bicycle;psv"; when none of the tested bits is set the
// result is empty.
std::string exceptValue(uint8_t exempt)
{
    std::string value;
    auto add = [&](const char* text) {
        if (!value.empty()) value += ';';
        value += text;
    };
    if (exempt & vehicle::bicycle) add("bicycle");
    if (exempt & vehicle::truck) add("hgv");
    if (exempt & vehicle::car) add("motorcar");
    if (exempt & vehicle::delivery) add("goods");
    if ((exempt & vehicle::bus) && (exempt & vehicle::taxi)) add("psv");
    else if (exempt & vehicle::bus) add("bus");
    else if (exempt & vehicle::taxi) add("taxi");
    return value;
}

std::vector<size_t> splitIndexes(const std::vector<NodePosition>& points, const std::vector<NodePosition>& vias,
                                 int32_t tolerance)
{
    std::vector<size_t> cuts;
    for (const NodePosition& via : vias) {
        size_t nearest = points.size();
        for (size_t i = 0; i < points.size(); ++i)
            if (near(points[i], via, tolerance) &&
                (nearest == points.size() || squaredDistance(points[i], via) < squaredDistance(points[nearest], via)))
                nearest = i;
        // Drops a hit on the first or last vertex, where the polyline ends anyway, and also the
        // value points.size(), which means that no vertex was near enough.
        if (nearest > 0 && nearest + 1 < points.size()) cuts.push_back(nearest);
    }
    std::sort(cuts.begin(), cuts.end());
    // Two via nodes may pick the same vertex; a repeated cut would make a one-point piece in
    // storeRoad.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    return cuts;
}

RoadNetwork readRoadNetwork(const Map& map, int finestBits)
{
    RoadNetwork network;
    network.tables = readRoutingTables(map);
    network.finestBits = finestBits;
    // 24 bits give a tolerance of 1, 22 bits give 4. The clamp keeps the shift count from going
    // negative, which would be undefined.
    network.tolerance = int32_t(1) << std::clamp(24 - finestBits, 0, 24);
    // A map may store a restriction twice; it is written once.
    std::vector<TurnRestriction> distinct;
    // The exempt classes are part of the key, so records that differ only in them are both kept.
    std::set<std::tuple<std::vector<uint32_t>, std::vector<std::pair<int32_t, int32_t>>, uint8_t>> seen;
    for (TurnRestriction& turn : network.tables.restrictions) {
        std::vector<std::pair<int32_t, int32_t>> nodes;
        for (const NodePosition& node : turn.nodes) nodes.emplace_back(node.lon, node.lat);
        if (!seen.emplace(turn.roads, nodes, turn.exempt).second) continue;
        for (uint32_t road : turn.roads) {
            std::vector<NodePosition>& vias = network.vias[road];
            // Each road gets all via nodes of the restriction, even those it does not touch,
            // because splitIndexes passes over nodes with no vertex in reach. The two outer nodes
            // cause no split.
            for (size_t k = 1; k + 1 < turn.nodes.size(); ++k) vias.push_back(turn.nodes[k]);
            network.pieces[road];
        }
        distinct.push_back(std::move(turn));
    }
    network.tables.restrictions = std::move(distinct);
    return network;
}

// The attributes come from the routing tables, the routable and one-way marks from the road's own
// record, which is read only for roads the tables hold.
std::optional<RoutedRoad> routedRoad(const Map& map, const RoadNetwork& network, uint32_t pointer)
{
    auto road = network.tables.roads.find(pointer);
    if (road == network.tables.roads.end()) return std::nullopt;
    std::optional<RoadRecord> record = roadRecord(map, pointer);
    if (!record || !record->routable) return std::nullopt;
    return RoutedRoad{road->second, record->oneWay};
}

bool storeRoad(Walk& walk, uint32_t pointer, const std::vector<Point>& points, const Tags& tags)
{
    RoadNetwork& network = *walk.network;
    auto vias = network.vias.find(pointer);
    // Coarser levels and roads without restrictions are stored whole and leave no pieces for the
    // relations to find.
    if (vias == network.vias.end() || walk.subdivision->bits != network.finestBits)
        return walk.store->way(points, false, tags) != 0;
    std::vector<NodePosition> units;
    units.reserve(points.size());
    for (const Point& point : points) units.push_back(unitsOf(point));
    std::vector<size_t> cuts = splitIndexes(units, vias->second, network.tolerance);
    // The last index closes the final piece, so `points` must not be empty. The cuts are interior
    // and ascending, so appending keeps their order.
    cuts.push_back(points.size() - 1);
    std::vector<RoadPiece>& pieces = network.pieces[pointer];
    bool stored = false;
    size_t first = 0;
    for (size_t last : cuts) {
        // Neighbouring pieces share the cut vertex: 6 points with a cut at 2 give vertices 0 to 2
        // and 2 to 5. The exact matches in viaChain and storeRestriction depend on it.
        const int64_t way = walk.store->way(std::vector<Point>(points.begin() + ptrdiff_t(first),
                                                               points.begin() + ptrdiff_t(last) + 1),
                                            false, tags);
        // A way of 0 counts as not stored and stays out of the pieces, so no relation refers to
        // it.
        if (way != 0)
            pieces.push_back(RoadPiece{way, std::vector<NodePosition>(units.begin() + ptrdiff_t(first),
                                                                      units.begin() + ptrdiff_t(last) + 1)});
        stored = stored || way != 0;
        first = last;
    }
    return stored;
}

void storeRestrictions(Store& store, const RoadNetwork& network)
{
    for (const TurnRestriction& turn : network.tables.restrictions) storeRestriction(store, network, turn);
}

} // namespace vector_export
