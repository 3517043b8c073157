/*
 * Reads the ways and POIs of a staging database into plain structures, in id order. Small owners
 * close the connection and finalize the statements when they go out of scope. Ways store their
 * refs as XML text, so the coordinates of all nodes are loaded first and each ref is then looked
 * up among them.
 */
#include "support/stage_reader.hpp"

#include <sqlite3.h>

#include <map>
#include <stdexcept>

namespace {

struct Connection {
    sqlite3* db = nullptr;
    explicit Connection(const std::string& path)
    {
        // Read-only opening does not create a missing file, so a wrong path fails here.
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path);
    }
    ~Connection() { sqlite3_close(db); }
};

struct Query {
    sqlite3_stmt* statement = nullptr;
    Query(const Connection& c, const char* sql)
    {
        if (sqlite3_prepare_v2(c.db, sql, -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(c.db));
    }
    // Must run before the connection closes, as SQLite refuses to close one with open statements;
    // a Query is therefore declared after its Connection.
    ~Query() { sqlite3_finalize(statement); }
    bool next() { return sqlite3_step(statement) == SQLITE_ROW; }
    int64_t integer(int column) { return sqlite3_column_int64(statement, column); }
    std::string text(int column)
    {
        const unsigned char* value = sqlite3_column_text(statement, column);
        // SQL NULL becomes an empty text, since a std::string cannot be built from a null pointer.
        return value ? reinterpret_cast<const char*>(value) : "";
    }
};

} // namespace

std::vector<StagedWay> readStagedWays(const std::string& path)
{
    Connection c(path);
    std::map<int64_t, std::pair<int32_t, int32_t>> nodes;
    for (Query q(c, "SELECT id,lon,lat FROM nodes"); q.next();)
        nodes[q.integer(0)] = {int32_t(q.integer(1)), int32_t(q.integer(2))};
    std::vector<StagedWay> ways;
    for (Query q(c, "SELECT refs,tags FROM ways ORDER BY id"); q.next();) {
        StagedWay way;
        std::string refs = q.text(0);
        const std::string prefix = "<nd ref=\"";
        // std::stoll stops at the quote that closes the number. A ref without a node throws from
        // at(), and a repeated ref is kept, as in a closed way.
        for (size_t at = refs.find(prefix); at != std::string::npos; at = refs.find(prefix, at + 1))
            way.nodes.push_back(nodes.at(std::stoll(refs.substr(at + prefix.size()))));
        way.tags = q.text(1);
        ways.push_back(way);
    }
    return ways;
}

std::vector<StagedPoi> readStagedPois(const std::string& path)
{
    Connection c(path);
    std::vector<StagedPoi> pois;
    for (Query q(c, "SELECT id,lon,lat,tags FROM pois ORDER BY id"); q.next();)
        pois.push_back({q.integer(0), int32_t(q.integer(1)), int32_t(q.integer(2)), q.text(3)});
    return pois;
}
