#include "vector/rebuild/borders.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <tuple>
#include <utility>

#include "vector/common/interrupt.hpp"

namespace vector_export {

namespace {

// ---- Exact geometry on the grid ------------------------------------------

// Products of E7 differences need up to 65 bits.
using Wide = __int128;

// The side of c from the line a -> b: 1 left, -1 right, 0 on it.
int orientation(E7Point a, E7Point b, E7Point c)
{
    const Wide cross = Wide(int64_t(b.lon) - a.lon) * (int64_t(c.lat) - a.lat) -
                       Wide(int64_t(b.lat) - a.lat) * (int64_t(c.lon) - a.lon);
    return (cross > 0) - (cross < 0);
}

// Whether two segments of non-zero length meet anywhere but in one end
// that both have: they cross, one ends inside the other, or they run along
// each other.
bool meetBeyondEnds(E7Point p1, E7Point p2, E7Point q1, E7Point q2)
{
    const int o1 = orientation(p1, p2, q1), o2 = orientation(p1, p2, q2);
    if (o1 == 0 && o2 == 0) {
        // On one line, where the order of points is their (lon, lat) order.
        const E7Point lo1 = std::min(p1, p2), hi1 = std::max(p1, p2);
        const E7Point lo2 = std::min(q1, q2), hi2 = std::max(q1, q2);
        if (hi1 < lo2 || hi2 < lo1) return false;
        return !(hi1 == lo2 || hi2 == lo1);
    }
    const int o3 = orientation(q1, q2, p1), o4 = orientation(q1, q2, p2);
    if (o1 * o2 > 0 || o3 * o4 > 0) return false;
    // Not on one line, they meet in one point; an end both have is it.
    return !(p1 == q1 || p1 == q2 || p2 == q1 || p2 == q2);
}

// Twice the signed area of a ring given without its closing point.
Wide doubleArea(const std::vector<E7Point>& ring)
{
    Wide sum = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const E7Point a = ring[i], b = ring[(i + 1) % ring.size()];
        sum += Wide(a.lon) * b.lat - Wide(b.lon) * a.lat;
    }
    return sum;
}

struct Box {
    int32_t west = INT32_MAX, south = INT32_MAX, east = INT32_MIN, north = INT32_MIN;
    void add(E7Point p)
    {
        west = std::min(west, p.lon);
        south = std::min(south, p.lat);
        east = std::max(east, p.lon);
        north = std::max(north, p.lat);
    }
    void add(const Box& b)
    {
        west = std::min(west, b.west);
        south = std::min(south, b.south);
        east = std::max(east, b.east);
        north = std::max(north, b.north);
    }
    bool within(const Box& b) const { return west >= b.west && east <= b.east && south >= b.south && north <= b.north; }
};

// Calls meet(i, j) for every two boxes that meet or overlap (closed), each
// pair once, by a sweep from west to east: boxes that meet only at a point
// or along a side are pairs too.
template <typename Meet>
void forMeetingBoxes(const std::vector<Box>& boxes, Meet meet)
{
    std::vector<uint32_t> order(boxes.size());
    std::iota(order.begin(), order.end(), uint32_t(0));
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return std::tie(boxes[a].west, a) < std::tie(boxes[b].west, b);
    });
    std::vector<uint32_t> open;
    size_t step = 0;
    for (uint32_t i : order) {
        if (++step % 4096 == 0) checkInterrupt();
        const Box& box = boxes[i];
        size_t kept = 0;
        for (uint32_t j : open) {
            if (boxes[j].east < box.west) continue;
            open[kept++] = j;
            if (boxes[j].north >= box.south && boxes[j].south <= box.north) meet(j, i);
        }
        open.resize(kept);
        open.push_back(i);
    }
}

// ---- Pieces --------------------------------------------------------------

// A piece's ring without repeated points in a row and without its closing
// point, as a closed polyline would be walked.
void openRing(const Ring& piece, std::vector<E7Point>& ring)
{
    ring.clear();
    for (E7Point p : piece)
        if (ring.empty() || ring.back() != p) ring.push_back(p);
    while (ring.size() > 1 && ring.front() == ring.back()) ring.pop_back();
}

