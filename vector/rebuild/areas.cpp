#include "vector/rebuild/areas.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "vector/common/e7.hpp"
#include "vector/common/interrupt.hpp"
#include "vector/common/threads.hpp"
#include "vector/rebuild/borders.hpp"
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

std::vector<AreaGroup> areaGroups(const RebuildInput& input, const std::vector<uint32_t>& leftOut)
{
    std::vector<AreaGroup> groups;
    std::vector<uint32_t> slot(input.groups.size(), UINT32_MAX);
    for (uint32_t i = 0; i < input.pieces.size(); ++i) {
        if (std::binary_search(leftOut.begin(), leftOut.end(), i)) continue;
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

// A piece's ring as the stage holds it.
Ring pieceRing(const RebuildInput& input, uint32_t p)
{
    const Piece& piece = input.pieces[p];
    Ring ring;
    ring.reserve(piece.count);
    for (uint64_t v = piece.first; v < piece.first + piece.count; ++v) {
        const uint64_t position = input.positions.position(input.vertices[v]);
        ring.push_back(E7Point{lonOf(position), latOf(position)});
    }
    return ring;
}

// The positions an area group is written with, each with a number of a
// vertex at it where the group's pieces have one: an open-addressing table
// of about 28 bytes a written position, where a table over all positions of
// the map or of the group would cost more than the whole rebuild of lines,
// and a sorted list costs a search of twenty steps for each vertex.
class WrittenPositions {
public:
    explicit WrittenPositions(size_t expected)
    {
        int bits = 4;
        while ((size_t(1) << bits) < 2 * expected) ++bits;
        slots.assign(size_t(1) << bits, 0);
        shift = 64 - bits;
        entries.reserve(expected);
    }
    void add(uint64_t position)
    {
        uint32_t& slot = slots[slotOf(position)];
        if (slot == 0) {
            entries.push_back(Entry{position, PositionList::none});
            slot = uint32_t(entries.size());
        }
    }
    // The number at `position`, which is none until one is set; null for a
    // position not added.
    uint32_t* number(uint64_t position)
    {
        const uint32_t slot = slots[slotOf(position)];
        return slot == 0 ? nullptr : &entries[slot - 1].number;
    }
    bool empty() const { return entries.empty(); }

private:
    struct Entry {
        uint64_t position;
        uint32_t number;
    };
    // The slot of `position`, or of the empty place where it would go.
    size_t slotOf(uint64_t position) const
    {
        const size_t mask = slots.size() - 1;
        for (size_t slot = size_t((position * 0x9E3779B97F4A7C15ull) >> shift);; slot = (slot + 1) & mask)
            if (slots[slot] == 0 || entries[slots[slot] - 1].position == position) return slot;
    }

    std::vector<Entry> entries;
    std::vector<uint32_t> slots;  // 1 + the place in entries, 0 when empty; a power of two
    int shift = 64;
};

// The areas of one group as numbers of positions, in order.
GroupAreas numberedAreas(const RebuildInput& input, const AreaGroup& group, AreaRebuild rebuilt)
{
    size_t points = 0;
    for (const RebuiltArea& area : rebuilt.areas)
        for (const RebuiltPolygon& polygon : area.polygons) {
            points += polygon.outer.size();
            for (const Ring& hole : polygon.inners) points += hole.size();
        }
    WrittenPositions numbers(points);
    for (const RebuiltArea& area : rebuilt.areas)
        for (const RebuiltPolygon& polygon : area.polygons) {
            for (E7Point p : polygon.outer) numbers.add(packPosition(p.lon, p.lat));
            for (const Ring& hole : polygon.inners)
                for (E7Point p : hole) numbers.add(packPosition(p.lon, p.lat));
        }
    if (!numbers.empty())
        for (uint32_t p : group.pieces) {
            const Piece& piece = input.pieces[p];
            for (uint64_t v = piece.first; v < piece.first + piece.count; ++v)
                if (uint32_t* number = numbers.number(input.positions.position(input.vertices[v])))
                    *number = input.vertices[v];
        }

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
            const uint32_t* number = numbers.number(position);
            if (number && *number != PositionList::none) {
                written.push_back(*number);
            } else {
                out.pending.push_back({uint32_t(out.areas.size()), uint32_t(area.rings.size()),
                                       uint32_t(written.size()), position});
                written.push_back(PositionList::none);
            }
        }
        area.rings.push_back(std::move(written));
        area.inner.push_back(inner);
    };
    for (RebuiltArea& rebuiltArea : rebuilt.areas) {
        OutputArea area;
        area.piece = group.pieces[rebuiltArea.firstPiece];
        area.group = group.group;
        for (const RebuiltPolygon& polygon : rebuiltArea.polygons) {
            addRing(area, polygon.outer, false);
            for (const Ring& hole : polygon.inners) addRing(area, hole, true);
        }
        rebuiltArea = {};
        out.areas.push_back(std::move(area));
    }
    return out;
}

