#pragma once

#include <string>
#include <string_view>

#include <sqlite3.h>

namespace vector_export {

// Sets SQLite up for connections that each belong to one thread: no memory
// statistics, whose one process-wide mutex every allocation of every worker
// would take. Call before SQLite is first used; later calls change nothing.
void configureSqlite();

// An owned SQLite connection, closed when it ends.
class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens `path` with sqlite3_open_v2 flags; false when SQLite refuses.
    // Whatever was open before is closed first.
    bool open(const std::string& path, int flags);
    sqlite3* get() const { return handle; }
    // The connection's latest error message. When that error is SQLite
    // running out of memory, throws std::bad_alloc instead, so that the run
    // reports it as it reports any allocation that failed.
    std::string message() const;

private:
    sqlite3* handle = nullptr;
};

// An owned prepared statement, finalized when it ends. Movable so that an
// owner can prepare it only after its tables exist.
class Statement {
public:
    Statement() = default;
    // Prepares `sql` on `db`; fails with SQLite's message for the connection.
    Statement(const Database& db, const std::string& sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return handle; }
    // Reset and clear the bindings: how every use of a reused statement begins.
    void restart();

private:
    sqlite3_stmt* handle = nullptr;
};

// A text column of the current row; NULL reads as empty text. The view lasts
// until the statement moves on.
std::string_view columnText(sqlite3_stmt* statement, int column);

// Whether the database holds a table of that name.
bool hasTable(const Database& db, const char* name);

} // namespace vector_export
