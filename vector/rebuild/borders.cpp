#include "vector/rebuild/borders.hpp"

#include <algorithm>
#include <mutex>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <numeric>
#include <tuple>
#include <utility>

#include "vector/common/interrupt.hpp"
#include "vector/common/threads.hpp"
#include "vector/rebuild/disjoint_sets.hpp"
#include "vector/rebuild/geos.hpp"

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
    // Segments from one end (as round a point many pieces meet at) meet
    // beyond it only when they run along each other.
    if (p1 == q1 || p1 == q2 || p2 == q1 || p2 == q2) {
        const E7Point shared = (p1 == q1 || p1 == q2) ? p1 : p2;
        const E7Point p = shared == p1 ? p2 : p1, q = shared == q1 ? q2 : q1;
        if (p == q) return true;
        if (orientation(shared, p, q) != 0) return false;
        // On one line from the shared end: along each other when on one side.
        return Wide(int64_t(p.lon) - shared.lon) * (int64_t(q.lon) - shared.lon) +
                   Wide(int64_t(p.lat) - shared.lat) * (int64_t(q.lat) - shared.lat) >
               0;
    }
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

// Calls meet(i, j) for every two of the boxes `which` that meet or overlap
// (closed), i before j in west order, by a sweep from west to east: boxes
// that meet only at a point or along a side are pairs too. `report(i, j)`
// says whether this sweep reports the pair.
template <typename Meet, typename Report>
void sweepBoxes(const std::vector<Box>& boxes, std::vector<uint32_t>& which, Meet& meet, Report report)
{
    std::sort(which.begin(), which.end(), [&](uint32_t a, uint32_t b) {
        return std::tie(boxes[a].west, a) < std::tie(boxes[b].west, b);
    });
    std::vector<uint32_t> open;
    size_t step = 0;
    for (uint32_t i : which) {
        if (++step % 4096 == 0) checkInterrupt();
        const Box& box = boxes[i];
        size_t kept = 0;
        for (uint32_t j : open) {
            if (boxes[j].east < box.west) continue;
            open[kept++] = j;
            if (boxes[j].north >= box.south && boxes[j].south <= box.north && report(j, i)) meet(j, i);
        }
        open.resize(kept);
        open.push_back(i);
    }
}

// Calls meet(band, i, j) for every two boxes that meet or overlap (closed),
// each pair once. Many small boxes (the outlines of many lakes) are swept
// band by band of latitude, on up to `threads` threads, so that a sweep
// holds only the boxes open in its band; a pair is reported in the band
// where the higher of their south sides lies, from the thread sweeping it,
// after bands(count) has said how many bands there are. forMeetingBoxes
// does the same on this thread without the bands.
template <typename Bands, typename Meet>
void forMeetingBoxesInBands(const std::vector<Box>& boxes, unsigned threads, Bands bands, Meet meet)
{
    Box all;
    for (const Box& box : boxes) all.add(box);
    const int64_t height = int64_t(all.north) - all.south + 1;
    const int64_t count = boxes.size() < 4096 ? 1 : std::min<int64_t>(256, int64_t(boxes.size() / 1024));
    const int64_t band = std::max<int64_t>(1, (height + count - 1) / std::max<int64_t>(1, count));
    auto bandOf = [&](int32_t lat) { return (int64_t(lat) - all.south) / band; };
    // Boxes as tall as several bands would be swept many times over.
    size_t spans = 0;
    for (const Box& box : boxes)
        if (box.south <= box.north) spans += size_t(bandOf(box.north) - bandOf(box.south) + 1);
    std::vector<uint32_t> which;
    if (count <= 1 || spans > 2 * boxes.size()) {
        bands(size_t(1));
        which.resize(boxes.size());
        std::iota(which.begin(), which.end(), uint32_t(0));
        auto inBand = [&](uint32_t i, uint32_t j) { meet(size_t(0), i, j); };
        sweepBoxes(boxes, which, inBand, [](uint32_t, uint32_t) { return true; });
        return;
    }
    std::vector<std::vector<uint32_t>> members(size_t(bandOf(all.north) + 1));
    for (uint32_t i = 0; i < boxes.size(); ++i)
        if (boxes[i].south <= boxes[i].north)
            for (int64_t b = bandOf(boxes[i].south); b <= bandOf(boxes[i].north); ++b) members[size_t(b)].push_back(i);
    bands(members.size());
    inParallel(members.size(), threads, [&](size_t b) {
        auto inBand = [&](uint32_t i, uint32_t j) { meet(b, i, j); };
        sweepBoxes(boxes, members[b], inBand, [&](uint32_t i, uint32_t j) {
            return bandOf(std::max(boxes[i].south, boxes[j].south)) == int64_t(b);
        });
        members[b] = {};
    });
}

template <typename Meet>
void forMeetingBoxes(const std::vector<Box>& boxes, Meet meet)
{
    forMeetingBoxesInBands(
        boxes, 1, [](size_t) {}, [&](size_t, uint32_t i, uint32_t j) { meet(i, j); });
}

