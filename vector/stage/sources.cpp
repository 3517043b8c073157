/*
 * Condenses the ids a stage hands out into table rows of consecutive ids with one origin, and
 * reads them back checked. One range stays open in memory and grows with each id that follows on;
 * an id that does not closes it through the same flush() that callers use before a commit. Reading
 * relies on the query's order to find overlaps by comparing neighbours.
 */
#include "vector/stage/sources.hpp"

#include <cstdint>

#include "vector/common/fail.hpp"

namespace vector_export {

SourceLog::SourceLog(const Database& database) : db(database)
{
    if (sqlite3_exec(db.get(),
                     "CREATE TABLE sources(kind INTEGER NOT NULL,first INTEGER NOT NULL,last INTEGER NOT NULL,"
                     "map INTEGER NOT NULL,bits INTEGER NOT NULL);",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(db.message());
    insert = Statement(db, "INSERT INTO sources(kind,first,last,map,bits) VALUES(?1,?2,?3,?4,?5)");
}

void SourceLog::add(const Origin& origin, SourceKind kind, int64_t id)
{
    // Way ids 5, 6, 7 of one map and level become one row 5..7; an area with id 8 after those
    // lines starts a new range, since the kind differs.
    if (open && current.kind == kind && current.origin.map == origin.map && current.origin.bits == origin.bits &&
        id == current.last + 1) {
        current.last = id;
        return;
    }
    flush();
    current = SourceRange{origin, kind, id, id};
    open = true;
}

void SourceLog::flush()
{
    if (!open) return;
    // Cleared before the insert, so a repeated flush() writes nothing twice.
    open = false;
    insert.restart();
    sqlite3_bind_int(insert.get(), 1, int(current.kind));
    sqlite3_bind_int64(insert.get(), 2, current.first);
    sqlite3_bind_int64(insert.get(), 3, current.last);
    sqlite3_bind_int64(insert.get(), 4, current.origin.map);
    sqlite3_bind_int(insert.get(), 5, current.origin.bits);
    if (sqlite3_step(insert.get()) != SQLITE_DONE) fail(db.message());
}

bool sameIds(SourceKind a, SourceKind b)
{
    // Lines and areas share the way ids; POIs and relations have their own.
    auto space = [](SourceKind kind) { return kind == SourceKind::area ? SourceKind::line : kind; };
    return space(a) == space(b);
}

std::vector<SourceRange> readSources(const Database& db)
{
    Statement select(db, "SELECT kind,first,last,map,bits FROM sources ORDER BY MAX(kind,1),first");
    std::vector<SourceRange> ranges;
    int rc;
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
        SourceRange range;
        const int kind = sqlite3_column_int(select.get(), 0);
        const int64_t map = sqlite3_column_int64(select.get(), 3);
        range.first = sqlite3_column_int64(select.get(), 1);
        range.last = sqlite3_column_int64(select.get(), 2);
        range.origin.bits = sqlite3_column_int(select.get(), 4);
        // Checked on the 64-bit value, before the cast to uint32_t could wrap it.
        if (kind < 0 || kind > 3 || map < 0 || map > int64_t(UINT32_MAX) || range.last < range.first)
            fail("Bad internal source table");
        range.kind = SourceKind(kind);
        range.origin.map = uint32_t(map);
        // Gaps between ranges are accepted.
        if (!ranges.empty() && sameIds(ranges.back().kind, range.kind) && range.first <= ranges.back().last)
            fail("Bad internal source table");
        ranges.push_back(range);
    }
    // The loop also ends on an error, which must not pass for a complete list.
    if (rc != SQLITE_DONE) fail(db.message());
    return ranges;
}

} // namespace vector_export
