#include "vector/stage/store.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "vector/common/e7.hpp"
#include "vector/common/fail.hpp"

namespace vector_export {

namespace {

// POI ids start far above any node id so that both share one id space.
constexpr int64_t firstPoiId = 1000000000001LL;

bool inRange(const std::pair<double, double>& point)
{
    double lon = point.first, lat = point.second;
    return std::isfinite(lon) && std::isfinite(lat) && std::fabs(lon) <= 180 && std::fabs(lat) <= 90;
}

void bindText(const Store& store, const Statement& statement, int index, const std::string& text)
{
    if (sqlite3_bind_text(statement.get(), index, text.data(), int(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        fail(store.db.message());
}

// 2^20 slots of 16 bytes: 16 MiB of address space, of which only the pages
// a map's positions fall on are ever touched (calloc's fresh pages are zero
// without being written), so small maps stay cheap.
constexpr int nodeCacheBits = 20;

Store::CachedNode& cacheSlot(Store& store, uint64_t position)
{
    return store.nodeCache[(position * 0x9E3779B97F4A7C15ull) >> (64 - nodeCacheBits)];
}

// The id of an existing node, looked up in the database.
int64_t storedNodeId(Store& store, uint64_t position)
{
    store.selectNode.restart();
    sqlite3_bind_int(store.selectNode.get(), 1, lonOf(position));
    sqlite3_bind_int(store.selectNode.get(), 2, latOf(position));
    if (sqlite3_step(store.selectNode.get()) != SQLITE_ROW) fail("Failed to fetch OSM node");
    int64_t id = sqlite3_column_int64(store.selectNode.get(), 0);
    sqlite3_reset(store.selectNode.get());
    return id;
}

Statement& nodeBatch(Store& store, size_t count)
{
    if (count == 1) return store.insertNode;
    if (store.insertNodes.empty()) store.insertNodes.resize(Store::maxNodeBatch + 1);
    Statement& statement = store.insertNodes[count];
    if (!statement.get()) {
        std::string sql = "INSERT OR IGNORE INTO nodes(lon,lat) VALUES(?,?)";
        for (size_t i = 1; i < count; ++i) sql += ",(?,?)";
        statement = Statement(store.db, sql);
    }
    return statement;
}

// Inserts the positions [first, first + count) of wayPositions named by
// pendingPoints, in that order, and fills in their ids. The rows a batch
// creates get consecutive ids in row order, just as one insert after the
// other would give them; when a row was ignored (its position has a node
// that has left the cache, or it repeats a position of the batch), every
// id of the batch is looked up instead.
void insertBatch(Store& store, size_t first, size_t count)
{
    Statement& statement = nodeBatch(store, count);
    statement.restart();
    for (size_t i = 0; i < count; ++i) {
        uint64_t position = store.wayPositions[store.pendingPoints[first + i]];
        sqlite3_bind_int(statement.get(), int(2 * i + 1), lonOf(position));
        sqlite3_bind_int(statement.get(), int(2 * i + 2), latOf(position));
    }
    if (sqlite3_step(statement.get()) != SQLITE_DONE) fail(store.db.message());
    const bool allNew = uint64_t(sqlite3_changes(store.db.get())) == count;
    const int64_t last = sqlite3_last_insert_rowid(store.db.get());
    for (size_t i = 0; i < count; ++i) {
        size_t point = store.pendingPoints[first + i];
        uint64_t position = store.wayPositions[point];
        int64_t id = allNew ? last - int64_t(count - 1 - i) : storedNodeId(store, position);
        store.wayIds[point] = id;
        cacheSlot(store, position) = Store::CachedNode{position, id};
    }
}

// The node ids of the way's points (E7 positions in wayPositions) into
// wayIds, inserting the positions that are new.
void resolveNodeIds(Store& store)
{
    const size_t n = store.wayPositions.size();
    store.wayIds.assign(n, 0);
    store.pendingPoints.clear();
    for (size_t i = 0; i < n; ++i) {
        const uint64_t position = store.wayPositions[i];
        const Store::CachedNode& cached = cacheSlot(store, position);
        if (cached.id != 0 && cached.position == position) {
            store.wayIds[i] = cached.id;
        } else if (i > 0 && store.wayPositions[i - 1] == position) {
            store.wayIds[i] = -1;  // the previous point's node, filled in below
        } else {
            store.pendingPoints.push_back(i);
        }
    }
    for (size_t first = 0; first < store.pendingPoints.size(); first += Store::maxNodeBatch)
        insertBatch(store, first, std::min(Store::maxNodeBatch, store.pendingPoints.size() - first));
    for (size_t i = 1; i < n; ++i)
        if (store.wayIds[i] == -1) store.wayIds[i] = store.wayIds[i - 1];
}

} // namespace

Store::Store(const std::string& path, bool recordSources)
{
    // One worker thread owns the connection, so SQLite's own locking is
    // dropped. A stage is scratch space: a crash leaves it useless anyway, so
    // it is never synced and its rollback journal stays in memory.
    if (!db.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX))
        fail("Unable to open staging database");
    sql("PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF; PRAGMA temp_store=FILE; PRAGMA cache_size=-16000;");
    sql("CREATE TABLE nodes(id INTEGER PRIMARY KEY,lon INTEGER NOT NULL,lat INTEGER NOT NULL,tags TEXT NOT NULL "
        "DEFAULT '',UNIQUE(lon,lat));");
    sql("CREATE TABLE ways(id INTEGER PRIMARY KEY,refs TEXT NOT NULL,tags TEXT NOT NULL);");
    sql("CREATE TABLE pois(id INTEGER PRIMARY KEY,lon INTEGER NOT NULL,lat INTEGER NOT NULL,tags TEXT NOT NULL);");
    insertNode = Statement(db, "INSERT OR IGNORE INTO nodes(lon,lat) VALUES(?1,?2)");
    selectNode = Statement(db, "SELECT id FROM nodes WHERE lon=?1 AND lat=?2");
    insertPoi = Statement(db, "INSERT INTO pois(id,lon,lat,tags) VALUES(?1,?2,?3,?4)");
    insertWay = Statement(db, "INSERT INTO ways(refs,tags) VALUES(?1,?2)");
    nodeCache.reset(static_cast<CachedNode*>(std::calloc(size_t(1) << nodeCacheBits, sizeof(CachedNode))));
    if (!nodeCache) throw std::bad_alloc();
    if (recordSources) sources = std::make_unique<SourceLog>(db);
    sql("BEGIN");
}

void Store::sql(const std::string& text)
{
    char* error = nullptr;
    const int rc = sqlite3_exec(db.get(), text.c_str(), nullptr, nullptr, &error);
    if (rc == SQLITE_OK) return;
    std::string message = error ? error : "SQLite error";
    sqlite3_free(error);
    if (rc == SQLITE_NOMEM) throw std::bad_alloc();
    fail(message);
}

void Store::commit()
{
    if (sources) sources->flush();
    sql("COMMIT");
    sql("BEGIN");
}

int64_t Store::way(const std::vector<std::pair<double, double>>& points, bool closed, const Tags& tags)
{
    if (points.size() < (closed ? 3u : 2u) || tags.size() < 2) return 0;
    for (const auto& point : points)
        if (!inRange(point)) return 0;

    wayPositions.clear();
    for (const auto& [lon, lat] : points) wayPositions.push_back(packPosition(toE7(lon), toE7(lat)));
    resolveNodeIds(*this);
    std::vector<int64_t> ids;
    ids.reserve(points.size() + 1);
    for (int64_t id : wayIds) {
        // Points that round to the same E7 position collapse into one
        // reference; a later return to a node is kept.
        if (id != 0 && (ids.empty() || ids.back() != id)) ids.push_back(id);
    }

    if (closed) {
        if (ids.size() < 3) return 0;
        if (ids.front() == ids.back()) {
            // Already a ring: A,B,A encloses nothing.
            if (ids.size() < 4) return 0;
        } else {
            ids.push_back(ids.front());
        }
    } else if (ids.size() < 2) {
        return 0;
    }

    std::string refs;
    for (int64_t id : ids) {
        refs += "<nd ref=\"";
        appendInt(refs, id);
        refs += "\"/>";
    }
    insertWay.restart();
    bindText(*this, insertWay, 1, refs);
    bindText(*this, insertWay, 2, makeTags(tags));
    if (sqlite3_step(insertWay.get()) != SQLITE_DONE) fail(db.message());
    const int64_t id = sqlite3_last_insert_rowid(db.get());
    if (sources) sources->add(origin, closed ? SourceKind::area : SourceKind::line, id);
    return id;
}

void Store::poi(double lon, double lat, const std::string& tagsXml)
{
    insertPoi.restart();
    const int64_t id = firstPoiId + int64_t(poiCount);
    sqlite3_bind_int64(insertPoi.get(), 1, id);
    ++poiCount;
    sqlite3_bind_int(insertPoi.get(), 2, toE7(lon));
    sqlite3_bind_int(insertPoi.get(), 3, toE7(lat));
    bindText(*this, insertPoi, 4, tagsXml);
    if (sqlite3_step(insertPoi.get()) != SQLITE_DONE) fail(db.message());
    if (sources) sources->add(origin, SourceKind::poi, id);
}

void Store::addRelations()
{
    sql("CREATE TABLE relations(id INTEGER PRIMARY KEY,members TEXT NOT NULL,tags TEXT NOT NULL);");
    insertRelation = Statement(db, "INSERT INTO relations(members,tags) VALUES(?1,?2)");
}

void Store::relation(const std::vector<RelationMember>& members, const Tags& tags)
{
    insertRelation.restart();
    bindText(*this, insertRelation, 1, relationMembers(members));
    bindText(*this, insertRelation, 2, makeTags(tags));
    if (sqlite3_step(insertRelation.get()) != SQLITE_DONE) fail(db.message());
    if (sources) sources->add(origin, SourceKind::relation, sqlite3_last_insert_rowid(db.get()));
}

int64_t Store::nodeAt(int32_t lonE7, int32_t latE7)
{
    const uint64_t position = packPosition(lonE7, latE7);
    const CachedNode& cached = cacheSlot(*this, position);
    if (cached.id != 0 && cached.position == position) return cached.id;
    selectNode.restart();
    sqlite3_bind_int(selectNode.get(), 1, lonE7);
    sqlite3_bind_int(selectNode.get(), 2, latE7);
    const int rc = sqlite3_step(selectNode.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail(db.message());
    const int64_t id = rc == SQLITE_ROW ? sqlite3_column_int64(selectNode.get(), 0) : 0;
    sqlite3_reset(selectNode.get());
    return id;
}

void openStage(Database& db, const std::string& path)
{
    if (!db.open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX)) fail("Cannot read parallel stage");
}

namespace {

constexpr std::pair<RelationMember::Type, char> memberKinds[] = {
    {RelationMember::Type::node, 'n'}, {RelationMember::Type::way, 'w'}, {RelationMember::Type::relation, 'r'}};

} // namespace

std::string relationMembers(const std::vector<RelationMember>& members)
{
    std::string text;
    for (const RelationMember& member : members) {
        if (!text.empty()) text += ',';
        for (const auto& [type, letter] : memberKinds)
            if (type == member.type) text += letter;
        appendInt(text, member.ref);
        text += '@';
        text += member.role;
    }
    return text;
}

std::vector<RelationMember> parseRelationMembers(std::string_view text, int64_t offset)
{
    std::vector<RelationMember> members;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find(',', at), text.size());
        const std::string_view item = text.substr(at, end - at);
        at = end + 1;
        const size_t role = item.find('@');
        // A kind letter and 1 to 18 digits: the id fits in 63 bits.
        if (role == std::string_view::npos || role < 2 || role > 19 ||
            item.find_first_not_of("0123456789", 1) != role)
            fail("Bad relation members in stage");
        const auto kind = std::find_if(std::begin(memberKinds), std::end(memberKinds),
                                       [&](const auto& k) { return k.second == item[0]; });
        if (kind == std::end(memberKinds)) fail("Bad relation members in stage");
        int64_t id = 0;
        for (size_t i = 1; i < role; ++i) id = id * 10 + (item[i] - '0');
        members.push_back({kind->first, shifted(id, offset), std::string(item.substr(role + 1))});
    }
    return members;
}

} // namespace vector_export
