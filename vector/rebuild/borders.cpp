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

// Disjoint sets of pieces, each named by its smallest piece, with a mark
// for the sets that go to GEOS.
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

// A boundary segment of a piece: its ends in ascending order, and whether
// the piece, walked counter-clockwise, runs from low to high.
struct Segment {
    uint64_t lowKey, highKey;
    uint32_t piece;
    bool forward;
    E7Point low() const { return pointOf(lowKey); }
    E7Point high() const { return pointOf(highKey); }
    E7Point from() const { return forward ? low() : high(); }
    E7Point to() const { return forward ? high() : low(); }
    uint64_t fromKey() const { return forward ? lowKey : highKey; }
};

bool sameLine(const Segment& a, const Segment& b) { return a.lowKey == b.lowKey && a.highKey == b.highKey; }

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
            const uint64_t to = segments[at].forward ? segments[at].highKey : segments[at].lowKey;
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

} // namespace

AreaPlan planAreas(const std::vector<Ring>& pieces)
{
    const size_t n = pieces.size();
    AreaPlan plan;
    std::vector<Shape> shapes(n);
    std::vector<Box> boxes(n);
    std::vector<Segment> segments;
    bool anyOther = false;
    {
        size_t vertices = 0;
        for (const Ring& piece : pieces) vertices += piece.size();
        segments.reserve(vertices);
        std::vector<E7Point> ring;
        for (size_t p = 0; p < n; ++p) {
            if (p % 1024 == 0) checkInterrupt();
            openRing(pieces[p], ring);
            shapes[p] = shapeOf(ring);
            if (shapes[p] == Shape::empty) {
                ++plan.settled.emptyLeftOut;
                plan.settled.troubles.push_back(
                    {p, ring.empty() ? E7Point{0, 0} : ring.front(), "no surface on the E7 grid; left out",
                     RepairKind::empty});
                continue;
            }
            for (E7Point q : ring) boxes[p].add(q);
            if (shapes[p] == Shape::other) {
                anyOther = true;
                continue;
            }
            if (doubleArea(ring) < 0) std::reverse(ring.begin(), ring.end());
            for (size_t i = 0; i < ring.size(); ++i) {
                const E7Point a = ring[i], b = ring[(i + 1) % ring.size()];
                segments.push_back(Segment{orderKey(std::min(a, b)), orderKey(std::max(a, b)), uint32_t(p), a < b});
            }
        }
    }

    // Segments two pieces hold in opposite directions are borders inside
    // their union: they join the pieces and vanish. A segment held more
    // often, or twice in one direction, is an overlap, for GEOS.
    Sets sets(n);
    std::sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) {
        if (a.lowKey != b.lowKey) return a.lowKey < b.lowKey;
        if (a.highKey != b.highKey) return a.highKey < b.highKey;
        return std::make_pair(a.piece, a.forward) < std::make_pair(b.piece, b.forward);
    });
    size_t kept = 0;
    for (size_t i = 0; i < segments.size();) {
        size_t j = i + 1;
        while (j < segments.size() && sameLine(segments[i], segments[j])) ++j;
        if (j - i == 2 && segments[i].forward != segments[i + 1].forward && segments[i].piece != segments[i + 1].piece) {
            sets.join(segments[i].piece, segments[i + 1].piece, false);
        } else {
            for (size_t k = i + 1; k < j; ++k) sets.join(segments[i].piece, segments[k].piece, true);
            for (size_t k = i; k < j; ++k) segments[kept++] = segments[k];
        }
        i = j;
    }
    segments.resize(kept);
    segments.shrink_to_fit();
    checkInterrupt();

    // Where the segments that remain meet other than end to end, pieces
    // cross, overlap or share part of a border.
    {
        std::vector<Box> segmentBoxes(segments.size());
        for (size_t i = 0; i < segments.size(); ++i) {
            segmentBoxes[i].add(segments[i].low());
            segmentBoxes[i].add(segments[i].high());
        }
        forMeetingBoxes(segmentBoxes, [&](uint32_t a, uint32_t b) {
            const Segment &s = segments[a], &t = segments[b];
            if (s.piece != t.piece && meetBeyondEnds(s.low(), s.high(), t.low(), t.high()))
                sets.join(s.piece, t.piece, true);
        });
    }
    // What GEOS makes of a piece that is not a simple ring stays within its
    // box: it goes to GEOS with every piece its box meets.
    if (anyOther) {
        forMeetingBoxes(boxes, [&](uint32_t a, uint32_t b) {
            if (shapes[a] == Shape::other || shapes[b] == Shape::other) sets.join(a, b, true);
        });
        for (uint32_t p = 0; p < n; ++p)
            if (shapes[p] == Shape::other) sets.join(p, p, true);
    }

    // The rings of each component not for GEOS.
    for (Segment& s : segments) s.piece = sets.find(s.piece);  // from here on: the component
    std::sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) {
        return std::make_pair(a.piece, a.fromKey()) < std::make_pair(b.piece, b.fromKey());
    });
    std::vector<Settled> settled;
    for (size_t i = 0; i < segments.size();) {
        size_t j = i + 1;
        while (j < segments.size() && segments[j].piece == segments[i].piece) ++j;
        const uint32_t root = segments[i].piece;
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
        if (settled.size() % 1024 == 0) checkInterrupt();
    }
    segments = {};

    // A component inside another, touching it at points at most: the two
    // overlap. Settled components are tested exactly at the middle of an
    // edge, which lies on no other boundary; components for GEOS by their
    // boxes.
    for (bool changed = true; changed;) {
        changed = false;
        std::vector<uint32_t> roots;
        std::vector<Box> rootBoxes;
        std::vector<int64_t> settledOf;  // per root in `roots`: its place in `settled`, or -1
        {
            std::vector<int64_t> place(n, -1);
            for (size_t k = 0; k < settled.size(); ++k) place[settled[k].root] = int64_t(k);
            std::vector<int64_t> slot(n, -1);
            for (uint32_t p = 0; p < n; ++p) {
                if (shapes[p] == Shape::empty) continue;
                const uint32_t root = sets.find(p);
                if (slot[root] < 0) {
                    slot[root] = int64_t(roots.size());
                    roots.push_back(root);
                    rootBoxes.push_back(place[root] >= 0 ? settled[size_t(place[root])].box : Box{});
                    settledOf.push_back(place[root]);
                }
                if (settledOf[size_t(slot[root])] < 0) rootBoxes[size_t(slot[root])].add(boxes[p]);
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
        settled.erase(std::remove_if(settled.begin(), settled.end(),
                                     [&](const Settled& feature) { return sets.forGeos(feature.root); }),
                      settled.end());
        checkInterrupt();
    }

    for (Settled& feature : settled) {
        RebuiltPolygon polygon;
        polygon.outer = writtenRing(std::move(feature.rings.front()));
        for (size_t r = 1; r < feature.rings.size(); ++r) polygon.inners.push_back(writtenRing(std::move(feature.rings[r])));
        std::sort(polygon.inners.begin(), polygon.inners.end());
        plan.settled.areas.push_back(RebuiltArea{feature.root, {std::move(polygon)}});
    }
    std::sort(plan.settled.areas.begin(), plan.settled.areas.end(),
              [](const RebuiltArea& a, const RebuiltArea& b) { return a.firstPiece < b.firstPiece; });

    std::vector<int64_t> setOf(n, -1);
    for (uint32_t p = 0; p < n; ++p) {
        if (shapes[p] == Shape::empty || !sets.forGeos(p)) continue;
        const uint32_t root = sets.find(p);
        if (setOf[root] < 0) {
            setOf[root] = int64_t(plan.geos.size());
            plan.geos.emplace_back();
        }
        plan.geos[size_t(setOf[root])].push_back(p);
    }
    std::stable_sort(plan.geos.begin(), plan.geos.end(),
                     [](const std::vector<size_t>& a, const std::vector<size_t>& b) { return a.size() > b.size(); });
    return plan;
}

} // namespace vector_export
