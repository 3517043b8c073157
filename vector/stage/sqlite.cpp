#include "vector/stage/sqlite.hpp"

#include <new>
#include <utility>

#include "vector/common/fail.hpp"

namespace vector_export {

Database::~Database()
{
    // close_v2 also copes with a statement that outlives the connection.
    if (handle) sqlite3_close_v2(handle);
}

void configureSqlite()
{
    // Refused (SQLITE_MISUSE) once SQLite is initialised; that only costs speed.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

bool Database::open(const std::string& path, int flags)
{
    if (handle) sqlite3_close_v2(handle);
    handle = nullptr;
    // SQLite usually hands out a connection even when the open fails, so that
    // its message can be read; the destructor releases it either way.
    return sqlite3_open_v2(path.c_str(), &handle, flags, nullptr) == SQLITE_OK;
}

std::string Database::message() const
{
    if (handle && sqlite3_errcode(handle) == SQLITE_NOMEM) throw std::bad_alloc();
    const char* text = handle ? sqlite3_errmsg(handle) : nullptr;
    return text ? text : "SQLite error";
}

Statement::Statement(const Database& db, const std::string& sql)
{
    if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &handle, nullptr) != SQLITE_OK) {
        sqlite3_finalize(handle);
        handle = nullptr;
        fail(db.message());
    }
}

Statement::~Statement() { sqlite3_finalize(handle); }

Statement::Statement(Statement&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(handle);
        handle = std::exchange(other.handle, nullptr);
    }
    return *this;
}

void Statement::restart()
{
    sqlite3_reset(handle);
    sqlite3_clear_bindings(handle);
}

std::string_view columnText(sqlite3_stmt* statement, int column)
{
    const unsigned char* text = sqlite3_column_text(statement, column);
    if (!text) return {};
    return std::string_view(reinterpret_cast<const char*>(text), size_t(sqlite3_column_bytes(statement, column)));
}

bool hasTable(const Database& db, const char* name)
{
    Statement select(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1");
    sqlite3_bind_text(select.get(), 1, name, -1, SQLITE_STATIC);
    return sqlite3_step(select.get()) == SQLITE_ROW;
}

} // namespace vector_export
