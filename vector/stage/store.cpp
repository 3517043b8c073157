#include "vector/stage/store.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include "vector/common/e7.hpp"
#include "vector/common/fail.hpp"
#include "vector/common/interrupt.hpp"

namespace vector_export {

namespace {

// POI ids start far above any node id so that both share one id space.
constexpr int64_t firstPoiId = 1000000000001LL;

bool inRange(const std::pair<double, double>& point)
{
    double lon = point.first, lat = point.second;
    return std::isfinite(lon) && std::isfinite(lat) && std::fabs(lon) <= 180 && std::fabs(lat) <= 90;
}

// Whether the vertices of a way, without repeats in a row, are too few for
// it: fewer than two for a line; for a polygon fewer than three, or a ring
// of three (A,B,A) once it is closed.
template <typename Vertex>
bool tooFew(const std::vector<Vertex>& vertices, bool closed)
{
    if (!closed) return vertices.size() < 2;
    if (vertices.size() < 3) return true;
    return vertices.front() == vertices.back() && vertices.size() < 4;
}

void bindText(const Store& store, const Statement& statement, int index, const std::string& text)
{
    if (sqlite3_bind_text(statement.get(), index, text.data(), int(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        fail(store.db.message());
}

// The columns of the nodes table. The table is made without its unique
// index of positions, which finish() adds in one sort (node_ids.hpp says
// why), and then given the schema it has always had.
constexpr const char* nodeColumns =
    "id INTEGER PRIMARY KEY,lon INTEGER NOT NULL,lat INTEGER NOT NULL,tags TEXT NOT NULL DEFAULT ''";
const std::string nodesTable = std::string("CREATE TABLE nodes(") + nodeColumns + ",UNIQUE(lon,lat))";

Statement& nodeBatch(Store& store, size_t count)
{
    if (store.insertNodes.empty()) store.insertNodes.resize(Store::maxNodeBatch + 1);
    Statement& statement = store.insertNodes[count];
    if (!statement.get()) {
        std::string sql = "INSERT INTO nodes(lon,lat) VALUES(?,?)";
        for (size_t i = 1; i < count; ++i) sql += ",(?,?)";
        statement = Statement(store.db, sql);
    }
    return statement;
}

// Inserts the positions [first, first + count) of wayPositions named by
// pendingPoints, in that order: rows the table numbers with the ids
// NodeIds gave them. A row that did not arrive (a trigger may drop one)
// would shift every later id, so the count and the last id are checked.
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
    const int64_t expected = store.wayIds[store.pendingPoints[first + count - 1]];
    if (uint64_t(sqlite3_changes(store.db.get())) != count || sqlite3_last_insert_rowid(store.db.get()) != expected)
        fail("Failed to fetch OSM node");
}

// The node ids of the way's points (E7 positions in wayPositions) into
// wayIds, inserting the positions that are new.
void resolveNodeIds(Store& store)
{
    const size_t n = store.wayPositions.size();
    store.wayIds.assign(n, 0);
    store.pendingPoints.clear();
    for (uint64_t position : store.wayPositions) store.nodeIds.prefetch(position);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t position = store.wayPositions[i];
        if (i > 0 && store.wayPositions[i - 1] == position) {
            store.wayIds[i] = store.wayIds[i - 1];
        } else if (int64_t id = store.nodeIds.find(position)) {
            store.wayIds[i] = id;
        } else {
            store.wayIds[i] = store.nodeIds.add(position);
            store.pendingPoints.push_back(i);
        }
    }
    for (size_t first = 0; first < store.pendingPoints.size(); first += Store::maxNodeBatch)
        insertBatch(store, first, std::min(Store::maxNodeBatch, store.pendingPoints.size() - first));
}

} // namespace

Store::Store(const std::string& path, bool recordSources) : nodeIds(path + ".positions")
{
    // One worker thread owns the connection, so SQLite's own locking is
    // dropped. A stage is scratch space: a crash leaves it useless anyway, so
    // it is never synced and its rollback journal stays in memory.
    if (!db.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX))
        fail("Unable to open staging database");
    sql("PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF; PRAGMA temp_store=FILE; PRAGMA cache_size=-16000;");
    sql(std::string("CREATE TABLE nodes(") + nodeColumns + ");");
    sql("CREATE TABLE ways(id INTEGER PRIMARY KEY,refs TEXT NOT NULL,tags TEXT NOT NULL);");
    sql("CREATE TABLE pois(id INTEGER PRIMARY KEY,lon INTEGER NOT NULL,lat INTEGER NOT NULL,tags TEXT NOT NULL);");
    insertPoi = Statement(db, "INSERT INTO pois(id,lon,lat,tags) VALUES(?1,?2,?3,?4)");
    insertWay = Statement(db, "INSERT INTO ways(refs,tags) VALUES(?1,?2)");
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

bool collapses(const std::vector<std::pair<double, double>>& points, bool closed)
{
    std::vector<uint64_t> positions;
    positions.reserve(points.size());
    for (const auto& point : points) {
        if (!inRange(point)) return false;
        const uint64_t position = packPosition(toE7(point.first), toE7(point.second));
        if (positions.empty() || positions.back() != position) positions.push_back(position);
    }
    return tooFew(positions, closed);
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

    // A node stands for one position, so the nodes collapse as the
    // positions do.
    if (tooFew(ids, closed)) return 0;
    if (closed && ids.front() != ids.back()) ids.push_back(ids.front());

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

int64_t Store::nodeAt(int32_t lonE7, int32_t latE7) { return nodeIds.find(packPosition(lonE7, latE7)); }

void Store::endMap()
{
    nodeIds.flush();
    commit();
}

void Store::finish(bool indexPositions, unsigned sortThreads)
{
    // No more ways come: the runs' file goes before the index takes room.
    nodeIds.clear();
    if (!indexPositions) {
        sql("COMMIT");
        return;
    }
    // The index of positions in one sort of the finished table, then the
    // schema the table was declared with, whose unique constraint that index
    // serves: the index SQLite would have kept up row by row, built from the
    // same rows, as the documented way to edit a schema in place does it.
    // Two rows of one position would make the sort fail on the constraint.
    sql("PRAGMA threads=" + std::to_string(sortThreads) + ";");
    // The sort of a large stage takes a while: an interrupt stops it.
    sqlite3_progress_handler(
        db.get(), 100000, [](void*) { return interruptSignal() != 0 ? 1 : 0; }, nullptr);
    try {
        sql("CREATE UNIQUE INDEX nodes_position ON nodes(lon,lat);");
    } catch (...) {
        sqlite3_progress_handler(db.get(), 0, nullptr, nullptr);
        checkInterrupt();
        throw;
    }
    sqlite3_progress_handler(db.get(), 0, nullptr, nullptr);
    int version = 0;
    {
        Statement select(db, "PRAGMA schema_version");
        if (sqlite3_step(select.get()) != SQLITE_ROW) fail(db.message());
        version = sqlite3_column_int(select.get(), 0);
    }
    if (sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr) != SQLITE_OK) fail(db.message());
    sql("PRAGMA writable_schema=ON;");
    {
        Statement update(db, "UPDATE sqlite_schema SET sql=?1 WHERE type='table' AND name='nodes'");
        bindText(*this, update, 1, nodesTable);
        if (sqlite3_step(update.get()) != SQLITE_DONE) fail(db.message());
    }
    sql("UPDATE sqlite_schema SET name='sqlite_autoindex_nodes_1',sql=NULL WHERE type='index' AND name='nodes_position';");
    sql("PRAGMA schema_version=" + std::to_string(version + 1) + ";");
    sql("PRAGMA writable_schema=OFF;");
    sql("COMMIT");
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