// The same for boxes of two kinds, [0, first) and [first, end), calling
// meet(i, j) only for pairs of one of each, i of the first kind: a sweep
// that holds the open boxes of each kind apart, so that many boxes of one
// kind cost little when the other kind is rare.
template <typename Meet>
void forMeetingBoxes(const std::vector<Box>& boxes, uint32_t first, Meet meet)
{
    std::vector<uint32_t> order(boxes.size());
    std::iota(order.begin(), order.end(), uint32_t(0));
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return std::tie(boxes[a].west, a) < std::tie(boxes[b].west, b);
    });
    std::vector<uint32_t> open[2];
    size_t step = 0;
    for (uint32_t i : order) {
        if (++step % 4096 == 0) checkInterrupt();
        const Box& box = boxes[i];
        const bool second = i >= first;
        std::vector<uint32_t>& others = open[!second];
        size_t kept = 0;
        for (uint32_t j : others) {
            if (boxes[j].east < box.west) continue;
            others[kept++] = j;
            if (boxes[j].north >= box.south && boxes[j].south <= box.north) second ? meet(j, i) : meet(i, j);
        }
        others.resize(kept);
        // Drops closed boxes of its own kind now and then.
        std::vector<uint32_t>& own = open[second];
        if (own.size() > 64 && step % 64 == 0)
            own.erase(std::remove_if(own.begin(), own.end(), [&](uint32_t j) { return boxes[j].east < box.west; }),
                      own.end());
        own.push_back(i);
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

// Disjoint sets of parts, each named by its smallest part.
using Sets = DisjointSets<uint32_t>;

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

// A ring of a feature without its closing point, as walked.
using OpenRing = std::vector<E7Point>;

// A valid polygon, or a piece that GEOS must take whole, for the border
// cancelling: the parts of one origin (a piece, or the pieces GEOS
// dissolved together) are settled or dissolved again together.
struct Part {
    uint32_t piece = 0;       // the first piece of what it stands for
    uint32_t origin = 0;      // a piece, or pieces.size() + a dissolved set
    uint32_t feature = 0;     // parts of one feature of GEOS's share it (0: none)
    bool whole = false;       // a piece for GEOS as it is, without rings
    // A piece as stored that touches itself or runs back along itself: its
    // edges may meet, and those it runs along both ways cancel.
    bool raw = false;
    uint32_t firstRing = 0;   // in the ring pool, outer ring first, surface on the left
    uint32_t rings = 0;
    // A piece's own ring, fetched again where needed rather than held:
    // without its repeated points, turned round where `reversed`.
    bool fromPiece = false;
    bool reversed = false;
    uint32_t points = 0;  // of such a ring
    Box box;
};

// The rings of all parts one after the other: a few bytes a ring beside
// their points, where a vector each would cost more than the points.
struct RingPool {
    std::vector<E7Point> points;
    std::vector<uint64_t> starts{0};  // ring r is points [starts[r], starts[r + 1])

    uint32_t add(const std::vector<E7Point>& ring)
    {
        points.insert(points.end(), ring.begin(), ring.end());
        starts.push_back(points.size());
        return uint32_t(starts.size() - 2);
    }
    const E7Point* data(uint32_t r) const { return points.data() + starts[r]; }
    size_t size(uint32_t r) const { return size_t(starts[r + 1] - starts[r]); }
    OpenRing ring(uint32_t r) const { return OpenRing(data(r), data(r) + size(r)); }
};




Box boxOf(E7Point a, E7Point b)
{
    Box box;
    box.add(a);
    box.add(b);
    return box;
}

// Sorts the segments and drops those two parts hold in opposite
// directions, joining the parts: a border inside their union. A segment
// held more often, or twice in one direction, is an overlap: a spot of
// trouble.
template <typename Join>
void cancelShared(std::vector<Segment>& segments, Join join, std::vector<Box>& spots, unsigned threads = 1)
{
    sortInParallel(
        segments.begin(), segments.end(),
        [](const Segment& a, const Segment& b) {
            if (a.lowKey != b.lowKey) return a.lowKey < b.lowKey;
            if (a.highKey != b.highKey) return a.highKey < b.highKey;
            return std::make_pair(a.part, a.forward) < std::make_pair(b.part, b.forward);
        },
        threads);
    size_t kept = 0;
    for (size_t i = 0; i < segments.size();) {
        size_t j = i + 1;
        while (j < segments.size() && sameLine(segments[i], segments[j])) ++j;
        if (j - i == 2 && segments[i].forward != segments[i + 1].forward) {
            join(segments[i].part, segments[i + 1].part);
        } else {
            if (j - i > 1) spots.push_back(boxOf(segments[i].low(), segments[i].high()));
            for (size_t k = i; k < j; ++k) segments[kept++] = segments[k];
        }
        i = j;
    }
    segments.resize(kept);
    checkInterrupt();
}

void cancelShared(std::vector<Segment>& segments, Sets& sets, std::vector<Box>& spots, unsigned threads)
{
    cancelShared(segments, [&](uint32_t a, uint32_t b) { sets.join(a, b); }, spots, threads);
}

// Where the segments left meet other than end to end: a crossing, or a
// point of one touching the inside of an edge of another, is a spot of
// trouble; a stretch of border that two parts share with different points
// on it is cut at every one of those points, so that it cancels as a whole.
// A point where a part touches the inside of an edge of another, and the
// two parts.
struct PointTouch {
    E7Point at;
    uint32_t a, b;
};

void splitSharedStretches(std::vector<Segment>& segments, const std::vector<Part>& parts, std::vector<Box>& spots,
                          std::vector<PointTouch>& touched, unsigned threads)
{
    std::vector<Box> boxes(segments.size());
    for (size_t i = 0; i < segments.size(); ++i) boxes[i] = boxOf(segments[i].low(), segments[i].high());
    struct Touch {
        uint32_t segment;
        uint64_t point;
        uint32_t other;  // the part that touches it
    };
    // What each band of the sweep finds, taken in band order.
    struct Found {
        std::vector<std::pair<uint32_t, uint64_t>> cuts;  // segment, point
        std::vector<Touch> touches;
        std::vector<Box> spots;
    };
    std::vector<Found> found;
    // The point p lies inside the segment s (not at its ends), given that it
    // lies on its line.
    auto inside = [](const Segment& s, E7Point p) { return s.low() < p && p < s.high(); };
    forMeetingBoxesInBands(boxes, threads, [&](size_t bands) { found.resize(bands); }, [&](size_t band, uint32_t a, uint32_t b) {
        std::vector<std::pair<uint32_t, uint64_t>>& cuts = found[band].cuts;
        std::vector<Touch>& touches = found[band].touches;
        const Segment &s = segments[a], &t = segments[b];
        // A valid polygon's edges never meet but end to end.
        if (s.part == t.part && !parts[s.part].raw) return;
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
        if (o1 == 0) touches.push_back({a, orderKey(t1), t.part});
        else if (o2 == 0) touches.push_back({a, orderKey(t2), t.part});
        else if (o3 == 0) touches.push_back({b, orderKey(s1), s.part});
        else if (o4 == 0) touches.push_back({b, orderKey(s2), s.part});
        else {
            // A crossing lies where both boxes do.
            Box where = boxes[a];
            where.west = std::max(where.west, boxes[b].west);
            where.south = std::max(where.south, boxes[b].south);
            where.east = std::min(where.east, boxes[b].east);
            where.north = std::min(where.north, boxes[b].north);
            found[band].spots.push_back(where);
        }
    });
    std::vector<std::pair<uint32_t, uint64_t>> cuts;
    std::vector<Touch> touches;
    for (Found& band : found) {
        cuts.insert(cuts.end(), band.cuts.begin(), band.cuts.end());
        touches.insert(touches.end(), band.touches.begin(), band.touches.end());
        spots.insert(spots.end(), band.spots.begin(), band.spots.end());
        band = {};
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (const Touch& touch : touches)
        if (!std::binary_search(cuts.begin(), cuts.end(), std::make_pair(touch.segment, touch.point)))
            touched.push_back({pointOf(touch.point), segments[touch.segment].part, touch.other});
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

// A direction from a point, compared by angle counter-clockwise from the
// east, exactly.
struct Ray {
    int64_t dx, dy;
    uint32_t component;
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
// passes must not overlap. A pass arrives on one edge and leaves on another,
// its surface on the left: counter-clockwise from its leaving edge to its
// arriving edge. Round the point, each leaving edge must be followed by an
// arriving edge of the same component (parts joined so far), and no two
// edges may point the same way; else the point is a spot of trouble.
void checkMeetingPoints(const std::vector<Segment>& segments, Sets& sets, std::vector<Box>& spots, unsigned threads)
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
    sortInParallel(
        ends.begin(), ends.end(),
        [](const End& a, const End& b) {
            return std::tie(a.point, a.segment, a.out) < std::tie(b.point, b.segment, b.out);
        },
        threads);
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
            bool apart = true;
            for (size_t k = 0; apart && k < rays.size(); ++k) {
                const Ray& a = rays[k];
                const Ray& b = rays[(k + 1) % rays.size()];
                if (!rayBefore(a, b) && !rayBefore(b, a)) apart = false;
                if (a.out && (b.out || b.component != a.component)) apart = false;
            }
            if (!apart) spots.push_back(boxOf(at, at));
        }
        i = j;
    }
    checkInterrupt();
}

// A position in twice its coordinates: the middle of a segment on the grid.
struct Doubled {
    int64_t x, y;
};

Doubled middleOf(const OpenRing& ring)
{
    return {int64_t(ring[0].lon) + ring[1].lon, int64_t(ring[0].lat) + ring[1].lat};
}

// Whether `point` lies inside the ring: an odd number of its edges crosses
// the ray from it to the east. The point lies on none of them.
bool insideRing(Doubled point, const OpenRing& ring)
{
    bool inside = false;
    for (size_t i = 0; i < ring.size(); ++i) {
        const Doubled u{2 * int64_t(ring[i].lon), 2 * int64_t(ring[i].lat)};
        const E7Point next = ring[i + 1 == ring.size() ? 0 : i + 1];
        const Doubled v{2 * int64_t(next.lon), 2 * int64_t(next.lat)};
        if ((u.y > point.y) == (v.y > point.y)) continue;
        const Wide cross = Wide(v.x - u.x) * (point.y - u.y) - Wide(v.y - u.y) * (point.x - u.x);
        // Upward edges have the point on their left when it is west of
        // them, downward ones on their right.
        if ((v.y > u.y) == (cross > 0)) inside = !inside;
    }
    return inside;
}

// Whether `point` lies inside the surface of the rings (an outer ring and
// its holes).
bool insideRings(Doubled point, const std::vector<OpenRing>& rings)
{
    bool inside = false;
    for (const OpenRing& ring : rings) inside = inside != insideRing(point, ring);
    return inside;
}

// The polygons of one component, each its outer ring and then its holes.
using Polygons = std::vector<std::vector<OpenRing>>;

// Cuts a ring that passes a point more than once into rings that pass each
// of their points once, touching where it touched itself: two polygons
// that touch at a point, or a hole that touches its outer ring there, as
// GEOS gives them.
void splitAtRepeats(OpenRing ring, std::vector<OpenRing>& out)
{
    std::vector<OpenRing> pending{std::move(ring)};
    std::vector<std::pair<E7Point, size_t>> seen;
    while (!pending.empty()) {
        OpenRing current = std::move(pending.back());
        pending.pop_back();
        seen.clear();
        for (size_t i = 0; i < current.size(); ++i) seen.emplace_back(current[i], i);
        std::sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) {
            return std::tie(a.first, a.second) < std::tie(b.first, b.second);
        });
        size_t first = current.size(), second = 0;
        for (size_t k = 1; k < seen.size(); ++k)
            if (seen[k].first == seen[k - 1].first && seen[k - 1].second < first) {
                first = seen[k - 1].second;
                second = seen[k].second;
            }
        if (first == current.size()) {
            out.push_back(std::move(current));
            continue;
        }
        OpenRing loop(current.begin() + long(first), current.begin() + long(second));
        current.erase(current.begin() + long(first), current.begin() + long(second));
        pending.push_back(std::move(loop));
        pending.push_back(std::move(current));
    }
}