// Rebuilds every group on up to `threads` threads: first each group's plan
// (borders cancelled, the sets for GEOS found), the largest groups first;
// then the sets for GEOS of all groups from one queue, the largest first;
// then each group's areas numbered.
std::vector<GroupAreas> rebuildAll(const RebuildInput& input, const std::vector<AreaGroup>& groups, unsigned threads)
{
    std::vector<AreaRebuild> rebuilt(groups.size());
    std::vector<std::vector<std::vector<size_t>>> sets(groups.size());
    std::vector<size_t> groupSizes;
    for (const AreaGroup& group : groups) groupSizes.push_back(group.pieces.size());
    largestFirst(groupSizes, threads, [&](size_t g) {
        AreaPlan plan = planAreas(
            groups[g].pieces.size(), [&](size_t k) { return pieceRing(input, groups[g].pieces[k]); }, threads);
        rebuilt[g] = std::move(plan.settled);
        sets[g] = std::move(plan.geos);
    });
    struct Task {
        size_t group, set;
    };
    std::vector<Task> tasks;
    std::vector<size_t> sizes;
    for (size_t g = 0; g < groups.size(); ++g)
        for (size_t s = 0; s < sets[g].size(); ++s) {
            tasks.push_back({g, s});
            sizes.push_back(sets[g][s].size());
        }
    std::vector<AreaRebuild> parts(tasks.size());
    largestFirst(sizes, threads, [&](size_t t) {
        std::vector<Ring> rings;
        const AreaGroup& group = groups[tasks[t].group];
        for (size_t k : sets[tasks[t].group][tasks[t].set]) rings.push_back(pieceRing(input, group.pieces[k]));
        parts[t] = rebuildAreasByGeos(rings);
    });
    for (size_t t = 0; t < tasks.size(); ++t)
        addPart(rebuilt[tasks[t].group], std::move(parts[t]), sets[tasks[t].group][tasks[t].set]);
    parts = {};
    std::vector<GroupAreas> results(groups.size());
    largestFirst(groupSizes, threads, [&](size_t g) {
        putInOrder(rebuilt[g]);
        results[g] = numberedAreas(input, groups[g], std::move(rebuilt[g]));
        rebuilt[g] = {};
    });
    return results;
}

// Numbers the positions the rebuild made: one that some way already has
// takes its number, found in one pass over all positions; the others are
// added.
void numberPending(PositionList& positions, std::vector<GroupAreas>& groups)
{
    std::unordered_map<uint64_t, uint32_t> made;
    for (const GroupAreas& group : groups)
        for (const GroupAreas::Pending& p : group.pending) made.emplace(p.position, PositionList::none);
    if (made.empty()) return;
    size_t left = made.size();
    for (size_t i = 0; i < positions.size() && left > 0; ++i) {
        auto found = made.find(positions.position(uint32_t(i)));
        if (found != made.end() && found->second == PositionList::none) {
            found->second = uint32_t(i);
            --left;
        }
    }
    for (GroupAreas& group : groups) {
        for (const GroupAreas::Pending& p : group.pending) {
            uint32_t& number = made.at(p.position);
            if (number == PositionList::none) number = positions.append(p.position);
            group.areas[p.area].rings[p.ring][p.vertex] = number;
        }
    }
}

} // namespace

RebuiltAreas rebuildAreaGroups(RebuildInput& input, unsigned threads, const std::vector<uint32_t>& leftOut)
{
    const std::vector<AreaGroup> groups = areaGroups(input, leftOut);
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