enum class Shape : uint8_t {
    simple,  // a ring that neither touches nor crosses itself
    other,   // for GEOS
    empty,   // no surface: fewer than three points, or all on one line
};

Shape shapeOf(const std::vector<E7Point>& ring)
{
    if (ring.size() < 3) return Shape::empty;
    size_t third = 2;
    while (third < ring.size() && orientation(ring[0], ring[1], ring[third]) == 0) ++third;
    if (third == ring.size()) return Shape::empty;
    // No point twice.
    std::vector<E7Point> sorted(ring);
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return Shape::other;
    const size_t n = ring.size();
    // Edges that follow each other do not turn back on themselves.
    for (size_t i = 0; i < n; ++i) {
        const E7Point a = ring[i], b = ring[(i + 1) % n], c = ring[(i + 2) % n];
        if (orientation(a, b, c) == 0 &&
            Wide(int64_t(b.lon) - a.lon) * (int64_t(c.lon) - b.lon) +
                    Wide(int64_t(b.lat) - a.lat) * (int64_t(c.lat) - b.lat) < 0)
            return Shape::other;
    }
    // Edges that do not follow each other never meet: their points are
    // distinct, so any contact is a crossing or a touch.
    std::vector<Box> boxes(n);
    for (size_t i = 0; i < n; ++i) {
        boxes[i].add(ring[i]);
        boxes[i].add(ring[(i + 1) % n]);
    }
    bool simple = true;
    forMeetingBoxes(boxes, [&](uint32_t i, uint32_t j) {
        if (!simple) return;
        const size_t d = i > j ? i - j : j - i;
        if (d == 1 || d == n - 1) return;
        if (meetBeyondEnds(ring[i], ring[(i + 1) % n], ring[j], ring[(j + 1) % n])) simple = false;
    });
    return simple ? Shape::simple : Shape::other;
}

// Disjoint sets of parts, each named by its smallest part, with a mark for
// the sets that go to GEOS.
struct Sets {
    std::vector<uint32_t> parent;
    std::vector<bool> geos;
    explicit Sets(size_t n) : parent(n), geos(n, false) { std::iota(parent.begin(), parent.end(), uint32_t(0)); }
    uint32_t find(uint32_t i)
    {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    }
    // Joins the sets of a and b, marked for GEOS when either was or when
    // `forGeos`; whether anything changed.
    bool join(uint32_t a, uint32_t b, bool forGeos)
    {
        a = find(a);
        b = find(b);
        if (b < a) std::swap(a, b);
        const bool changed = a != b || (forGeos && !geos[a]);
        if (a != b) {
            parent[b] = a;
            geos[a] = geos[a] || geos[b];
        }
        geos[a] = geos[a] || forGeos;
        return changed;
    }
    bool forGeos(uint32_t a) { return geos[find(a)]; }
};

// A position as one integer in the order of E7Point's operator<.
uint64_t orderKey(E7Point p) { return uint64_t(uint32_t(p.lon) ^ 0x80000000u) << 32 | (uint32_t(p.lat) ^ 0x80000000u); }
E7Point pointOf(uint64_t key)
{
    return E7Point{int32_t(uint32_t(key >> 32) ^ 0x80000000u), int32_t(uint32_t(key) ^ 0x80000000u)};
}

// A boundary segment of a part: its ends in ascending order, and whether
// the part, walked with its surface on the left (outer rings
// counter-clockwise, holes clockwise), runs from low to high.
struct Segment {
    uint64_t lowKey, highKey;
    uint32_t part;
    bool forward;
    E7Point low() const { return pointOf(lowKey); }
    E7Point high() const { return pointOf(highKey); }
    E7Point from() const { return forward ? low() : high(); }
    E7Point to() const { return forward ? high() : low(); }
    uint64_t fromKey() const { return forward ? lowKey : highKey; }
    uint64_t toKey() const { return forward ? highKey : lowKey; }
};

bool sameLine(const Segment& a, const Segment& b) { return a.lowKey == b.lowKey && a.highKey == b.highKey; }

