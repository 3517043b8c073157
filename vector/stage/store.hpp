#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vector/output/osm_output.hpp"
#include "vector/stage/node_ids.hpp"
#include "vector/stage/sources.hpp"
#include "vector/stage/sqlite.hpp"
#include "vector/tags/tags.hpp"

namespace vector_export {

// Opens the stage at `path` for reading; fails with "Cannot read parallel
// stage".
void openStage(Database& db, const std::string& path);

// Members as the relations table keeps them, with their ids in the stage:
// "w12@from,n5@via,w13@to". Roles hold neither "," nor "@".
std::string relationMembers(const std::vector<RelationMember>& members);
// Reads that text back with every id moved by `offset`; fails with "Bad
// relation members in stage" on text it cannot read.
std::vector<RelationMember> parseRelationMembers(std::string_view text, int64_t offset = 0);

// Whether a shape's points, rounded to E7 positions and a repeat in a row
// taken once, are too few for a way: fewer than two for a line, fewer than
// three for a polygon, whose ring A,B,A encloses nothing. Store::way leaves
// such a shape out. A point out of range is another reason to leave a
// shape out, not a collapse.
bool collapses(const std::vector<std::pair<double, double>>& points, bool closed);

// A worker's handle on its staging database: nodes shared by E7 position,
// ways with their node references and tags pre-rendered as XML, and POIs.
// Opening starts a transaction; the owner commits with commit() or
// sql("COMMIT"). Destroying a Store never commits, so a failed worker's open
// transaction is discarded.
struct Store {
    Database db;
    Statement insertPoi;
    Statement insertWay;
    Statement insertRelation;  // prepared by addRelations
    uint64_t poiCount = 0;
    // The id of every position that has a node, answered in memory or from
    // the runs of earlier maps.
    NodeIds nodeIds;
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
    // from (sources.hpp).
    explicit Store(const std::string& path, bool recordSources = false);
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Runs SQL text without result rows; it may hold several statements.
    void sql(const std::string& text);
    // Commits what is stored so far and begins the next transaction.
    void commit();
    // Ends a map: its positions leave memory for a run (node_ids.hpp), and
    // what is stored is committed.
    void endMap();
    // Completes the stage and commits. With `indexPositions` it first
    // builds the nodes' unique index of positions, sorting on `sortThreads`
    // threads more than the caller's: the stage then has exactly the schema
    // and rows it would have had with the index kept up row by row. Without
    // it the nodes table has no index of positions, for a stage that is read
    // in id order only and then removed.
    void finish(bool indexPositions, unsigned sortThreads = 0);
    // Stores a polyline, or a polygon when `closed`, over shared nodes. Points
    // are (longitude, latitude) in degrees. Ways with too few points, ids or
    // tags, or with a point out of range, are dropped without a word. Returns
    // the way's id, 0 for a dropped way.
    int64_t way(const std::vector<std::pair<double, double>>& points, bool closed, const Tags& tags);
    // Stores a POI with its rendered tags under the next POI id. The caller
    // has checked that the coordinates are finite and in range.
    void poi(double lon, double lat, const std::string& tagsXml);

    // Relations, only in a stage that asks for them: adds the table
    // relations(id, members, tags), whose members are relationMembers text.
    void addRelations();
    // Stores a relation under the next relation id.
    void relation(const std::vector<RelationMember>& members, const Tags& tags);
    // The id of the node at an E7 position, 0 when there is none.
    int64_t nodeAt(int32_t lonE7, int32_t latE7);
};

} // namespace vector_export