// The polygons the component's remaining segments [begin, end) (sorted by
// their first point) walk, each ring passing each of its points once; a
// hole belongs to the smallest outer ring round it. None when the segments
// do not close into rings, or the rings show an overlap or cut the surface
// apart at points; `troubles` then gets where, where that is known.
Polygons walkRings(const std::vector<Segment>& segments, size_t begin, size_t end, bool checkHoles,
                   bool outersApart, std::vector<Box>& troubles)
{
    bool failed = false;
    auto boxOfRing = [](const OpenRing& ring) {
        Box box;
        for (E7Point p : ring) box.add(p);
        return box;
    };
    std::vector<OpenRing> outers, holes, rings;
    std::vector<bool> walked(end - begin, false);
    for (size_t start = begin; start < end; ++start) {
        if (walked[start - begin]) continue;
        OpenRing ring;
        for (size_t at = start;;) {
            walked[at - begin] = true;
            ring.push_back(segments[at].from());
            const uint64_t to = segments[at].toKey();
            size_t next = size_t(std::lower_bound(segments.begin() + long(begin), segments.begin() + long(end), to,
                                                  [](const Segment& s, uint64_t k) { return s.fromKey() < k; }) -
                                 segments.begin());
            // Where several edges leave, any not walked yet: rings that pass
            // a point twice are cut there below.
            while (next < end && segments[next].fromKey() == to && walked[next - begin] && next != start) ++next;
            if (next == end || segments[next].fromKey() != to) return {};
            if (next == start) break;
            at = next;
        }
        rings.clear();
        splitAtRepeats(std::move(ring), rings);
        for (OpenRing& piece : rings) {
            const Wide area = doubleArea(piece);
            if (area == 0) {
                troubles.push_back(boxOfRing(piece));
                failed = true;
                continue;
            }
            (area > 0 ? outers : holes).push_back(std::move(piece));
        }
    }
    if (outers.empty()) return {};
    if (outers.size() + holes.size() > 1 && !(outersApart && holes.empty())) {
        // Rings that touch round in a circle (two touching at two points,
        // or three each touching the next) cut the surface apart in a way
        // their rings alone do not tell: for GEOS. Outer rings alone that
        // are areas apart may touch so: what lies between them is outside.
        std::vector<std::pair<E7Point, uint32_t>> points;
        uint32_t count = 0;
        for (const std::vector<OpenRing>* list : {&outers, &holes})
            for (const OpenRing& r : *list) {
                for (E7Point p : r) points.emplace_back(p, count);
                ++count;
            }
        std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) {
            return std::tie(a.first, a.second) < std::tie(b.first, b.second);
        });
        Sets touching(count);
        for (size_t i = 0; i < points.size();) {
            size_t j = i + 1;
            while (j < points.size() && points[j].first == points[i].first) ++j;
            for (size_t k = i + 1; k < j; ++k) {
                if (touching.find(points[i].second) == touching.find(points[k].second)) {
                    troubles.push_back(boxOf(points[i].first, points[i].first));
                    failed = true;
                }
                touching.join(points[i].second, points[k].second);
            }
            i = j;
        }
    }
    // An outer ring inside the surface of the others (inside an outer ring
    // and not in its holes) bounds surface counted twice: an overlap the
    // segments alone did not show. Holes cannot nest so.
    if (outers.size() > 1) {
        std::vector<Box> boxes;
        for (const std::vector<OpenRing>* list : {&outers, &holes})
            for (const OpenRing& r : *list) {
                boxes.emplace_back();
                for (E7Point p : r) boxes.back().add(p);
            }
        for (size_t a = 0; a < outers.size(); ++a) {
            const Doubled middle = middleOf(outers[a]);
            bool inside = false;
            size_t k = 0;
            for (const std::vector<OpenRing>* list : {&outers, &holes})
                for (const OpenRing& r : *list) {
                    const Box& box = boxes[k++];
                    if (&r == &outers[a] || 2 * int64_t(box.west) > middle.x || 2 * int64_t(box.east) < middle.x ||
                        2 * int64_t(box.south) > middle.y || 2 * int64_t(box.north) < middle.y)
                        continue;
                    if (insideRing(middle, r)) inside = !inside;
                }
            if (inside) {
                troubles.push_back(boxes[a]);
                failed = true;
            }
        }
    }
    if (failed) return {};
    Polygons polygons(outers.size());
    std::vector<Wide> areas;
    for (size_t k = 0; k < outers.size(); ++k) {
        areas.push_back(doubleArea(outers[k]));
        polygons[k].push_back(std::move(outers[k]));
    }
    // Rings of valid polygons joined along their borders make holes inside
    // the surface only; a piece as stored may loop the other way round
    // outside it, or inside a hole: surface counted negative, for GEOS.
    if (checkHoles) {
        std::vector<Box> boxes;
        for (const OpenRing& hole : holes) boxes.push_back(boxOfRing(hole));
        for (size_t a = 0; a < holes.size(); ++a) {
            const Doubled middle = middleOf(holes[a]);
            bool inside = false;
            for (const std::vector<OpenRing>& polygon : polygons)
                inside = inside != insideRing(middle, polygon.front());
            for (size_t b = 0; b < holes.size() && inside; ++b)
                if (b != a && boxes[a].within(boxes[b]) && insideRing(middle, holes[b])) inside = false;
            if (!inside) {
                troubles.push_back(boxes[a]);
                failed = true;
            }
        }
        if (failed) return {};
    }
    for (OpenRing& hole : holes) {
        size_t owner = 0;
        if (polygons.size() > 1) {
            owner = polygons.size();
            const Doubled middle = middleOf(hole);
            for (size_t k = 0; k < polygons.size(); ++k)
                if ((owner == polygons.size() || areas[k] < areas[owner]) &&
                    insideRing(middle, polygons[k].front()))
                    owner = k;
            if (owner == polygons.size()) {
                troubles.push_back(boxOfRing(hole));
                return {};
            }
        }
        polygons[owner].push_back(std::move(hole));
    }
    return polygons;
}