// Sorts the segments and drops those two parts hold in opposite
// directions, joining the parts: a border inside their union. A segment
// held more often, or twice in one direction, is an overlap, for GEOS.
void cancelShared(std::vector<Segment>& segments, Sets& sets)
{
    std::sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) {
        if (a.lowKey != b.lowKey) return a.lowKey < b.lowKey;
        if (a.highKey != b.highKey) return a.highKey < b.highKey;
        return std::make_pair(a.part, a.forward) < std::make_pair(b.part, b.forward);
    });
    size_t kept = 0;
    for (size_t i = 0; i < segments.size();) {
        size_t j = i + 1;
        while (j < segments.size() && sameLine(segments[i], segments[j])) ++j;
        if (j - i == 2 && segments[i].forward != segments[i + 1].forward && segments[i].part != segments[i + 1].part) {
            sets.join(segments[i].part, segments[i + 1].part, false);
        } else {
            for (size_t k = i + 1; k < j; ++k) sets.join(segments[i].part, segments[k].part, true);
            for (size_t k = i; k < j; ++k) segments[kept++] = segments[k];
        }
        i = j;
    }
    segments.resize(kept);
    checkInterrupt();
}

// Where the segments left meet other than end to end: parts that cross or
// where a point of one touches the inside of an edge of another go to
// GEOS; a stretch of border that two parts share with different points on
// it is cut at every one of those points, so that it cancels as a whole.
void splitSharedStretches(std::vector<Segment>& segments, Sets& sets)
{
    std::vector<Box> boxes(segments.size());
    for (size_t i = 0; i < segments.size(); ++i) {
        boxes[i].add(segments[i].low());
        boxes[i].add(segments[i].high());
    }
    std::vector<std::pair<uint32_t, uint64_t>> cuts;  // segment, point
    struct Touch {
        uint32_t segment;
        uint64_t point;
        uint32_t a, b;  // the parts
    };
    std::vector<Touch> touches;
    // The point p lies inside the segment s (not at its ends), given that it
    // lies on its line.
    auto inside = [](const Segment& s, E7Point p) { return s.low() < p && p < s.high(); };
    forMeetingBoxes(boxes, [&](uint32_t a, uint32_t b) {
        const Segment &s = segments[a], &t = segments[b];
        if (s.part == t.part) return;  // a valid polygon's edges never meet but end to end
        const E7Point s1 = s.low(), s2 = s.high(), t1 = t.low(), t2 = t.high();
        if (!meetBeyondEnds(s1, s2, t1, t2)) return;
        const int o1 = orientation(s1, s2, t1), o2 = orientation(s1, s2, t2);
        if (o1 == 0 && o2 == 0) {
            for (E7Point p : {t1, t2})
                if (inside(s, p)) cuts.emplace_back(a, orderKey(p));
            for (E7Point p : {s1, s2})
                if (inside(t, p)) cuts.emplace_back(b, orderKey(p));
            return;
        }
        // An end of one inside the other: a point of the border cut there
        // anyway (where another part runs along the same edge), or a touch.
        const int o3 = orientation(t1, t2, s1), o4 = orientation(t1, t2, s2);
        if (o1 == 0) touches.push_back({a, orderKey(t1), s.part, t.part});
        else if (o2 == 0) touches.push_back({a, orderKey(t2), s.part, t.part});
        else if (o3 == 0) touches.push_back({b, orderKey(s1), s.part, t.part});
        else if (o4 == 0) touches.push_back({b, orderKey(s2), s.part, t.part});
        else sets.join(s.part, t.part, true);  // a crossing
    });
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (const Touch& touch : touches)
        if (!std::binary_search(cuts.begin(), cuts.end(), std::make_pair(touch.segment, touch.point)))
            sets.join(touch.a, touch.b, true);
    if (cuts.empty()) return;
    // Points on a line are in (lon, lat) order along it, low to high.
    for (size_t i = 0; i < cuts.size();) {
        size_t j = i;
        const Segment whole = segments[cuts[i].first];
        uint64_t low = whole.lowKey;
        for (; j < cuts.size() && cuts[j].first == cuts[i].first; ++j) {
            Segment piece = whole;
            piece.lowKey = low;
            piece.highKey = cuts[j].second;
            segments.push_back(piece);
            low = cuts[j].second;
        }
        segments[cuts[i].first].lowKey = low;
        i = j;
    }
}

