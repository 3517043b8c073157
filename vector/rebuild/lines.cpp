#include "vector/rebuild/lines.hpp"

#include <algorithm>
#include <tuple>

namespace vector_export {

namespace {

// An end of a line: 2 * piece for its head, 2 * piece + 1 for its tail.
constexpr uint64_t noEnd = UINT64_MAX;

uint64_t headOf(uint32_t piece) { return 2 * uint64_t(piece); }
uint64_t tailOf(uint32_t piece) { return 2 * uint64_t(piece) + 1; }
uint32_t pieceOf(uint64_t end) { return uint32_t(end / 2); }
bool isTail(uint64_t end) { return end & 1; }
uint64_t otherEnd(uint64_t end) { return end ^ 1; }

// For every end, the end of another line it joins, or noEnd.
std::vector<uint64_t> findJoints(const std::vector<LineEnds>& lines, const std::vector<uint32_t>& barriers)
{
    struct End {
        uint32_t group;
        uint32_t position;
        uint64_t end;
    };
    std::vector<End> ends;
    ends.reserve(2 * lines.size());
    for (uint32_t i = 0; i < lines.size(); ++i) {
        ends.push_back(End{lines[i].group, lines[i].head, headOf(i)});
        ends.push_back(End{lines[i].group, lines[i].tail, tailOf(i)});
    }
    std::sort(ends.begin(), ends.end(), [](const End& a, const End& b) {
        return std::tie(a.group, a.position, a.end) < std::tie(b.group, b.position, b.end);
    });
    std::vector<uint64_t> joints(2 * lines.size(), noEnd);
    for (size_t i = 0; i < ends.size();) {
        size_t next = i + 1;
        while (next < ends.size() && ends[next].group == ends[i].group && ends[next].position == ends[i].position)
            ++next;
        // Exactly two ends of two lines meet here.
        if (next - i == 2) {
            const uint64_t a = ends[i].end, b = ends[i + 1].end;
            const bool oneway = lines[pieceOf(a)].oneway;
            if (pieceOf(a) != pieceOf(b) && (!oneway || isTail(a) != isTail(b)) &&
                !std::binary_search(barriers.begin(), barriers.end(), ends[i].position)) {
                joints[a] = b;
                joints[b] = a;
            }
        }
        i = next;
    }
    return joints;
}

// True when the chain of `piece`, followed out of its end `from`, reaches
// `target`.
bool reaches(const std::vector<uint64_t>& joints, uint64_t from, uint32_t piece, uint32_t target)
{
    for (uint64_t end = joints[from]; end != noEnd; end = joints[otherEnd(end)]) {
        if (pieceOf(end) == target) return true;
        if (pieceOf(end) == piece) return false;  // round a ring
    }
    return false;
}

// Undoes joints until no chain holds both lines of a pair: the joint at the
// first line's end on the way to the second, its tail first.
void keepApart(std::vector<uint64_t>& joints, const std::vector<std::pair<uint32_t, uint32_t>>& apart)
{
    for (const auto& [a, b] : apart) {
        if (a == b) continue;
        for (bool again = true; again;) {
            again = false;
            for (uint64_t end : {tailOf(a), headOf(a)}) {
                if (!reaches(joints, end, a, b)) continue;
                joints[joints[end]] = noEnd;
                joints[end] = noEnd;
                again = true;
                break;
            }
        }
    }
}

} // namespace

Chains joinLines(const std::vector<LineEnds>& lines, const std::vector<uint32_t>& barriers,
                 const std::vector<std::pair<uint32_t, uint32_t>>& apart)
{
    std::vector<uint64_t> joints = findJoints(lines, barriers);
    keepApart(joints, apart);
    std::vector<bool> taken(lines.size(), false);
    Chains chains;
    chains.links.reserve(lines.size());
    std::vector<ChainLink> before;
    // From the end `from` of the chain so far, the pieces that follow it,
    // each entered at the end that joins. True when the chain comes back to
    // `start`.
    auto walk = [&](uint64_t from, uint32_t start, std::vector<ChainLink>& out) {
        for (uint64_t end = joints[from]; end != noEnd; end = joints[otherEnd(end)]) {
            const uint32_t piece = pieceOf(end);
            if (piece == start) return true;
            taken[piece] = true;
            out.push_back(ChainLink{piece, false});
            // Entered at its tail when the walk runs forward means reversed;
            // the caller turns what a backward walk found.
            out.back().reversed = isTail(end);
        }
        return false;
    };
    for (uint32_t i = 0; i < lines.size(); ++i) {
        if (taken[i]) continue;
        taken[i] = true;
        chains.earliest.push_back(i);
        before.clear();
        const bool closed = walk(headOf(i), i, before);
        if (!closed) {
            // Found walking backwards from the head: each piece entered at
            // its tail runs forward into the chain.
            for (auto link = before.rbegin(); link != before.rend(); ++link)
                chains.links.push_back(ChainLink{link->piece, !link->reversed});
        }
        chains.links.push_back(ChainLink{i, false});
        // A closed chain starts at its earliest piece and goes round.
        walk(tailOf(i), i, chains.links);
        chains.starts.push_back(chains.links.size());
    }
    return chains;
}

std::vector<std::pair<size_t, size_t>> splitLine(size_t count)
{
    std::vector<std::pair<size_t, size_t>> runs;
    size_t begin = 0;
    do {
        const size_t end = std::min(count, begin + maxWayNodes);
        runs.emplace_back(begin, end);
        begin = end - 1;
    } while (begin + 1 < count);
    return runs;
}

} // namespace vector_export
