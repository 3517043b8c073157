#include "vector/rebuild/way_runs.hpp"

#include <algorithm>
#include <unordered_set>

#include "vector/rebuild/lines.hpp"

namespace vector_export {

namespace {

// A line can hold a segment twice only where it comes to a position again.
bool repeatsPosition(const uint32_t* vertices, size_t count)
{
    std::vector<uint32_t> sorted;
    sorted.reserve(count);
    sorted.insert(sorted.end(), vertices, vertices + count);
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

uint64_t directed(uint32_t a, uint32_t b) { return uint64_t(a) << 32 | b; }
uint64_t segmentOf(uint32_t a, uint32_t b) { return directed(std::min(a, b), std::max(a, b)); }

// The runs without a segment twice, before they are cut to maxWayNodes.
std::vector<std::pair<size_t, size_t>> segmentRuns(const uint32_t* vertices, size_t count, bool oneway)
{
    std::vector<std::pair<size_t, size_t>> runs;
    std::unordered_set<uint64_t> run;     // its segments
    std::unordered_set<uint64_t> before;  // the segments of the runs before, each the way it is walked
    size_t begin = 0;
    bool anyNew = false;  // the run walks a segment no run before it walks (on a one-way line, that way)
    auto close = [&](size_t end) {
        if (anyNew) runs.emplace_back(begin, end);
        for (size_t k = begin; k + 1 < end; ++k) before.insert(directed(vertices[k], vertices[k + 1]));
        run.clear();
        begin = end - 1;
        anyNew = false;
    };
    for (size_t k = 0; k + 1 < count; ++k) {
        const uint64_t segment = segmentOf(vertices[k], vertices[k + 1]);
        if (run.count(segment)) close(k + 1);
        run.insert(segment);
        const uint32_t a = vertices[k], b = vertices[k + 1];
        anyNew = anyNew || (!before.count(directed(a, b)) && (oneway || !before.count(directed(b, a))));
    }
    close(count);
    return runs;
}

} // namespace

std::vector<std::pair<size_t, size_t>> wayRuns(const uint32_t* vertices, size_t count, bool oneway)
{
    if (count < 3 || !repeatsPosition(vertices, count)) return splitLine(count);
    std::vector<std::pair<size_t, size_t>> out;
    for (const auto& [begin, end] : segmentRuns(vertices, count, oneway))
        for (const auto& [from, to] : splitLine(end - begin)) out.emplace_back(begin + from, begin + to);
    return out;
}

} // namespace vector_export