// The direction from a to b, compared by angle counter-clockwise from the
// east, exactly.
struct Ray {
    int64_t dx, dy;
    uint32_t part;
    bool out;  // leaves the point; else arrives at it
};

bool upperHalf(const Ray& r) { return r.dy > 0 || (r.dy == 0 && r.dx > 0); }

bool rayBefore(const Ray& a, const Ray& b)
{
    const bool ua = upperHalf(a), ub = upperHalf(b);
    if (ua != ub) return ua;
    return Wide(a.dx) * b.dy - Wide(a.dy) * b.dx > 0;
}

// At a point where the boundary passes more than once, the surfaces of the
// passes must not overlap. Each component (parts joined so far) passes once,
// arriving on one edge and leaving on another, its surface on the left:
// counter-clockwise from its leaving edge to its arriving edge. Round the
// point, that turn must hold no edge of another pass. Where it does (the
// surfaces overlap or the outlines cross there), where two edges point the
// same way, or where a component passes twice (it touches itself), the
// parts meeting at the point go to GEOS.
void checkMeetingPoints(const std::vector<Segment>& segments, Sets& sets)
{
    struct End {
        uint64_t point;
        uint32_t segment;
        bool out;
    };
    std::vector<End> ends;
    ends.reserve(2 * segments.size());
    for (uint32_t i = 0; i < segments.size(); ++i) {
        ends.push_back({segments[i].fromKey(), i, true});
        ends.push_back({segments[i].toKey(), i, false});
    }
    std::sort(ends.begin(), ends.end(), [](const End& a, const End& b) {
        return std::tie(a.point, a.segment, a.out) < std::tie(b.point, b.segment, b.out);
    });
    std::vector<Ray> rays;
    for (size_t i = 0; i < ends.size();) {
        size_t j = i + 1;
        while (j < ends.size() && ends[j].point == ends[i].point) ++j;
        if (j - i > 2) {
            const E7Point at = pointOf(ends[i].point);
            rays.clear();
            for (size_t k = i; k < j; ++k) {
                const Segment& s = segments[ends[k].segment];
                const E7Point other = ends[k].out ? s.to() : s.from();
                rays.push_back({int64_t(other.lon) - at.lon, int64_t(other.lat) - at.lat, sets.find(s.part),
                                ends[k].out});
            }
            std::sort(rays.begin(), rays.end(), rayBefore);
            // Components by their leaving edges: each leaves once.
            std::vector<uint32_t> leaving;
            for (const Ray& r : rays)
                if (r.out) leaving.push_back(r.part);
            std::sort(leaving.begin(), leaving.end());
            bool apart = std::adjacent_find(leaving.begin(), leaving.end()) == leaving.end();
            for (size_t k = 0; apart && k < rays.size(); ++k) {
                const Ray& a = rays[k];
                const Ray& b = rays[(k + 1) % rays.size()];
                if (!rayBefore(a, b) && !rayBefore(b, a)) apart = false;
                if (a.out && (b.out || b.part != a.part)) apart = false;
            }
            if (!apart)
                for (const Ray& r : rays) sets.join(rays.front().part, r.part, true);
        }
        i = j;
    }
    checkInterrupt();
}

// A ring of a feature without its closing point, as walked.
using OpenRing = std::vector<E7Point>;

// A position in twice its coordinates: the middle of a segment on the grid.
struct Doubled {
    int64_t x, y;
};