// Which of the polygons of one component (touching at points only) an
// edge of one of its parts lies in: the polygon whose ring runs along it,
// else the one whose surface holds its middle (its surface is on the left
// of the edge, inside the union); none for an edge that bounds no surface
// of them, as a spike.
class PolygonOfEdge {
public:
    explicit PolygonOfEdge(const Polygons& polygons) : polygons(polygons)
    {
        for (uint32_t p = 0; p < polygons.size(); ++p) {
            boxes.emplace_back();
            for (const OpenRing& ring : polygons[p])
                for (size_t i = 0; i < ring.size(); ++i) {
                    boxes.back().add(ring[i]);
                    edges.push_back({orderKey(ring[i]), orderKey(ring[i + 1 == ring.size() ? 0 : i + 1]), p});
                }
        }
        std::sort(edges.begin(), edges.end());
    }

    size_t operator()(E7Point a, E7Point b) const
    {
        const Edge key{orderKey(a), orderKey(b), 0};
        auto at = std::lower_bound(edges.begin(), edges.end(), key);
        if (at != edges.end() && at->from == key.from && at->to == key.to) return at->polygon;
        const Doubled middle{int64_t(a.lon) + b.lon, int64_t(a.lat) + b.lat};
        for (size_t p = 0; p < polygons.size(); ++p) {
            const Box& box = boxes[p];
            if (2 * int64_t(box.west) > middle.x || 2 * int64_t(box.east) < middle.x ||
                2 * int64_t(box.south) > middle.y || 2 * int64_t(box.north) < middle.y)
                continue;
            if (insideRings(middle, polygons[p])) return p;
        }
        return SIZE_MAX;
    }

private:
    struct Edge {
        uint64_t from, to;
        uint32_t polygon;
        bool operator<(const Edge& o) const { return std::tie(from, to) < std::tie(o.from, o.to); }
    };
    const Polygons& polygons;
    std::vector<Box> boxes;
    std::vector<Edge> edges;
};

// The edges of a piece's surface as stored that bound its surface: its
// ring's edges but those it runs along both ways (cut lines and spikes,
// which cancel).
std::vector<std::pair<E7Point, E7Point>> boundingEdges(const OpenRing& ring)
{
    std::vector<std::pair<uint64_t, uint64_t>> keys;
    for (size_t i = 0; i < ring.size(); ++i)
        keys.emplace_back(orderKey(ring[i]), orderKey(ring[i + 1 == ring.size() ? 0 : i + 1]));
    std::vector<std::pair<uint64_t, uint64_t>> sorted(keys);
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::pair<E7Point, E7Point>> edges;
    for (const auto& [from, to] : keys)
        if (!std::binary_search(sorted.begin(), sorted.end(), std::make_pair(to, from)))
            edges.emplace_back(pointOf(from), pointOf(to));
    return edges;
}

// A walked polygon (its outer ring, then its holes) as the output writes it.
RebuiltPolygon writtenPolygon(std::vector<OpenRing> polygon)
{
    RebuiltPolygon written;
    written.outer = writtenRing(std::move(polygon.front()));
    for (size_t r = 1; r < polygon.size(); ++r) written.inners.push_back(writtenRing(std::move(polygon[r])));
    std::sort(written.inners.begin(), written.inners.end());
    return written;
}

// A piece GEOS made valid here: why and where it was not valid.
struct MadeValid {
    size_t piece;
    std::string invalid;
    E7Point where;
};

// Spots are widened by this many grid units: what snapping a crossing to
// the grid changes lies within them.
constexpr int32_t spotMargin = 2;

Box widened(Box box)
{
    auto add = [](int32_t v, int32_t d) { return int32_t(std::clamp<int64_t>(int64_t(v) + d, INT32_MIN, INT32_MAX)); };
    box.west = add(box.west, -spotMargin);
    box.south = add(box.south, -spotMargin);
    box.east = add(box.east, spotMargin);
    box.north = add(box.north, spotMargin);
    return box;
}

// About how many segments are sorted at a time to find those that cancel.
constexpr uint64_t bucketSegments = uint64_t(1) << 19;

// After this many rounds of dissolving spots of trouble with GEOS, what is
// left in trouble goes to GEOS by whole components.
constexpr int lastRound = 4;

} // namespace

AreaPlan planAreas(const std::vector<Ring>& pieces)
{
    return planAreas(pieces.size(), [&](size_t p) { return pieces[p]; });
}

