#include "vector/rebuild/dissolve.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

#include "vector/common/fail.hpp"
#include "vector/common/interrupt.hpp"
#include "vector/rebuild/borders.hpp"
#include "vector/rebuild/disjoint_sets.hpp"
#include "vector/rebuild/geos.hpp"

namespace vector_export {

namespace {

// Coordinates are E7 units throughout, so the grid of the output is the
// grid of size 1.
constexpr double e7Grid = 1.0;

// ---- GEOS geometry in and out ----------------------------------------------

// A ring's positions as x, y pairs.
std::vector<double> ringXY(const Ring& ring)
{
    std::vector<double> xy;
    xy.reserve(2 * ring.size() + 2);
    for (E7Point p : ring) {
        xy.push_back(p.lon);
        xy.push_back(p.lat);
    }
    return xy;
}

// A GEOS ring of x, y pairs that close on themselves, at least four points.
Geometry linearRing(const GeosContext& geos, const std::vector<double>& xy)
{
    if (xy.size() / 2 > std::numeric_limits<unsigned>::max()) fail("area ring of too many points");
    GEOSCoordSequence* sequence = GEOSCoordSeq_copyFromBuffer_r(geos.get(), xy.data(), unsigned(xy.size() / 2), 0, 0);
    if (!sequence) geos.fail("ring coordinates");
    return own(geos, GEOSGeom_createLinearRing_r(geos.get(), sequence), "ring");
}

// A polygon of one shell and its holes, which it takes over.
Geometry polygon(const GeosContext& geos, Geometry shell, std::vector<Geometry> holes)
{
    std::vector<GEOSGeometry*> raw;
    for (Geometry& hole : holes) raw.push_back(hole.release());
    return own(geos, GEOSGeom_createPolygon_r(geos.get(), shell.release(), raw.data(), unsigned(raw.size())),
               "polygon");
}

// A collection of `type` of the parts, which it takes over.
Geometry collection(const GeosContext& geos, int type, std::vector<Geometry> parts)
{
    std::vector<GEOSGeometry*> raw;
    for (Geometry& part : parts) raw.push_back(part.release());
    return own(geos, GEOSGeom_createCollection_r(geos.get(), type, raw.data(), unsigned(raw.size())), "collection");
}

// The polygon a ring outlines, as stored: possibly invalid. Null when the
// ring has fewer than three points, which GEOS cannot hold as a ring.
Geometry ringPolygon(const GeosContext& geos, const Ring& ring)
{
    std::vector<double> xy = ringXY(ring);
    if (!ring.empty() && ring.front() != ring.back()) {
        xy.push_back(ring.front().lon);
        xy.push_back(ring.front().lat);
    }
    if (xy.size() / 2 < 4) return Geometry(nullptr, {geos.get()});
    return polygon(geos, linearRing(geos, xy), {});
}

bool isEmpty(const GeosContext& geos, const GEOSGeometry* geometry)
{
    char empty = GEOSisEmpty_r(geos.get(), geometry);
    if (empty == 2) geos.fail("empty test");
    return empty == 1;
}

// Appends the non-empty polygons of `geometry` (of any kind, collections
// included) to `parts` as copies.
void collectPolygons(const GeosContext& geos, const GEOSGeometry* geometry, std::vector<Geometry>& parts)
{
    int type = GEOSGeomTypeId_r(geos.get(), geometry);
    if (type == GEOS_POLYGON) {
        if (!isEmpty(geos, geometry)) parts.push_back(own(geos, GEOSGeom_clone_r(geos.get(), geometry), "copy"));
    } else if (type == GEOS_MULTIPOLYGON || type == GEOS_GEOMETRYCOLLECTION) {
        int count = GEOSGetNumGeometries_r(geos.get(), geometry);
        for (int i = 0; i < count; ++i) collectPolygons(geos, GEOSGetGeometryN_r(geos.get(), geometry, i), parts);
    }
}

// The polygonal part of `geometry`, a polygon or a multipolygon: what
// make-valid keeps of collapsed rings (lines, points) is no surface.
Geometry polygonal(const GeosContext& geos, Geometry geometry)
{
    int type = GEOSGeomTypeId_r(geos.get(), geometry.get());
    if (type == GEOS_POLYGON || type == GEOS_MULTIPOLYGON) return geometry;
    std::vector<Geometry> parts;
    collectPolygons(geos, geometry.get(), parts);
    return collection(geos, GEOS_MULTIPOLYGON, std::move(parts));
}

// Fails naming `step` unless the geometry is valid by GEOS's test.
void requireValid(const GeosContext& geos, const GEOSGeometry* geometry, const char* step)
{
    char* reason = GEOSisValidReason_r(geos.get(), geometry);
    if (!reason) geos.fail("validity test");
    std::string text = reason;
    GEOSFree_r(geos.get(), reason);
    if (text != "Valid Geometry") throw GeosError(std::string("GEOS: ") + step + ": " + text);
}

// The polygons make-valid finds in `geometry`, checked: for rings crowded
// into slivers GEOS's make-valid has been seen to return a hole outside its
// shell.
Geometry madeValid(const GeosContext& geos, const GEOSGeometry* geometry)
{
    Geometry made = polygonal(geos, own(geos, GEOSMakeValid_r(geos.get(), geometry), "make valid"));
    requireValid(geos, made.get(), "make valid");
    return made;
}

Geometry validOnGrid(const GeosContext& geos, Geometry result);

// The polygonal part of `geometry`, valid or not, made valid on the E7 grid
// the robust way, for where the exact operations fail: snap rounding, which
// GEOS's overlay makes valid; where that fails too, every position rounded
// to the grid first and the rounded rings made valid.
Geometry robustOnGrid(const GeosContext& geos, const GEOSGeometry* geometry)
{
    try {
        Geometry snapped =
            polygonal(geos, own(geos, GEOSGeom_setPrecision_r(geos.get(), geometry, e7Grid, 0), "snap"));
        requireValid(geos, snapped.get(), "snap");
        return snapped;
    } catch (const GeosError&) {
    }
    Geometry rounded = own(geos, GEOSGeom_setPrecision_r(geos.get(), geometry, e7Grid, GEOS_PREC_NO_TOPO), "round");
    return validOnGrid(geos, madeValid(geos, rounded.get()));
}

// The polygons a stored ring encloses, valid, none of them empty; whether
// the ring was valid as stored, so that its one polygon is on the grid.
// When make-valid fails on the ring, the ring snapped to the grid stands in;
// `trouble` then says why, and stays empty otherwise.
struct ValidPolygons {
    std::vector<Geometry> polygons;
    bool asStored = false;
    std::string trouble;
    // Why a ring not valid as stored is not, and where, on the grid.
    std::string invalid;
    E7Point where{0, 0};
};

// Whether a geometry is valid by GEOS's test; when not, why and where.
bool validWhy(const GeosContext& geos, const GEOSGeometry* geometry, std::string& why, E7Point& where)
{
    char* reason = nullptr;
    GEOSGeometry* location = nullptr;
    char valid = GEOSisValidDetail_r(geos.get(), geometry, 0, &reason, &location);
    if (valid == 2) geos.fail("validity test");
    Geometry owned(location, {geos.get()});
    if (reason) {
        why = reason;
        GEOSFree_r(geos.get(), reason);
    }
    double x = 0, y = 0;
    if (location && GEOSGeomGetX_r(geos.get(), location, &x) == 1 && GEOSGeomGetY_r(geos.get(), location, &y) == 1 &&
        std::fabs(x) < 2147483647.0 && std::fabs(y) < 2147483647.0)
        where = E7Point{int32_t(std::lround(x)), int32_t(std::lround(y))};
    return valid == 1;
}

ValidPolygons validPolygons(const GeosContext& geos, const Ring& ring)
{
    ValidPolygons result;
    Geometry stored = ringPolygon(geos, ring);
    if (!stored) return result;
    try {
        if (validWhy(geos, stored.get(), result.invalid, result.where)) {
            result.asStored = true;
            if (!isEmpty(geos, stored.get())) result.polygons.push_back(std::move(stored));
        } else {
            collectPolygons(geos, madeValid(geos, stored.get()).get(), result.polygons);
        }
        return result;
    } catch (const GeosError& error) {
        result = {};
        result.trouble = error.what();
    }
    checkInterrupt();
    try {
        collectPolygons(geos, robustOnGrid(geos, stored.get()).get(), result.polygons);
        result.trouble += "; made valid on the E7 grid";
    } catch (const GeosError&) {
        result.polygons.clear();
        result.trouble += "; left out";
    }
    return result;
}

// The coordinates of a ring or line as x, y pairs.
std::vector<double> coordinates(const GeosContext& geos, const GEOSGeometry* ring)
{
    const GEOSCoordSequence* sequence = GEOSGeom_getCoordSeq_r(geos.get(), ring);
    unsigned size = 0;
    if (!sequence || !GEOSCoordSeq_getSize_r(geos.get(), sequence, &size)) geos.fail("ring coordinates");
    std::vector<double> xy(2 * size_t(size));
    if (size > 0 && !GEOSCoordSeq_copyToBuffer_r(geos.get(), sequence, xy.data(), 0, 0)) geos.fail("ring coordinates");
    return xy;
}

// Calls `visit` with the coordinates of every ring of every polygon of a
// polygonal geometry.
template <typename Visit>
void forEachRing(const GeosContext& geos, const GEOSGeometry* polygons, Visit&& visit)
{
    int count = GEOSGetNumGeometries_r(geos.get(), polygons);
    for (int i = 0; i < count; ++i) {
        const GEOSGeometry* polygon = GEOSGetGeometryN_r(geos.get(), polygons, i);
        visit(coordinates(geos, GEOSGetExteriorRing_r(geos.get(), polygon)));
        int holes = GEOSGetNumInteriorRings_r(geos.get(), polygon);
        for (int h = 0; h < holes; ++h) visit(coordinates(geos, GEOSGetInteriorRingN_r(geos.get(), polygon, h)));
    }
}

// ---- Rings in their written form -------------------------------------------

// A snapped ring as E7 points, oriented and started as the output writes it.
Ring snappedRing(const std::vector<double>& xy, bool counterClockwise)
{
    Ring ring;
    ring.reserve(xy.size() / 2);
    for (size_t i = 0; i + 1 < xy.size(); i += 2) {
        // Snapped to the grid of 1 within the pieces' own extent, so every
        // value is an integer in range; anything else is a fault of ours.
        double lon = xy[i], lat = xy[i + 1];
        if (!(lon >= -2147483648.0 && lon <= 2147483647.0 && lat >= -2147483648.0 && lat <= 2147483647.0) ||
            lon != std::nearbyint(lon) || lat != std::nearbyint(lat))
            fail("area position off the E7 grid");
        E7Point p{int32_t(lon), int32_t(lat)};
        if (ring.empty() || ring.back() != p) ring.push_back(p);
    }
    if (ring.size() > 1 && ring.front() == ring.back()) ring.pop_back();
    if (ring.empty()) return ring;
    ring = writtenRing(std::move(ring));
    if ((doubleArea(ring) > 0) != counterClockwise) std::reverse(ring.begin(), ring.end());
    return ring;
}

// The polygons of a snapped valid geometry in their written form and order.
std::vector<RebuiltPolygon> writtenPolygons(const GeosContext& geos, const GEOSGeometry* polygons)
{
    std::vector<RebuiltPolygon> result;
    int count = GEOSGetNumGeometries_r(geos.get(), polygons);
    for (int i = 0; i < count; ++i) {
        const GEOSGeometry* polygon = GEOSGetGeometryN_r(geos.get(), polygons, i);
        if (isEmpty(geos, polygon)) continue;
        RebuiltPolygon written;
        written.outer = snappedRing(coordinates(geos, GEOSGetExteriorRing_r(geos.get(), polygon)), true);
        int holes = GEOSGetNumInteriorRings_r(geos.get(), polygon);
        for (int h = 0; h < holes; ++h)
            written.inners.push_back(
                snappedRing(coordinates(geos, GEOSGetInteriorRingN_r(geos.get(), polygon, h)), false));
        std::sort(written.inners.begin(), written.inners.end());
        result.push_back(std::move(written));
    }
    std::sort(result.begin(), result.end(),
              [](const RebuiltPolygon& a, const RebuiltPolygon& b) { return a.outer < b.outer; });
    return result;
}

// ---- Groups of polygons ----------------------------------------------------

// Disjoint sets of polygon indices; each set is named by its smallest index.
using Groups = DisjointSets<size_t>;

// A boundary segment of a polygon with its ends in ascending order.
struct Segment {
    double x1, y1, x2, y2;
    size_t polygon;
    auto key() const { return std::tie(x1, y1, x2, y2); }
};

// Joins the polygons that have a boundary segment in common, end points
// and all: what the cuts of a compiler leave on both sides of a cut, and
// the bulk of the joins, found in one sort.
void joinSharedSegments(const GeosContext& geos, const std::vector<Geometry>& polygons, Groups& groups)
{
    std::vector<Segment> segments;
    for (size_t polygon = 0; polygon < polygons.size(); ++polygon) {
        forEachRing(geos, polygons[polygon].get(), [&](const std::vector<double>& xy) {
            for (size_t i = 0; i + 3 < xy.size(); i += 2) {
                Segment s{xy[i], xy[i + 1], xy[i + 2], xy[i + 3], polygon};
                if (std::tie(s.x2, s.y2) < std::tie(s.x1, s.y1)) {
                    std::swap(s.x1, s.x2);
                    std::swap(s.y1, s.y2);
                }
                if (s.x1 != s.x2 || s.y1 != s.y2) segments.push_back(s);
            }
        });
    }
    std::sort(segments.begin(), segments.end(),
              [](const Segment& a, const Segment& b) { return a.key() < b.key(); });
    for (size_t i = 1; i < segments.size(); ++i)
        if (segments[i].key() == segments[i - 1].key()) groups.join(segments[i].polygon, segments[i - 1].polygon);
}

// Whether two valid polygons share a stretch of border or overlap: their
// interiors meet, or their boundaries meet in a line.
bool shareSurfaceOrBorder(const GeosContext& geos, const GEOSGeometry* a, const GEOSGeometry* b)
{
    char* matrix = GEOSRelate_r(geos.get(), a, b);
    if (!matrix) geos.fail("relate");
    bool joined = matrix[0] != 'F' || matrix[4] == '1';
    GEOSFree_r(geos.get(), matrix);
    return joined;
}

// Joins the polygons whose boxes meet and that share a stretch of border
// or overlap, unless they are joined already.
void joinTouchingPolygons(const GeosContext& geos, const std::vector<Geometry>& polygons, Groups& groups)
{
    Tree tree(GEOSSTRtree_create_r(geos.get(), 10), {geos.get()});
    if (!tree) geos.fail("tree");
    std::vector<size_t> items(polygons.size());
    std::iota(items.begin(), items.end(), size_t(0));
    for (size_t polygon = 0; polygon < polygons.size(); ++polygon)
        GEOSSTRtree_insert_r(geos.get(), tree.get(), polygons[polygon].get(), &items[polygon]);

    std::vector<size_t> near;
    auto collect = [](void* item, void* found) {
        static_cast<std::vector<size_t>*>(found)->push_back(*static_cast<size_t*>(item));
    };
    for (size_t polygon = 0; polygon < polygons.size(); ++polygon) {
        checkInterrupt();
        near.clear();
        GEOSSTRtree_query_r(geos.get(), tree.get(), polygons[polygon].get(), collect, &near);
        // The tree hands its items out in its own order; sorting keeps the
        // tests below, and so the work done, the same on every run.
        std::sort(near.begin(), near.end());
        PreparedGeometry prepared(nullptr, {geos.get()});
        for (size_t other : near) {
            if (other <= polygon || groups.find(other) == groups.find(polygon)) continue;
            if (!prepared) {
                prepared.reset(GEOSPrepare_r(geos.get(), polygons[polygon].get()));
                if (!prepared) geos.fail("prepare");
            }
            char meets = GEOSPreparedIntersects_r(geos.get(), prepared.get(), polygons[other].get());
            bool joined = true;
            // Where GEOS cannot tell how two valid polygons meet, they are
            // joined, and the union settles what they make together: the
            // written result is valid either way.
            try {
                if (meets == 2) geos.fail("intersects");
                joined = meets == 1 && shareSurfaceOrBorder(geos, polygons[polygon].get(), polygons[other].get());
            } catch (const GeosError&) {
                joined = true;
            }
            if (joined) groups.join(polygon, other);
        }
    }
}

// ---- Union on the grid ---------------------------------------------------------

// Whether every position of a polygonal geometry is on the E7 grid.
bool onGrid(const GeosContext& geos, const GEOSGeometry* polygons)
{
    bool all = true;
    forEachRing(geos, polygons, [&](const std::vector<double>& xy) {
        for (double v : xy) all = all && v == std::nearbyint(v);
    });
    return all;
}

// A valid polygonal geometry snapped to the E7 grid, valid there.
Geometry validOnGrid(const GeosContext& geos, Geometry result)
{
    // Snap rounding keeps the result valid; should a case slip through, it
    // is made valid and snapped again.
    for (int attempt = 0;; ++attempt) {
        if (!onGrid(geos, result.get())) {
            Geometry snapped = own(geos, GEOSGeom_setPrecision_r(geos.get(), result.get(), e7Grid, 0), "snap");
            result = polygonal(geos, std::move(snapped));
        }
        char valid = GEOSisValid_r(geos.get(), result.get());
        if (valid == 2) geos.fail("validity test");
        if (valid == 1) return result;
        if (attempt == 2) throw GeosError("GEOS: an area stays invalid on the E7 grid");
        result = madeValid(geos, result.get());
    }
}

// The union of the polygons of `all` in fixed precision on the E7 grid,
// every polygon snapped first: snap rounding at every step costs more than
// one exact union, but settles the cases where exact arithmetic fails.
Geometry unionOnGrid(const GeosContext& geos, const GEOSGeometry* all)
{
    std::vector<Geometry> snapped;
    int count = GEOSGetNumGeometries_r(geos.get(), all);
    for (int i = 0; i < count; ++i)
        snapped.push_back(robustOnGrid(geos, GEOSGetGeometryN_r(geos.get(), all, i)));
    Geometry parts = collection(geos, GEOS_GEOMETRYCOLLECTION, std::move(snapped));
    return validOnGrid(
        geos, polygonal(geos, own(geos, GEOSUnaryUnionPrec_r(geos.get(), parts.get(), e7Grid), "union on the grid")));
}

// What one group of polygons becomes: its union, or, where GEOS fails on
// the group every way, its polygons apart, each valid on the grid on its
// own. `member` is the place in the group a feature is named by.
struct Dissolved {
    std::vector<std::pair<size_t, Geometry>> features;
    std::string trouble;  // why the usual way failed, and what was done
};

Dissolved dissolve(const GeosContext& geos, std::vector<Geometry> members)
{
    // Stored rings are on the grid; off it are only points where outlines
    // cross between vertices, which make-valid and the union add. One exact
    // union and one snap where needed cost far less than snap rounding at
    // every step of the union.
    Dissolved result;
    const size_t count = members.size();
    Geometry all = collection(geos, GEOS_GEOMETRYCOLLECTION, std::move(members));
    try {
        Geometry exact =
            count == 1 ? own(geos, GEOSGeom_clone_r(geos.get(), GEOSGetGeometryN_r(geos.get(), all.get(), 0)), "copy")
                       : polygonal(geos, own(geos, GEOSUnaryUnion_r(geos.get(), all.get()), "union"));
        result.features.emplace_back(0, validOnGrid(geos, std::move(exact)));
        return result;
    } catch (const GeosError& error) {
        result.trouble = error.what();
    }
    checkInterrupt();
    try {
        result.features.emplace_back(0, unionOnGrid(geos, all.get()));
        result.trouble += "; dissolved on the E7 grid instead";
        return result;
    } catch (const GeosError&) {
        result.features.clear();
    }
    // Each polygon on its own: its surface stays in the output, overlaps
    // with its neighbours and all.
    size_t apart = 0;
    for (size_t i = 0; i < count; ++i) {
        const GEOSGeometry* member = GEOSGetGeometryN_r(geos.get(), all.get(), int(i));
        try {
            Geometry copy = own(geos, GEOSGeom_clone_r(geos.get(), member), "copy");
            result.features.emplace_back(i, validOnGrid(geos, std::move(copy)));
            ++apart;
        } catch (const GeosError&) {
            try {
                result.features.emplace_back(i, robustOnGrid(geos, member));
                ++apart;
            } catch (const GeosError&) {
            }
        }
    }
    result.trouble += "; " + std::to_string(apart) + " of its " + std::to_string(count) + " polygons written apart";
    return result;
}

} // namespace

AreaRebuild rebuildAreasByGeos(const std::vector<Ring>& pieces)
{
    GeosContext geos;
    AreaRebuild result;

    // Each piece on its own made valid and taken apart into its polygons,
    // which are joined again only where they share a stretch of border with
    // or overlap another: polygons that touch at points are areas apart,
    // even in one piece (a compiler stores two equal areas that touch at a
    // corner as one ring through that corner). A piece with no surface left
    // is no area and joins nothing.
    std::vector<Geometry> polygons;
    std::vector<size_t> pieceOf;
    std::vector<bool> asStored;
    // Pieces made valid: why they were not, and where.
    std::vector<std::pair<size_t, ValidPolygons>> repaired;
    for (size_t piece = 0; piece < pieces.size(); ++piece) {
        checkInterrupt();
        ValidPolygons valid = validPolygons(geos, pieces[piece]);
        if (!valid.trouble.empty()) result.troubles.push_back({piece, pieces[piece].front(), valid.trouble});
        if (valid.polygons.empty()) {
            ++result.emptyLeftOut;
            if (valid.trouble.empty())
                result.troubles.push_back({piece, pieces[piece].empty() ? E7Point{0, 0} : pieces[piece].front(),
                                           "no surface on the E7 grid; left out",
                                           RepairKind::empty});
        } else if (!valid.asStored && valid.trouble.empty()) {
            ValidPolygons why;
            why.invalid = valid.invalid;
            why.where = valid.where;
            why.asStored = valid.polygons.size() > 1;  // here: split into several polygons
            repaired.emplace_back(piece, std::move(why));
        }
        for (Geometry& polygon : valid.polygons) {
            polygons.push_back(std::move(polygon));
            pieceOf.push_back(piece);
            asStored.push_back(valid.asStored);
        }
    }

    Groups groups(polygons.size());
    joinSharedSegments(geos, polygons, groups);
    joinTouchingPolygons(geos, polygons, groups);

    // A piece made valid is reported with why it was not; one whose
    // polygons touch only at points becomes areas apart: split there.
    for (auto& [piece, why] : repaired) {
        auto begin = std::lower_bound(pieceOf.begin(), pieceOf.end(), piece);
        auto end = std::upper_bound(begin, pieceOf.end(), piece);
        std::vector<size_t> features;
        for (auto p = begin; p != end; ++p) features.push_back(groups.find(size_t(p - pieceOf.begin())));
        std::sort(features.begin(), features.end());
        const size_t apart = size_t(std::unique(features.begin(), features.end()) - features.begin());
        const std::string reason = why.invalid.empty() ? std::string("not valid") : why.invalid;
        if (apart > 1)
            result.troubles.push_back({piece, why.where,
                                       reason + "; split into " + std::to_string(apart) + " areas",
                                       RepairKind::splitAtPinch});
        else
            result.troubles.push_back({piece, why.where, reason + "; made valid", RepairKind::madeValid});
    }

    // Members of each group in order; a group is named by its first, which
    // belongs to its first piece.
    std::vector<std::vector<size_t>> members(polygons.size());
    for (size_t polygon = 0; polygon < polygons.size(); ++polygon) members[groups.find(polygon)].push_back(polygon);
    for (size_t first = 0; first < polygons.size(); ++first) {
        if (members[first].empty()) continue;
        checkInterrupt();
        std::vector<size_t> group = std::move(members[first]);
        members[first] = {};
        Dissolved dissolved;
        if (group.size() == 1 && asStored[first]) {
            // A piece alone and valid as stored is on the grid as it is.
            dissolved.features.emplace_back(0, std::move(polygons[first]));
        } else {
            std::vector<Geometry> parts;
            for (size_t polygon : group) parts.push_back(std::move(polygons[polygon]));
            dissolved = dissolve(geos, std::move(parts));
        }
        if (!dissolved.trouble.empty())
            result.troubles.push_back({pieceOf[first], pieces[pieceOf[first]].front(), dissolved.trouble});
        bool any = false;
        for (auto& [member, area] : dissolved.features) {
            std::vector<RebuiltPolygon> written = writtenPolygons(geos, area.get());
            if (written.empty()) continue;
            any = true;
            result.areas.push_back({pieceOf[group[member]], std::move(written)});
        }
        if (!any) {
            ++result.emptyLeftOut;
            result.troubles.push_back({pieceOf[first], pieces[pieceOf[first]].front(),
                                       "union with no surface on the E7 grid; left out", RepairKind::empty});
        }
    }
    // Areas of one piece (its polygons that touch at points) in the order of
    // their outlines.
    std::stable_sort(result.areas.begin(), result.areas.end(), [](const RebuiltArea& a, const RebuiltArea& b) {
        return std::tie(a.firstPiece, a.polygons.front().outer) < std::tie(b.firstPiece, b.polygons.front().outer);
    });
    std::stable_sort(result.troubles.begin(), result.troubles.end(),
                     [](const AreaTrouble& a, const AreaTrouble& b) { return a.piece < b.piece; });
    return result;
}

bool pieceValidity(const Ring& piece, std::string& why, E7Point& where)
{
    GeosContext geos;
    Geometry stored = ringPolygon(geos, piece);
    if (!stored) {
        why = "Too few points";
        where = piece.empty() ? E7Point{0, 0} : piece.front();
        return false;
    }
    return validWhy(geos, stored.get(), why, where);
}

ValidPiece validPiece(const Ring& piece)
{
    GeosContext geos;
    ValidPolygons valid = validPolygons(geos, piece);
    ValidPiece result;
    if (!valid.trouble.empty()) return result;
    result.asStored = valid.asStored;
    result.invalid = std::move(valid.invalid);
    result.where = valid.where;
    for (const Geometry& polygon : valid.polygons) {
        std::vector<std::vector<E7Point>> rings;
        bool onGrid = true;
        forEachRing(geos, polygon.get(), [&](const std::vector<double>& xy) {
            std::vector<E7Point> ring;
            for (size_t i = 0; i + 1 < xy.size(); i += 2) {
                const double lon = xy[i], lat = xy[i + 1];
                if (!(lon >= -2147483648.0 && lon <= 2147483647.0 && lat >= -2147483648.0 && lat <= 2147483647.0) ||
                    lon != std::nearbyint(lon) || lat != std::nearbyint(lat)) {
                    onGrid = false;
                    return;
                }
                const E7Point p{int32_t(lon), int32_t(lat)};
                if (ring.empty() || ring.back() != p) ring.push_back(p);
            }
            while (ring.size() > 1 && ring.front() == ring.back()) ring.pop_back();
            // Outer rings counter-clockwise, holes clockwise.
            if ((doubleArea(ring) > 0) != rings.empty()) std::reverse(ring.begin(), ring.end());
            rings.push_back(std::move(ring));
        });
        if (!onGrid) return ValidPiece{};
        result.polygons.push_back(std::move(rings));
    }
    result.onGrid = true;
    return result;
}

void addPart(AreaRebuild& whole, AreaRebuild part, const std::vector<size_t>& subset)
{
    for (RebuiltArea& area : part.areas) {
        area.firstPiece = subset[area.firstPiece];
        whole.areas.push_back(std::move(area));
    }
    whole.emptyLeftOut += part.emptyLeftOut;
    for (AreaTrouble& trouble : part.troubles) {
        trouble.piece = subset[trouble.piece];
        whole.troubles.push_back(std::move(trouble));
    }
}

void putInOrder(AreaRebuild& whole)
{
    std::stable_sort(whole.areas.begin(), whole.areas.end(), [](const RebuiltArea& a, const RebuiltArea& b) {
        return std::tie(a.firstPiece, a.polygons.front().outer) < std::tie(b.firstPiece, b.polygons.front().outer);
    });
    std::stable_sort(whole.troubles.begin(), whole.troubles.end(),
                     [](const AreaTrouble& a, const AreaTrouble& b) { return a.piece < b.piece; });
}

AreaRebuild rebuildAreas(const std::vector<Ring>& pieces)
{
    AreaPlan plan = planAreas(pieces);
    AreaRebuild whole = std::move(plan.settled);
    for (const std::vector<size_t>& subset : plan.geos) {
        std::vector<Ring> part;
        part.reserve(subset.size());
        for (size_t piece : subset) part.push_back(pieces[piece]);
        addPart(whole, rebuildAreasByGeos(part), subset);
    }
    putInOrder(whole);
    return whole;
}

std::string invalidityReason(const std::vector<RebuiltPolygon>& polygons)
{
    GeosContext geos;
    auto closed = [](const Ring& ring) { return ring.size() >= 4 && ring.front() == ring.back(); };
    std::vector<Geometry> parts;
    for (const RebuiltPolygon& written : polygons) {
        if (!closed(written.outer) || !std::all_of(written.inners.begin(), written.inners.end(), closed))
            return "a ring not closed or of fewer than four points";
        std::vector<Geometry> holes;
        for (const Ring& inner : written.inners) holes.push_back(linearRing(geos, ringXY(inner)));
        parts.push_back(polygon(geos, linearRing(geos, ringXY(written.outer)), std::move(holes)));
    }
    Geometry all = collection(geos, GEOS_MULTIPOLYGON, std::move(parts));
    char* reason = GEOSisValidReason_r(geos.get(), all.get());
    if (!reason) geos.fail("validity test");
    std::string text = reason;
    GEOSFree_r(geos.get(), reason);
    return text == "Valid Geometry" ? std::string() : text;
}

} // namespace vector_export
