#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vector/rebuild_sources.hpp"
#include "vector/sqlite.hpp"
#include "vector/tags.hpp"

namespace vector_export {

// A worker's handle on its staging database: nodes shared by E7 position,
// ways with their node references and tags pre-rendered as XML, and POIs.
// Opening starts a transaction; the owner commits with commit() or
// sql("COMMIT"). Destroying a Store never commits, so a failed worker's open
// transaction is discarded.
struct Store {
    Database db;
    Statement insertNode;
    Statement selectNode;
    Statement insertPoi;
    Statement insertWay;
    uint64_t poiCount = 0;
    // Recently used node ids by packed E7 position: most vertices of a way
    // are new nodes or nodes met a moment ago (a shared end, a closing
    // point), so this answers them without a SELECT. Direct-mapped and fixed
    // in size, so memory does not grow with the map.
    struct CachedNode {
        uint64_t position = 0;
        int64_t id = 0;  // 0: empty slot
    };
    struct FreeCache {
        void operator()(CachedNode* slots) const { std::free(slots); }
    };
    std::unique_ptr<CachedNode[], FreeCache> nodeCache;
    // Multi-row inserts of 1 to maxNodeBatch new positions, prepared when
    // first needed; one statement for many nodes costs far less than one
    // statement each.
    static constexpr size_t maxNodeBatch = 64;
    std::vector<Statement> insertNodes;
    // Scratch of way(), kept to spare an allocation per way.
    std::vector<uint64_t> wayPositions;
    std::vector<int64_t> wayIds;
    std::vector<size_t> pendingPoints;
    // The map and level of what is stored next, set by the worker and the
    // walker; kept in `sources` when the stage records them.
    Origin origin;
    std::unique_ptr<SourceLog> sources;

    // Creates the stage at `path` (which must not hold the tables yet), sets
    // it up for bulk writing and begins the first transaction. With
    // `recordSources` the stage also keeps where its ways and POIs come
    // from (rebuild_sources.hpp).
    explicit Store(const std::string& path, bool recordSources = false);
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Runs SQL text without result rows; it may hold several statements.
    void sql(const std::string& text);
    // Commits what is stored so far and begins the next transaction.
    void commit();
    // Stores a polyline, or a polygon when `closed`, over shared nodes. Points
    // are (longitude, latitude) in degrees. Ways with too few points, ids or
    // tags, or with a point out of range, are dropped without a word.
    void way(const std::vector<std::pair<double, double>>& points, bool closed, const Tags& tags);
    // Stores a POI with its rendered tags under the next POI id. The caller
    // has checked that the coordinates are finite and in range.
    void poi(double lon, double lat, const std::string& tagsXml);
};

} // namespace vector_export