// Whether `point` lies inside the rings (an outer ring and its holes): an
// odd number of their edges crosses the ray from it to the east. The point
// lies on none of them.
bool insideRings(Doubled point, const std::vector<OpenRing>& rings)
{
    bool inside = false;
    for (const OpenRing& ring : rings) {
        for (size_t i = 0; i < ring.size(); ++i) {
            const Doubled u{2 * int64_t(ring[i].lon), 2 * int64_t(ring[i].lat)};
            const E7Point next = ring[(i + 1) % ring.size()];
            const Doubled v{2 * int64_t(next.lon), 2 * int64_t(next.lat)};
            if ((u.y > point.y) == (v.y > point.y)) continue;
            const Wide cross = Wide(v.x - u.x) * (point.y - u.y) - Wide(v.y - u.y) * (point.x - u.x);
            // Upward edges have the point on their left when it is west of
            // them, downward ones on their right.
            if ((v.y > u.y) == (cross > 0)) inside = !inside;
        }
    }
    return inside;
}

// A feature settled here: the component named `root` as one polygon, its
// outer ring first.
struct Settled {
    uint32_t root;
    std::vector<OpenRing> rings;
    Box box;
};

// The rings the component's remaining segments [begin, end) (sorted by
// their first point) walk, outer ring first; none when they touch at a
// point or make more than one outer ring.
std::vector<OpenRing> walkRings(const std::vector<Segment>& segments, size_t begin, size_t end)
{
    for (size_t i = begin + 1; i < end; ++i)
        if (segments[i].fromKey() == segments[i - 1].fromKey()) return {};  // a pinch point
    std::vector<OpenRing> rings;
    std::vector<bool> walked(end - begin, false);
    size_t outer = 0, outers = 0;
    for (size_t start = begin; start < end; ++start) {
        if (walked[start - begin]) continue;
        OpenRing ring;
        for (size_t at = start;;) {
            walked[at - begin] = true;
            ring.push_back(segments[at].from());
            const uint64_t to = segments[at].toKey();
            auto next = std::lower_bound(segments.begin() + long(begin), segments.begin() + long(end), to,
                                         [](const Segment& s, uint64_t key) { return s.fromKey() < key; });
            if (next == segments.begin() + long(end) || next->fromKey() != to) return {};
            at = size_t(next - segments.begin());
            if (at == start) break;
            if (walked[at - begin]) return {};
        }
        if (doubleArea(ring) > 0) {
            outer = rings.size();
            ++outers;
        }
        rings.push_back(std::move(ring));
    }
    if (outers != 1) return {};
    std::swap(rings[0], rings[outer]);
    return rings;
}

// A ring as the output writes it: started at its least point, closed.
Ring writtenRing(OpenRing ring)
{
    std::rotate(ring.begin(), std::min_element(ring.begin(), ring.end()), ring.end());
    ring.push_back(ring.front());
    return ring;
}

// A piece GEOS made valid here: where its parts begin, and why and where
// it was not valid.
struct MadeValid {
    size_t piece;
    uint32_t firstPart, parts;
    std::string invalid;
    E7Point where;
};

} // namespace