AreaPlan planAreas(size_t n, const std::function<Ring(size_t)>& pieceRing, unsigned threads)
{
    AreaPlan plan;

    // Each piece as parts, valid polygons whose surface lies on the left of
    // their edges: a simple ring as it is; any other ring as GEOS makes it
    // valid, where that stays on the grid; else the piece whole.
    // Pieces are taken in runs on up to `threads` threads, each run's parts,
    // rings and repairs in piece order, and the runs joined in their order:
    // the same parts as one thread makes.
    struct PartsRun {
        std::vector<Part> parts;
        RingPool pool;
        std::vector<MadeValid> madeValid;
        std::vector<AreaTrouble> troubles;
        size_t empty = 0;
    };
    auto addPiece = [&](size_t p, PartsRun& run, std::vector<E7Point>& ring) {
        const Ring stored = pieceRing(p);
        openRing(stored, ring);
        const Shape shape = shapeOf(ring);
        Part part;
        part.piece = part.origin = uint32_t(p);
        if (shape == Shape::simple) {
            part.reversed = doubleArea(ring) < 0;
            for (E7Point q : ring) part.box.add(q);
            part.fromPiece = true;
            part.points = uint32_t(ring.size());
            part.rings = 1;
            run.parts.push_back(std::move(part));
            return;
        }
        if (shape == Shape::other && doubleArea(ring) != 0) {
            // As stored, with the lines it runs along both ways to
            // cancel and its touches to check like those between pieces;
            // GEOS only says why it is not valid.
            std::string why;
            E7Point where{0, 0};
            bool valid = true;
            try {
                valid = pieceValidity(stored, why, where);
            } catch (const GeosError&) {
                for (E7Point q : ring) part.box.add(q);
                part.whole = true;
                run.parts.push_back(std::move(part));
                return;
            }
            part.reversed = doubleArea(ring) < 0;
            for (E7Point q : ring) part.box.add(q);
            part.raw = true;
            part.fromPiece = true;
            part.points = uint32_t(ring.size());
            part.rings = 1;
            run.parts.push_back(std::move(part));
            if (!valid) run.madeValid.push_back(MadeValid{p, std::move(why), where});
            return;
        }
        ValidPiece valid = shape == Shape::empty ? ValidPiece{true, false, {}, {}, {}} : validPiece(stored);
        if (!valid.onGrid) {
            for (E7Point q : ring) part.box.add(q);
            part.whole = true;
            run.parts.push_back(std::move(part));
            return;
        }
        if (valid.polygons.empty()) {
            ++run.empty;
            run.troubles.push_back({p, stored.empty() ? E7Point{0, 0} : stored.front(),
                                             "no surface on the E7 grid; left out", RepairKind::empty});
            return;
        }
        if (!valid.asStored) run.madeValid.push_back(MadeValid{p, std::move(valid.invalid), valid.where});
        for (auto& polygon : valid.polygons) {
            Part lobe = part;
            for (E7Point q : polygon.front()) lobe.box.add(q);
            lobe.firstRing = uint32_t(run.pool.starts.size() - 1);
            lobe.rings = uint32_t(polygon.size());
            for (const std::vector<E7Point>& ring : polygon) run.pool.add(ring);
            run.parts.push_back(std::move(lobe));
        }
    };
    const size_t runSize = std::max<size_t>(1024, n / (size_t(std::max(1u, threads)) * 8) + 1);
    std::vector<PartsRun> runs((n + runSize - 1) / runSize);
    inParallel(runs.size(), threads, [&](size_t r) {
        std::vector<E7Point> ring;
        for (size_t p = r * runSize; p < std::min(n, (r + 1) * runSize); ++p) {
            if (p % 1024 == 0) checkInterrupt();
            addPiece(p, runs[r], ring);
        }
    });
    std::vector<Part> parts;
    // A piece is one part but for the few GEOS splits; the vector grown by
    // doubling would hold up to twice that.
    parts.reserve(n + n / 64);
    RingPool pool;
    std::vector<MadeValid> madeValid;
    for (PartsRun& run : runs) {
        const uint32_t firstRing = uint32_t(pool.starts.size() - 1);
        for (Part& part : run.parts) {
            if (!part.fromPiece && !part.whole) part.firstRing += firstRing;
            parts.push_back(part);
        }
        const uint64_t base = pool.points.size();
        pool.points.insert(pool.points.end(), run.pool.points.begin(), run.pool.points.end());
        for (size_t r = 1; r < run.pool.starts.size(); ++r) pool.starts.push_back(base + run.pool.starts[r]);
        for (MadeValid& piece : run.madeValid) madeValid.push_back(std::move(piece));
        for (AreaTrouble& trouble : run.troubles) plan.settled.troubles.push_back(std::move(trouble));
        plan.settled.emptyLeftOut += run.empty;
        run = {};
    }

    // What GEOS dissolved, by origin: its pieces, repairs and empties.
    std::vector<std::vector<size_t>> dissolvedPieces;
    std::vector<AreaRebuild> dissolvedRepairs;
    uint32_t features = 0;
    // Adds the pieces of an origin to `members`: a piece itself, or the
    // pieces of a set GEOS dissolved, whose repairs then no longer stand.
    auto takeOrigin = [&](uint32_t origin, std::vector<size_t>& members) {
        if (origin < n) {
            members.push_back(origin);
            return;
        }
        std::vector<size_t>& earlier = dissolvedPieces[origin - n];
        members.insert(members.end(), earlier.begin(), earlier.end());
        earlier.clear();
        dissolvedRepairs[origin - n] = {};
    };
    auto sortedUnique = [](std::vector<size_t> members) {
        std::sort(members.begin(), members.end());
        members.erase(std::unique(members.begin(), members.end()), members.end());
        return members;
    };
    // Per piece: the settled areas that hold its parts, and the last one.
    std::vector<uint32_t> areasOf(n, 0), lastArea(n, UINT32_MAX);

    for (int round = 0;; ++round) {
        checkInterrupt();
        Sets sets(parts.size());
        std::vector<Box> spots;
        for (uint32_t k = 0; k < parts.size(); ++k) {
            const Part& part = parts[k];
            if (part.whole) spots.push_back(part.box);
            if (part.feature != 0 && k > 0 && parts[k - 1].feature == part.feature) sets.join(k - 1, k);
        }
        // Segments that cancel are equal: only some of them are held at a
        // time, and those left, the outlines, which are few.
        // The segments are sought band by band of the longitude of their
        // low end, each band about bucketSegments segments (with several
        // threads each takes bands of its own, smaller, so that they hold no
        // more segments at a time than one thread would). Two equal segments
        // lie in one band, and a band fetches only the parts whose boxes
        // reach into it, so that many small bands cost little more than one.
        // Band b holds the low ends of longitude bands[b] up to bands[b + 1].
        std::vector<int32_t> bands{INT32_MIN};
        std::vector<uint64_t> bandPoints{0};  // of the parts whose boxes begin in each band
        {
            const uint64_t target = std::max<uint64_t>(1, bucketSegments / std::max(1u, threads));
            std::vector<std::pair<int32_t, uint32_t>> wests;
            wests.reserve(parts.size());
            for (const Part& part : parts) {
                uint64_t points = part.fromPiece ? part.points : 0;
                if (!part.fromPiece)
                    for (uint32_t r = part.firstRing; r < part.firstRing + part.rings; ++r) points += pool.size(r);
                if (points > 0) wests.emplace_back(part.box.west, uint32_t(std::min<uint64_t>(points, UINT32_MAX)));
            }
            std::sort(wests.begin(), wests.end());
            uint64_t run = 0;
            for (const auto& [west, points] : wests) {
                if (run >= target && west > bands.back()) {
                    bands.push_back(west);
                    bandPoints.push_back(0);
                    run = 0;
                }
                run += points;
                bandPoints.back() += points;
            }
        }
        const size_t buckets = bands.size();
        struct Bucket {
            std::vector<Segment> left;  // the segments that did not cancel
            std::vector<std::pair<uint32_t, uint32_t>> joins;
            std::vector<Box> spots;
        };
        std::vector<Bucket> done(buckets);
        std::mutex joining;
        inParallel(buckets, threads, [&](size_t b) {
            const int64_t from = bands[b];
            const int64_t to = b + 1 < buckets ? int64_t(bands[b + 1]) : int64_t(INT32_MAX) + 1;
            std::vector<Segment> bucket;
            bucket.reserve(size_t(bandPoints[b] + bandPoints[b] / 8 + 1024));
            Ring fetched;
            std::vector<E7Point> cleaned;
            auto add = [&](uint32_t k, const E7Point* ring, size_t size) {
                for (size_t i = 0; i < size; ++i) {
                    const E7Point a = ring[i], c = ring[i + 1 == size ? 0 : i + 1];
                    const E7Point low = std::min(a, c);
                    if (low.lon < from || low.lon >= to) continue;
                    bucket.push_back(Segment{orderKey(low), orderKey(std::max(a, c)), k, a < c});
                }
            };
            for (uint32_t k = 0; k < parts.size(); ++k) {
                const Part& part = parts[k];
                if (part.box.east < from || part.box.west >= to) continue;
                if (part.fromPiece) {
                    fetched = pieceRing(part.piece);
                    openRing(fetched, cleaned);
                    if (part.reversed) std::reverse(cleaned.begin(), cleaned.end());
                    add(k, cleaned.data(), cleaned.size());
                } else {
                    for (uint32_t r = part.firstRing; r < part.firstRing + part.rings; ++r)
                        add(k, pool.data(r), pool.size(r));
                }
            }
            Bucket& out = done[b];
            cancelShared(bucket, [&](uint32_t x, uint32_t y) { out.joins.emplace_back(x, y); }, out.spots);
            out.left.assign(bucket.begin(), bucket.end());
            // The joins are many (nearly a pair for every two segments):
            // made at once rather than held.
            std::lock_guard<std::mutex> hold(joining);
            for (const auto& [x, y] : out.joins) sets.join(x, y);
            out.joins = {};
        });
        std::vector<Segment> segments;
        for (Bucket& bucket : done) {
            spots.insert(spots.end(), bucket.spots.begin(), bucket.spots.end());
            segments.insert(segments.end(), bucket.left.begin(), bucket.left.end());
            bucket = {};
        }
        std::vector<PointTouch> touched;
        splitSharedStretches(segments, parts, spots, touched, threads);
        cancelShared(segments, sets, spots, threads);
        checkMeetingPoints(segments, sets, spots, threads);

        // The polygons of each component; a component whose boundary does
        // not close is a spot of trouble, as is one inside another.
        for (Segment& s : segments) s.part = sets.find(s.part);  // from here on: the component
        std::sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) {
            return std::make_pair(a.part, a.fromKey()) < std::make_pair(b.part, b.fromKey());
        });
        std::vector<Polygons> walked(parts.size());
        std::vector<Box> componentBoxes(parts.size());
        // Per component: the one origin all its parts are of (UINT32_MAX:
        // several), a set GEOS dissolved where it is pieces.size() or more.
        std::vector<uint32_t> originOf(parts.size(), 0);
        // Components of areas of one set GEOS dissolved that the grid made
        // meet: written as GEOS made them, area by area.
        std::vector<bool> byFeature(parts.size(), false);
        std::vector<bool> hasRaw(parts.size(), false);  // a part as stored in the component
        // Per component of pieces alone, one of them stored as it is, that
        // walks into several polygons: the pieces of each polygon, which
        // are areas apart.
        std::unordered_map<uint32_t, std::vector<std::vector<uint32_t>>> piecesOfPolygons;
        std::vector<bool> fromGeos(parts.size(), false);  // an area of GEOS's in the component
        for (uint32_t k = 0; k < parts.size(); ++k) {
            const uint32_t root = sets.find(k);
            componentBoxes[root].add(parts[k].box);
            hasRaw[root] = hasRaw[root] || parts[k].raw;
            fromGeos[root] = fromGeos[root] || parts[k].origin >= n;
            uint32_t& origin = originOf[root];
            origin = root == k ? parts[k].origin : (origin == parts[k].origin ? origin : UINT32_MAX);
        }
        // Each component's rings are walked on their own, in runs of
        // components of about equal segments on up to `threads` threads;
        // the spots of the runs are taken in their order, as one thread
        // finds them.
        {
            std::vector<size_t> runStarts;  // the first segment of each run
            const size_t runSegments = std::max<size_t>(4096, segments.size() / (size_t(std::max(1u, threads)) * 8) + 1);
            for (size_t i = 0; i < segments.size();) {
                if (runStarts.empty() || i - runStarts.back() >= runSegments) runStarts.push_back(i);
                size_t j = i + 1;
                while (j < segments.size() && segments[j].part == segments[i].part) ++j;
                i = j;
            }
            runStarts.push_back(segments.size());
            std::vector<std::vector<Box>> runSpots(runStarts.size() - 1);
            inParallel(runSpots.size(), threads, [&](size_t r) {
                for (size_t i = runStarts[r]; i < runStarts[r + 1];) {
                    size_t j = i + 1;
                    while (j < runStarts[r + 1] && segments[j].part == segments[i].part) ++j;
                    const uint32_t root = segments[i].part;
                    walked[root] = walkRings(segments, i, j, hasRaw[root], hasRaw[root] && !fromGeos[root], runSpots[r]);
                    i = j;
                }
            });
            for (const std::vector<Box>& found : runSpots) spots.insert(spots.end(), found.begin(), found.end());
        }
        // Where a piece as stored touches itself at a point, its polygons
        // are areas apart unless other pieces join them. A component of
        // pieces alone is settled so here, each polygon it walks into an
        // area of its own named by its first piece, as GEOS makes it (lobes
        // that share a stretch of border walked into one ring already); a
        // component with a stored piece and areas of GEOS's that walks into
        // several polygons is left to GEOS.
        {
            std::unordered_map<uint32_t, PolygonOfEdge> finders;
            for (uint32_t k = 0; k < parts.size(); ++k)
                if (sets.find(k) == k && hasRaw[k] && !fromGeos[k] && walked[k].size() > 1) {
                    finders.emplace(k, PolygonOfEdge(walked[k]));
                    piecesOfPolygons[k].resize(walked[k].size());
                }
            // A part that is a valid polygon lies in one of them, found by
            // its first edge; a piece as stored may lie in several, found by
            // every edge that bounds its surface.
            Ring fetched;
            OpenRing ring;
            for (uint32_t k = 0; k < parts.size() && !finders.empty(); ++k) {
                const uint32_t root = sets.find(k);
                auto find = finders.find(root);
                if (find == finders.end()) continue;
                const Part& part = parts[k];
                std::vector<std::pair<E7Point, E7Point>> edges;
                if (part.fromPiece) {
                    fetched = pieceRing(part.piece);
                    openRing(fetched, ring);
                    if (part.reversed) std::reverse(ring.begin(), ring.end());
                } else {
                    ring = pool.ring(part.firstRing);
                }
                if (part.raw) edges = boundingEdges(ring);
                else if (ring.size() >= 2) edges.emplace_back(ring[0], ring[1]);
                for (const auto& [a, b] : edges) {
                    const size_t polygon = find->second(a, b);
                    if (polygon != SIZE_MAX) piecesOfPolygons[root][polygon].push_back(part.piece);
                }
            }
            for (auto& [root, polygons] : piecesOfPolygons)
                for (std::vector<uint32_t>& pieces : polygons) {
                    std::sort(pieces.begin(), pieces.end());
                    pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
                }
        }
        // Apart only where every polygon was found to hold a piece.
        for (auto known = piecesOfPolygons.begin(); known != piecesOfPolygons.end();)
            if (std::any_of(known->second.begin(), known->second.end(), [](const auto& p) { return p.empty(); }))
                known = piecesOfPolygons.erase(known);
            else
                ++known;
        for (uint32_t k = 0; k < parts.size(); ++k)
            if (parts[k].raw && walked[sets.find(k)].size() > 1 && !piecesOfPolygons.count(sets.find(k)))
                spots.push_back(parts[k].box);
        // A component whose rings do not walk goes to GEOS whole, but only
        // once no trouble is left elsewhere: often that trouble lies inside it.
        std::vector<Box> unwalked;
        for (uint32_t k = 0; k < parts.size(); ++k) {
            const uint32_t root = sets.find(k);
            if (!walked[root].empty() || parts[k].whole) continue;
            // Areas of GEOS's alone are what GEOS made them.
            if (originOf[root] >= n && originOf[root] != UINT32_MAX) {
                byFeature[root] = true;
                continue;
            }
            if (k == root) unwalked.push_back(componentBoxes[root]);
        }
        segments = {};
        {
            std::vector<uint32_t> roots;
            std::vector<Box> boxes;
            for (uint32_t k = 0; k < parts.size(); ++k)
                if (sets.find(k) == k) {
                    roots.push_back(k);
                    boxes.push_back(componentBoxes[k]);
                }
            // Tested exactly at the middle of an edge, which lies on no
            // other boundary (or a spot found above covers it); a component
            // whose rings did not walk only by its box.
            auto inside = [&](size_t a, size_t b) {
                if (!boxes[a].within(boxes[b])) return false;
                if (walked[roots[a]].empty() || walked[roots[b]].empty()) return true;
                const Doubled middle = middleOf(walked[roots[a]].front().front());
                for (const std::vector<OpenRing>& polygon : walked[roots[b]])
                    if (insideRings(middle, polygon)) return true;
                return false;
            };
            forMeetingBoxes(boxes, [&](uint32_t a, uint32_t b) {
                if (inside(a, b)) spots.push_back(boxes[a]);
                else if (inside(b, a)) spots.push_back(boxes[b]);
            });
        }

        // A part touching another at a point inside an edge: areas apart
        // where GEOS said so (both of one set it dissolved, in components
        // apart), else trouble, as GEOS must tell whether they overlap.
        const size_t firstForced = spots.size();
        for (const PointTouch& touch : touched)
            if (!(parts[touch.a].origin >= n && parts[touch.a].origin == parts[touch.b].origin &&
                  sets.find(touch.a) != sets.find(touch.b)))
                spots.push_back(boxOf(touch.at, touch.at));
        if (spots.empty()) spots = std::move(unwalked);

        // The parts near a spot, with every part of the same origin, make a
        // set for GEOS; each component holding none is settled.
        Sets sets2(parts.size());
        std::vector<bool> troubled(parts.size(), false);
        if (!spots.empty()) {
            std::vector<Box> boxes;
            for (const Part& part : parts) boxes.push_back(part.box);
            for (const Box& spot : spots) boxes.push_back(widened(spot));
            const uint32_t firstSpot = uint32_t(parts.size());
            // A spot among the areas of one set GEOS dissolved already is
            // what GEOS made of it: areas that touch at a point.
            std::vector<std::vector<uint32_t>> met(spots.size());
            forMeetingBoxes(boxes, firstSpot, [&](uint32_t part, uint32_t spot) {
                met[spot - firstSpot].push_back(part);
            });
            for (size_t spot = 0; spot < met.size(); ++spot) {
                std::vector<uint32_t>& near = met[spot];
                const uint32_t origin = near.empty() ? 0 : parts[near.front()].origin;
                if (spot < firstForced && origin >= n &&
                    std::all_of(near.begin(), near.end(), [&](uint32_t k) { return parts[k].origin == origin; })) {
                    // GEOS made these areas as they are, where they touch,
                    // cross or overlap on the grid: so they are written.
                    if (std::all_of(near.begin(), near.end(),
                                    [&](uint32_t k) { return originOf[sets.find(k)] == origin; })) {
                        for (uint32_t k : near) byFeature[sets.find(k)] = true;
                        continue;
                    }
                    // Where the grid made them meet other pieces, GEOS takes
                    // those pieces too: the whole of the components.
                    std::vector<bool> component(parts.size(), false);
                    for (uint32_t k : near) component[sets.find(k)] = true;
                    near.clear();
                    for (uint32_t k = 0; k < parts.size(); ++k)
                        if (component[sets.find(k)]) near.push_back(k);
                }
                for (uint32_t k : near) {
                    troubled[k] = true;
                    sets2.join(near.front(), k);
                }
            }
            std::vector<uint32_t> byOrigin(n + dissolvedPieces.size(), UINT32_MAX);
            for (uint32_t k = 0; k < parts.size(); ++k) {
                uint32_t& first = byOrigin[parts[k].origin];
                if (first == UINT32_MAX) first = k;
                else sets2.join(first, k);
            }
            if (round == lastRound)
                // Whole components from here on.
                for (uint32_t k = 0; k < parts.size(); ++k) sets2.join(k, sets.find(k));
            // A set is in trouble when any of its parts is.
            for (uint32_t k = 0; k < parts.size(); ++k)
                if (troubled[k]) troubled[sets2.find(k)] = true;
            for (uint32_t k = 0; k < parts.size(); ++k) troubled[k] = troubled[sets2.find(k)];
        }
        // A component settles when none of its parts is in trouble.
        std::vector<bool> blocked(parts.size(), false);
        for (uint32_t k = 0; k < parts.size(); ++k)
            if (troubled[k]) blocked[sets.find(k)] = true;
        std::vector<uint32_t> firstPiece(parts.size(), UINT32_MAX);
        for (uint32_t k = 0; k < parts.size(); ++k) {
            uint32_t& first = firstPiece[sets.find(k)];
            first = std::min(first, parts[k].piece);
        }
        // The sets for GEOS, as the origins of their parts.
        std::vector<std::vector<uint32_t>> sets3;
        {
            std::vector<int64_t> slot(parts.size(), -1);
            for (uint32_t k = 0; k < parts.size(); ++k) {
                if (!troubled[k]) continue;
                const uint32_t root = sets2.find(k);
                if (slot[root] < 0) {
                    slot[root] = int64_t(sets3.size());
                    sets3.emplace_back();
                }
                sets3[size_t(slot[root])].push_back(parts[k].origin);
            }
        }
        // The parts of settled components that were blocked wait for the
        // next round with the rest: kept in place, the first `kept` parts,
        // so that the parts are not held twice.
        size_t kept = 0;
        std::vector<std::pair<uint32_t, size_t>> featureAreas;  // feature, its place in plan.settled.areas
        for (uint32_t k = 0; k < parts.size(); ++k) {
            const uint32_t root = sets.find(k);
            if (byFeature[root] && !troubled[k] && !blocked[root]) {
                auto known = std::find_if(featureAreas.begin(), featureAreas.end(),
                                          [&](const auto& f) { return f.first == parts[k].feature; });
                if (known == featureAreas.end()) {
                    featureAreas.emplace_back(parts[k].feature, plan.settled.areas.size());
                    plan.settled.areas.push_back(RebuiltArea{parts[k].piece, {}});
                    known = featureAreas.end() - 1;
                }
                RebuiltPolygon written;
                written.outer = writtenRing(pool.ring(parts[k].firstRing));
                for (uint32_t r = 1; r < parts[k].rings; ++r)
                    written.inners.push_back(writtenRing(pool.ring(parts[k].firstRing + r)));
                std::sort(written.inners.begin(), written.inners.end());
                std::vector<RebuiltPolygon>& polygons = plan.settled.areas[known->second].polygons;
                polygons.insert(std::upper_bound(polygons.begin(), polygons.end(), written,
                                                 [](const RebuiltPolygon& a, const RebuiltPolygon& b) {
                                                     return a.outer < b.outer;
                                                 }),
                                std::move(written));
                continue;
            }
            if (troubled[k] || blocked[root] || walked[root].empty()) {
                if (!troubled[k]) parts[kept++] = parts[k];
                continue;
            }
            // A piece made valid here is split where its polygons end in
            // areas apart.
            const auto known = piecesOfPolygons.find(root);
            if (known == piecesOfPolygons.end() && parts[k].origin < n && lastArea[parts[k].origin] != root) {
                lastArea[parts[k].origin] = root;
                ++areasOf[parts[k].origin];
            }
            if (root != k) continue;
            if (known != piecesOfPolygons.end()) {
                const std::vector<std::vector<uint32_t>>& apart = known->second;
                for (size_t p = 0; p < apart.size(); ++p) {
                    for (uint32_t piece : apart[p]) ++areasOf[piece];
                    plan.settled.areas.push_back(
                        RebuiltArea{apart[p].front(), {writtenPolygon(std::move(walked[root][p]))}});
                }
                continue;
            }
            // Settled: the component as one feature.
            RebuiltArea area{firstPiece[root], {}};
            for (std::vector<OpenRing>& polygon : walked[root]) area.polygons.push_back(writtenPolygon(std::move(polygon)));
            std::sort(area.polygons.begin(), area.polygons.end(),
                      [](const RebuiltPolygon& a, const RebuiltPolygon& b) { return a.outer < b.outer; });
            plan.settled.areas.push_back(std::move(area));
        }
        if (sets3.empty()) {
            // Whatever is left unsettled without a spot of trouble (which the
            // checks above should never leave) goes to GEOS whole rather
            // than being lost.
            if (kept > 0) {
                std::vector<size_t> members;
                for (size_t k = 0; k < kept; ++k) takeOrigin(parts[k].origin, members);
                plan.geos.push_back(sortedUnique(std::move(members)));
            }
            parts = {};
            break;
        }
        // Each set dissolved by GEOS from its pieces: at the last round as
        // sets for the caller; before, here, its features parts again.
        std::vector<std::vector<size_t>> memberSets;
        for (const std::vector<uint32_t>& set : sets3) {
            std::vector<size_t> members;
            for (uint32_t origin : set) takeOrigin(origin, members);
            members = sortedUnique(std::move(members));
            if (round == lastRound) plan.geos.push_back(std::move(members));
            else memberSets.push_back(std::move(members));
        }
        parts.resize(kept);
        // The sets are dissolved by GEOS on up to `threads` threads, the
        // largest first, and taken in their order.
        std::vector<AreaRebuild> dissolvedSets(memberSets.size());
        {
            std::vector<size_t> sizes;
            for (const std::vector<size_t>& members : memberSets) sizes.push_back(members.size());
            largestFirst(sizes, threads, [&](size_t d) {
                std::vector<Ring> rings;
                for (size_t piece : memberSets[d]) rings.push_back(pieceRing(piece));
                dissolvedSets[d] = rebuildAreasByGeos(rings);
            });
        }
        OpenRing open;
        for (size_t d = 0; d < memberSets.size(); ++d) {
            std::vector<size_t>& members = memberSets[d];
            AreaRebuild& dissolved = dissolvedSets[d];
            const uint32_t origin = uint32_t(n + dissolvedPieces.size());
            for (RebuiltArea& area : dissolved.areas) {
                area.firstPiece = members[area.firstPiece];
                ++features;
                for (RebuiltPolygon& polygon : area.polygons) {
                    Part part;
                    part.piece = uint32_t(area.firstPiece);
                    part.origin = origin;
                    part.feature = features;
                    openRing(polygon.outer, open);
                    part.firstRing = pool.add(open);
                    part.rings = uint32_t(1 + polygon.inners.size());
                    for (E7Point q : polygon.outer) part.box.add(q);
                    for (const Ring& hole : polygon.inners) {
                        openRing(hole, open);
                        pool.add(open);
                    }
                    parts.push_back(std::move(part));
                }
            }
            for (AreaTrouble& trouble : dissolved.troubles) trouble.piece = members[trouble.piece];
            dissolved.areas.clear();
            dissolvedPieces.push_back(std::move(members));
            dissolvedRepairs.push_back(std::move(dissolved));
        }
        if (round == lastRound) break;
    }

    // What GEOS dissolved here says what it repaired; the pieces made valid
    // before say it themselves, split where their polygons became areas
    // apart.
    std::vector<bool> byGeos(n, false);
    for (size_t d = 0; d < dissolvedPieces.size(); ++d) {
        for (size_t piece : dissolvedPieces[d]) byGeos[piece] = true;
        plan.settled.emptyLeftOut += dissolvedRepairs[d].emptyLeftOut;
        for (AreaTrouble& trouble : dissolvedRepairs[d].troubles) plan.settled.troubles.push_back(std::move(trouble));
    }
    for (const std::vector<size_t>& set : plan.geos)
        for (size_t piece : set) byGeos[piece] = true;
    plan.throughGeos = size_t(std::count(byGeos.begin(), byGeos.end(), true));
    for (const MadeValid& piece : madeValid) {
        if (byGeos[piece.piece]) continue;
        const size_t apart = areasOf[piece.piece];
        const std::string reason = piece.invalid.empty() ? std::string("not valid") : piece.invalid;
        if (apart > 1)
            plan.settled.troubles.push_back({piece.piece, piece.where,
                                             reason + "; split into " + std::to_string(apart) + " areas",
                                             RepairKind::splitAtPinch});
        else
            plan.settled.troubles.push_back({piece.piece, piece.where, reason + "; made valid", RepairKind::madeValid});
    }
    std::sort(plan.settled.areas.begin(), plan.settled.areas.end(), [](const RebuiltArea& a, const RebuiltArea& b) {
        return std::tie(a.firstPiece, a.polygons.front().outer) < std::tie(b.firstPiece, b.polygons.front().outer);
    });
    std::stable_sort(plan.settled.troubles.begin(), plan.settled.troubles.end(),
                     [](const AreaTrouble& a, const AreaTrouble& b) { return a.piece < b.piece; });
    std::stable_sort(plan.geos.begin(), plan.geos.end(),
                     [](const std::vector<size_t>& a, const std::vector<size_t>& b) { return a.size() > b.size(); });
    return plan;
}

} // namespace vector_export
