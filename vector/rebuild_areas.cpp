/*
 * Rebuilds area pieces group by group and turns the results into rings of position numbers. Pieces
 * are first bucketed by group, then worker threads that only read the shared input rebuild each
 * bucket, and last the calling thread adds the resulting corners to the position index. Adding can
 * reallocate that index, so it must not start before the workers are joined.
 */
#include "vector/rebuild_areas.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <numeric>
#include <thread>

#include "vector/area_rebuild.hpp"
#include "vector/e7.hpp"
#include "vector/interrupt.hpp"
#include "vector/rebuild_lines.hpp"

namespace vector_export {

bool OutputArea::multipolygon() const
{
    // Several rings, or none at all, count as a multipolygon; a single ring does so only when it
    // has more than maxWayNodes entries.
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
    // Maps a group number to its place in `groups`, UINT32_MAX until the group is met. Area pieces
    // 0, 1, 2 of groups 5, 2, 5 give {5: 0, 2} and {2: 1}.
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

AreaRebuild rebuildGroup(const RebuildInput& input, const AreaGroup& group)
{
    // Ring k must stay parallel to group.pieces[k], because rebuildAreaGroups uses firstPiece as
    // an index into that list.
    std::vector<Ring> rings(group.pieces.size());
    for (size_t k = 0; k < group.pieces.size(); ++k) {
        const Piece& piece = input.pieces[group.pieces[k]];
        Ring& ring = rings[k];
        ring.reserve(piece.count);
        for (uint64_t v = piece.first; v < piece.first + piece.count; ++v) {
            const uint64_t position = input.positions.position(input.vertices[v]);
            ring.push_back(E7Point{lonOf(position), latOf(position)});
        }
    }
    return rebuildAreas(rings);
}

// Runs rebuildGroup for every group on up to `threads` threads, the
// largest groups first so that one large group does not start last.
std::vector<AreaRebuild> rebuildAll(const RebuildInput& input, const std::vector<AreaGroup>& groups, unsigned threads)
{
    // Sized before the threads start, so each worker writes its own elements without a lock.
    std::vector<AreaRebuild> results(groups.size());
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
            // The shared counter hands each group to one worker. After a failure no further group
            // is taken, but those under way run on.
            for (size_t k; !stop && (k = next++) < order.size();) {
                checkInterrupt();
                results[order[k]] = rebuildGroup(input, groups[order[k]]);
            }
        } catch (...) {
            // An exception that left a thread's function would end the program, so the first one
            // stored is kept for the caller.
            stop = true;
            std::lock_guard<std::mutex> hold(errorLock);
            if (!firstError) firstError = std::current_exception();
        }
    };
    const size_t count = std::min<size_t>(std::max(1u, threads), groups.size());
    if (count <= 1) {
        work();
    } else {
        std::vector<std::thread> pool;
        for (size_t t = 0; t < count; ++t) pool.emplace_back(work);
        for (std::thread& thread : pool) thread.join();
    }
    if (firstError) std::rethrow_exception(firstError);
    return results;
}

std::vector<uint32_t> ringPositions(PositionIndex& positions, const Ring& ring)
{
    std::vector<uint32_t> out;
    out.reserve(ring.size());
    for (E7Point p : ring) out.push_back(positions.add(packPosition(p.lon, p.lat)));
    return out;
}

} // namespace

RebuiltAreas rebuildAreaGroups(RebuildInput& input, unsigned threads)
{
    const std::vector<AreaGroup> groups = areaGroups(input);
    std::vector<AreaRebuild> results = rebuildAll(input, groups, threads);

    RebuiltAreas out;
    for (size_t g = 0; g < groups.size(); ++g) {
        out.piecesBefore += groups[g].pieces.size();
        out.emptyLeftOut += results[g].emptyLeftOut;
        for (RebuiltArea& area : results[g].areas) {
            OutputArea written;
            // firstPiece counts within the group: with pieces {4, 9, 12}, a firstPiece of 1 means
            // input piece 9.
            written.piece = groups[g].pieces[area.firstPiece];
            written.group = groups[g].group;
            for (const RebuiltPolygon& polygon : area.polygons) {
                written.rings.push_back(ringPositions(input.positions, polygon.outer));
                // Runs parallel to `rings`, each outer followed by its own holes: a polygon with
                // two holes and then a plain one give false, true, true, false.
                written.inner.push_back(false);
                for (const Ring& hole : polygon.inners) {
                    written.rings.push_back(ringPositions(input.positions, hole));
                    written.inner.push_back(true);
                }
            }
            out.areas.push_back(std::move(written));
        }
        // Frees this group's geometry once it is converted.
        results[g] = {};
    }
    // Each group's areas are in the order of their first pieces; the groups
    // interleave.
    std::stable_sort(out.areas.begin(), out.areas.end(),
                     [](const OutputArea& a, const OutputArea& b) { return a.piece < b.piece; });
    return out;
}

} // namespace vector_export