AreaPlan planAreas(const std::vector<Ring>& pieces)
{
    const size_t n = pieces.size();
    AreaPlan plan;

    // Each piece as parts, valid polygons whose surface lies on the left of
    // their edges: a simple ring as it is; any other ring as GEOS makes it
    // valid, where that stays on the grid; a piece GEOS must take whole is a
    // part without edges.
    std::vector<uint32_t> partPiece;  // per part
    std::vector<Box> partBoxes;
    std::vector<bool> whole;          // per part: a piece for GEOS as it is
    std::vector<Segment> segments;
    std::vector<MadeValid> madeValid;
    {
        size_t vertices = 0;
        for (const Ring& piece : pieces) vertices += piece.size();
        segments.reserve(vertices);
        std::vector<E7Point> ring;
        auto addRing = [&](std::vector<E7Point>& edges) {
            const uint32_t part = uint32_t(partPiece.size() - 1);
            for (size_t i = 0; i < edges.size(); ++i) {
                const E7Point a = edges[i], b = edges[(i + 1) % edges.size()];
                partBoxes.back().add(a);
                segments.push_back(Segment{orderKey(std::min(a, b)), orderKey(std::max(a, b)), part, a < b});
            }
        };
        for (size_t p = 0; p < n; ++p) {
            if (p % 1024 == 0) checkInterrupt();
            openRing(pieces[p], ring);
            const Shape shape = shapeOf(ring);
            if (shape == Shape::simple) {
                partPiece.push_back(uint32_t(p));
                partBoxes.emplace_back();
                whole.push_back(false);
                if (doubleArea(ring) < 0) std::reverse(ring.begin(), ring.end());
                addRing(ring);
                continue;
            }
            ValidPiece valid = shape == Shape::empty ? ValidPiece{true, false, {}, {}, {}} : validPiece(pieces[p]);
            if (!valid.onGrid) {
                partPiece.push_back(uint32_t(p));
                partBoxes.emplace_back();
                for (E7Point q : ring) partBoxes.back().add(q);
                whole.push_back(true);
                continue;
            }
            if (valid.polygons.empty()) {
                ++plan.settled.emptyLeftOut;
                plan.settled.troubles.push_back({p, pieces[p].empty() ? E7Point{0, 0} : pieces[p].front(),
                                                 "no surface on the E7 grid; left out", RepairKind::empty});
                continue;
            }
            if (!valid.asStored)
                madeValid.push_back(MadeValid{p, uint32_t(partPiece.size()), uint32_t(valid.polygons.size()),
                                              std::move(valid.invalid), valid.where});
            for (auto& polygon : valid.polygons) {
                partPiece.push_back(uint32_t(p));
                partBoxes.emplace_back();
                whole.push_back(false);
                for (auto& edges : polygon) addRing(edges);
            }
        }
    }
    const size_t parts = partPiece.size();
    Sets sets(parts);

    cancelShared(segments, sets);
    splitSharedStretches(segments, sets);
    cancelShared(segments, sets);
    checkMeetingPoints(segments, sets);
    // What GEOS makes of a piece it takes whole stays within the piece's
    // box: the piece goes to GEOS with every part its box meets.
    if (std::find(whole.begin(), whole.end(), true) != whole.end()) {
        forMeetingBoxes(partBoxes, [&](uint32_t a, uint32_t b) {
            if (whole[a] || whole[b]) sets.join(a, b, true);
        });
        for (uint32_t p = 0; p < parts; ++p)
            if (whole[p]) sets.join(p, p, true);
    }

    // The rings of each component not for GEOS.
    for (Segment& s : segments) s.part = sets.find(s.part);  // from here on: the component
    std::sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) {
        return std::make_pair(a.part, a.fromKey()) < std::make_pair(b.part, b.fromKey());
    });
    std::vector<Settled> settled;
    for (size_t i = 0; i < segments.size();) {
        size_t j = i + 1;
        while (j < segments.size() && segments[j].part == segments[i].part) ++j;
        const uint32_t root = segments[i].part;
        if (!sets.geos[root]) {
            Settled feature{root, walkRings(segments, i, j), {}};
            if (feature.rings.empty()) {
                sets.join(root, root, true);
            } else {
                for (E7Point p : feature.rings.front()) feature.box.add(p);
                settled.push_back(std::move(feature));
            }
        }
        i = j;
    }
    segments = {};

    // A component inside another, touching it at points at most, overlaps
    // it. Settled components are tested exactly at the middle of an edge,
    // which lies on no other boundary; components for GEOS by their boxes.
    // A piece GEOS made valid goes to GEOS whole when any of its parts does.
    for (bool changed = true; changed;) {
        changed = false;
        std::vector<uint32_t> roots;
        std::vector<Box> rootBoxes;
        std::vector<int64_t> settledOf;  // per root in `roots`: its place in `settled`, or -1
        {
            std::vector<int64_t> place(parts, -1);
            for (size_t k = 0; k < settled.size(); ++k) place[settled[k].root] = int64_t(k);
            std::vector<int64_t> slot(parts, -1);
            for (uint32_t p = 0; p < parts; ++p) {
                const uint32_t root = sets.find(p);
                if (slot[root] < 0) {
                    slot[root] = int64_t(roots.size());
                    roots.push_back(root);
                    rootBoxes.push_back(place[root] >= 0 ? settled[size_t(place[root])].box : Box{});
                    settledOf.push_back(place[root]);
                }
                if (settledOf[size_t(slot[root])] < 0) rootBoxes[size_t(slot[root])].add(partBoxes[p]);
            }
        }
        auto inside = [&](size_t a, size_t b) {
            if (!rootBoxes[a].within(rootBoxes[b])) return false;
            if (settledOf[a] < 0 || settledOf[b] < 0) return true;
            const OpenRing& ring = settled[size_t(settledOf[a])].rings.front();
            const Doubled middle{int64_t(ring[0].lon) + ring[1].lon, int64_t(ring[0].lat) + ring[1].lat};
            return insideRings(middle, settled[size_t(settledOf[b])].rings);
        };
        forMeetingBoxes(rootBoxes, [&](uint32_t a, uint32_t b) {
            if (inside(a, b) || inside(b, a)) changed = sets.join(roots[a], roots[b], true) || changed;
        });
        for (const MadeValid& piece : madeValid) {
            bool any = false;
            for (uint32_t k = 0; k < piece.parts; ++k) any = any || sets.forGeos(piece.firstPart + k);
            if (any)
                for (uint32_t k = 0; k < piece.parts; ++k)
                    changed = sets.join(piece.firstPart, piece.firstPart + k, true) || changed;
        }
        settled.erase(std::remove_if(settled.begin(), settled.end(),
                                     [&](const Settled& feature) { return sets.forGeos(feature.root); }),
                      settled.end());
        checkInterrupt();
    }

    for (Settled& feature : settled) {
        RebuiltPolygon polygon;
        polygon.outer = writtenRing(std::move(feature.rings.front()));
        for (size_t r = 1; r < feature.rings.size(); ++r)
            polygon.inners.push_back(writtenRing(std::move(feature.rings[r])));
        std::sort(polygon.inners.begin(), polygon.inners.end());
        plan.settled.areas.push_back(RebuiltArea{partPiece[feature.root], {std::move(polygon)}});
    }
    // Areas of one piece (its parts that touch at points) in the order of
    // their outlines.
    std::sort(plan.settled.areas.begin(), plan.settled.areas.end(), [](const RebuiltArea& a, const RebuiltArea& b) {
        return std::tie(a.firstPiece, a.polygons.front().outer) < std::tie(b.firstPiece, b.polygons.front().outer);
    });
    for (const MadeValid& piece : madeValid) {
        if (sets.forGeos(piece.firstPart)) continue;
        std::vector<uint32_t> features;
        for (uint32_t k = 0; k < piece.parts; ++k) features.push_back(sets.find(piece.firstPart + k));
        std::sort(features.begin(), features.end());
        const size_t apart = size_t(std::unique(features.begin(), features.end()) - features.begin());
        const std::string reason = piece.invalid.empty() ? std::string("not valid") : piece.invalid;
        if (apart > 1)
            plan.settled.troubles.push_back({piece.piece, piece.where,
                                             reason + "; split into " + std::to_string(apart) + " areas",
                                             RepairKind::splitAtPinch});
        else
            plan.settled.troubles.push_back({piece.piece, piece.where, reason + "; made valid", RepairKind::madeValid});
    }
    std::stable_sort(plan.settled.troubles.begin(), plan.settled.troubles.end(),
                     [](const AreaTrouble& a, const AreaTrouble& b) { return a.piece < b.piece; });

    // The pieces of each component for GEOS, each piece once.
    std::vector<int64_t> setOf(parts, -1);
    std::vector<bool> taken(n, false);
    for (uint32_t p = 0; p < parts; ++p) {
        if (!sets.forGeos(p) || taken[partPiece[p]]) continue;
        taken[partPiece[p]] = true;
        const uint32_t root = sets.find(p);
        if (setOf[root] < 0) {
            setOf[root] = int64_t(plan.geos.size());
            plan.geos.emplace_back();
        }
        plan.geos[size_t(setOf[root])].push_back(partPiece[p]);
    }
    std::stable_sort(plan.geos.begin(), plan.geos.end(),
                     [](const std::vector<size_t>& a, const std::vector<size_t>& b) { return a.size() > b.size(); });
    return plan;
}

} // namespace vector_export
