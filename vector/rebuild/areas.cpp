#include "vector/rebuild/areas.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "vector/common/e7.hpp"
#include "vector/common/interrupt.hpp"
#include "vector/common/threads.hpp"
#include "vector/rebuild/dissolve.hpp"
#include "vector/rebuild/lines.hpp"

namespace vector_export {

bool OutputArea::multipolygon() const
{
    if (rings.size() != 1) return true;
    return rings.front().size() > maxWayNodes;
}

namespace {

// The pieces of one group of areas, in input order.
struct AreaGroup {
    uint32_t group = 0;
    std::vector<uint32_t> pieces;
};

std::vector<AreaGroup> areaGroups(const RebuildInput& input)
{
    std::vector<AreaGroup> groups;
    std::vector<uint32_t> slot(input.groups.size(), UINT32_MAX);
    for (uint32_t i = 0; i < input.pieces.size(); ++i) {
        const Piece& piece = input.pieces[i];
        if (!input.groups[piece.group].area) continue;
        uint32_t& at = slot[piece.group];
        if (at == UINT32_MAX) {
            at = uint32_t(groups.size());
            groups.push_back(AreaGroup{piece.group, {}});
        }
        groups[at].pieces.push_back(i);
    }
    return groups;
}

// The areas of one group with their rings as numbers of positions. A
// position of the group's own vertices takes its number from them; one
// that the rebuild made (where outlines cross) is `pending` until all groups
// are done.
struct GroupAreas {
    std::vector<OutputArea> areas;
    uint64_t emptyLeftOut = 0;
    std::vector<AreaRepair> repairs;
    struct Pending {
        uint32_t area, ring, vertex;
        uint64_t position;
    };
    std::vector<Pending> pending;
};

GroupAreas rebuildGroup(const RebuildInput& input, const AreaGroup& group)
{
    std::vector<Ring> rings(group.pieces.size());
    // The group's positions with their numbers, sorted for look-ups: a few
    // bytes a vertex, where a table over all positions of the map would
    // cost more than the whole rebuild of lines.
    std::vector<std::pair<uint64_t, uint32_t>> numbers;
    for (size_t k = 0; k < group.pieces.size(); ++k) {
        const Piece& piece = input.pieces[group.pieces[k]];
        Ring& ring = rings[k];
        ring.reserve(piece.count);
        for (uint64_t v = piece.first; v < piece.first + piece.count; ++v) {
            const uint64_t position = input.positions.position(input.vertices[v]);
            ring.push_back(E7Point{lonOf(position), latOf(position)});
            numbers.emplace_back(position, input.vertices[v]);
        }
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());

    AreaRebuild rebuilt = rebuildAreas(rings);
    rings = {};
    GroupAreas out;
    out.emptyLeftOut = rebuilt.emptyLeftOut;
    for (AreaTrouble& trouble : rebuilt.troubles)
        out.repairs.push_back(
            {group.pieces[trouble.piece], trouble.at.lon, trouble.at.lat, std::move(trouble.what), trouble.kind});
    auto addRing = [&](OutputArea& area, const Ring& ring, bool inner) {
        std::vector<uint32_t> written;
        written.reserve(ring.size());
        for (E7Point p : ring) {
            const uint64_t position = packPosition(p.lon, p.lat);
            auto found = std::lower_bound(numbers.begin(), numbers.end(), std::make_pair(position, uint32_t(0)));
            if (found != numbers.end() && found->first == position) {
                written.push_back(found->second);
            } else {
                out.pending.push_back({uint32_t(out.areas.size()), uint32_t(area.rings.size()),
                                       uint32_t(written.size()), position});
                written.push_back(PositionIndex::none);
            }
        }
        area.rings.push_back(std::move(written));
        area.inner.push_back(inner);
    };
    for (const RebuiltArea& rebuiltArea : rebuilt.areas) {
        OutputArea area;
        area.piece = group.pieces[rebuiltArea.firstPiece];
        area.group = group.group;
        for (const RebuiltPolygon& polygon : rebuiltArea.polygons) {
            addRing(area, polygon.outer, false);
            for (const Ring& hole : polygon.inners) addRing(area, hole, true);
        }
        out.areas.push_back(std::move(area));
    }
    return out;
}

// Runs rebuildGroup for every group on up to `threads` threads, the
// largest groups first so that one large group does not start last.
std::vector<GroupAreas> rebuildAll(const RebuildInput& input, const std::vector<AreaGroup>& groups, unsigned threads)
{
    std::vector<GroupAreas> results(groups.size());
    std::vector<size_t> order(groups.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return groups[a].pieces.size() > groups[b].pieces.size(); });
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::exception_ptr firstError;
    std::mutex errorLock;
    auto work = [&] {
        try {
            for (size_t k; !stop && (k = next++) < order.size();) {
                checkInterrupt();
                results[order[k]] = rebuildGroup(input, groups[order[k]]);
            }
        } catch (...) {
            stop = true;
            std::lock_guard<std::mutex> hold(errorLock);
            if (!firstError) firstError = std::current_exception();
        }
    };
    const size_t count = std::min<size_t>(std::max(1u, threads), groups.size());
    if (count <= 1) {
        work();
    } else {
        runThreads(count, [&work](size_t) { work(); }, [&stop] { stop = true; });
    }
    if (firstError) std::rethrow_exception(firstError);
    return results;
}

// Numbers the positions the rebuild made: one that some way already has
// takes its number, found in one pass over all positions; the others are
// added.
void numberPending(PositionIndex& positions, std::vector<GroupAreas>& groups)
{
    std::unordered_map<uint64_t, uint32_t> made;
    for (const GroupAreas& group : groups)
        for (const GroupAreas::Pending& p : group.pending) made.emplace(p.position, PositionIndex::none);
    if (made.empty()) return;
    size_t left = made.size();
    for (size_t i = 0; i < positions.size() && left > 0; ++i) {
        auto found = made.find(positions.position(uint32_t(i)));
        if (found != made.end() && found->second == PositionIndex::none) {
            found->second = uint32_t(i);
            --left;
        }
    }
    for (GroupAreas& group : groups) {
        for (const GroupAreas::Pending& p : group.pending) {
            uint32_t& number = made.at(p.position);
            if (number == PositionIndex::none) number = positions.append(p.position);
            group.areas[p.area].rings[p.ring][p.vertex] = number;
        }
    }
}

} // namespace

RebuiltAreas rebuildAreaGroups(RebuildInput& input, unsigned threads)
{
    const std::vector<AreaGroup> groups = areaGroups(input);
    std::vector<GroupAreas> results = rebuildAll(input, groups, threads);
    numberPending(input.positions, results);

    RebuiltAreas out;
    for (size_t g = 0; g < groups.size(); ++g) {
        out.piecesBefore += groups[g].pieces.size();
        out.emptyLeftOut += results[g].emptyLeftOut;
        for (AreaRepair& repair : results[g].repairs) out.repairs.push_back(std::move(repair));
        for (OutputArea& area : results[g].areas) out.areas.push_back(std::move(area));
        results[g] = {};
    }
    // Each group's areas are in the order of their first pieces; the groups
    // interleave.
    std::stable_sort(out.areas.begin(), out.areas.end(),
                     [](const OutputArea& a, const OutputArea& b) { return a.piece < b.piece; });
    std::stable_sort(out.repairs.begin(), out.repairs.end(),
                     [](const AreaRepair& a, const AreaRepair& b) { return a.piece < b.piece; });
    return out;
}

} // namespace vector_export
