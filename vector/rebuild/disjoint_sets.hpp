#pragma once

#include <algorithm>
#include <numeric>
#include <vector>

namespace vector_export {

// Disjoint sets of the numbers 0 .. n - 1, each set named by its smallest
// member, which stays its name whatever is joined to it.
template <typename Index>
struct DisjointSets {
    std::vector<Index> parent;

    explicit DisjointSets(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), Index(0)); }

    Index find(Index i)
    {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    }

    void join(Index a, Index b)
    {
        a = find(a);
        b = find(b);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
};

} // namespace vector_export
