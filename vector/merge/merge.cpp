#include "vector/merge/merge.hpp"

#include <cstdint>
#include <exception>
#include <limits>
#include <optional>

#include "vector/common/fail.hpp"
#include "vector/common/interrupt.hpp"
#include "vector/output/osm_output.hpp"
#include "vector/stage/sqlite.hpp"
#include "vector/stage/store.hpp"

namespace vector_export {

namespace {

constexpr int64_t stageIdSpan = 10000000000LL;

int64_t offsetOf(size_t stage) { return int64_t(stage) * stageIdSpan; }

// Streams the rows of one SELECT of a stage, opened read-only, into `write`.
template <typename Write>
void eachRow(const std::string& stagePath, const char* select, Write write)
{
    Database db;
    openStage(db, stagePath);
    Statement statement(db, select);
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        checkInterrupt();
        write(statement.get());
    }
    if (rc != SQLITE_DONE) fail(db.message());
}

void writeNodes(OsmOutput& out, const std::string& stagePath, const char* select, int64_t offset)
{
    eachRow(stagePath, select, [&](sqlite3_stmt* row) {
        out.node(shifted(sqlite3_column_int64(row, 0), offset), sqlite3_column_int(row, 1),
                 sqlite3_column_int(row, 2), columnText(row, 3));
    });
}

void writeWays(OsmOutput& out, const std::string& stagePath, int64_t offset)
{
    eachRow(stagePath, "SELECT id,refs,tags FROM ways ORDER BY id", [&](sqlite3_stmt* row) {
        out.way(shifted(sqlite3_column_int64(row, 0), offset), columnText(row, 1), offset, columnText(row, 2));
    });
}

// Whether a stage holds relations: only a stage made for them has the table.
bool hasRelations(const std::string& stagePath)
{
    Database db;
    openStage(db, stagePath);
    return hasTable(db, "relations");
}

void writeRelations(OsmOutput& out, const std::string& stagePath, int64_t offset)
{
    if (!hasRelations(stagePath)) return;
    eachRow(stagePath, "SELECT id,members,tags FROM relations ORDER BY id", [&](sqlite3_stmt* row) {
        out.relation(shifted(sqlite3_column_int64(row, 0), offset), parseRelationMembers(columnText(row, 1), offset),
                     columnText(row, 2));
    });
}

// The way nodes of the stages [first, last).
void writeWayNodes(OsmOutput& out, const std::vector<std::string>& stagePaths, size_t first, size_t last)
{
    for (size_t i = first; i < last; ++i)
        writeNodes(out, stagePaths[i], "SELECT id,lat,lon,tags FROM nodes ORDER BY id", offsetOf(i));
}

// What follows the way nodes of the stages before `from`: the way nodes of
// the later stages, then the POIs, the ways and the relations of every
// stage.
void writeFrom(OsmOutput& out, const std::vector<std::string>& stagePaths, size_t from)
{
    writeWayNodes(out, stagePaths, from, stagePaths.size());
    for (size_t i = 0; i < stagePaths.size(); ++i)
        writeNodes(out, stagePaths[i], "SELECT id,lat,lon,tags FROM pois ORDER BY id", offsetOf(i));
    for (size_t i = 0; i < stagePaths.size(); ++i) writeWays(out, stagePaths[i], offsetOf(i));
    for (size_t i = 0; i < stagePaths.size(); ++i) writeRelations(out, stagePaths[i], offsetOf(i));
}

// Whether the ids of each kind ascend through the file. Each table yields
// its rows in ascending id, so the ids ascend unless the offsets push a
// stage's ids up to those of the table written next (or past the largest
// id), which only a stage made elsewhere could make happen. Each table's
// smallest and largest id decide.
bool idsAscend(const std::vector<std::string>& stagePaths)
{
    struct Range {
        bool any = false;
        int64_t last = 0;
        bool ascending = true;

        void add(sqlite3_stmt* row, int64_t offset)
        {
            if (sqlite3_column_type(row, 0) == SQLITE_NULL) return;  // an empty table
            int64_t low = sqlite3_column_int64(row, 0);
            int64_t high = sqlite3_column_int64(row, 1);
            if (high > std::numeric_limits<int64_t>::max() - offset || (any && low + offset <= last))
                ascending = false;
            any = true;
            last = shifted(high, offset);
        }
    } nodes, ways, relations;
    auto range = [&](Range& kind, const char* select) {
        for (size_t i = 0; i < stagePaths.size(); ++i)
            eachRow(stagePaths[i], select, [&](sqlite3_stmt* row) { kind.add(row, offsetOf(i)); });
    };
    // One aggregate per query: SQLite reads a lone MIN or MAX of the key at
    // one end of the table, but both in one query cost a scan of all rows.
    range(nodes, "SELECT (SELECT MIN(id) FROM nodes),(SELECT MAX(id) FROM nodes)");
    range(nodes, "SELECT (SELECT MIN(id) FROM pois),(SELECT MAX(id) FROM pois)");
    range(ways, "SELECT (SELECT MIN(id) FROM ways),(SELECT MAX(id) FROM ways)");
    for (size_t i = 0; i < stagePaths.size(); ++i)
        if (hasRelations(stagePaths[i]))
            eachRow(stagePaths[i], "SELECT (SELECT MIN(id) FROM relations),(SELECT MAX(id) FROM relations)",
                    [&](sqlite3_stmt* row) { relations.add(row, offsetOf(i)); });
    return nodes.ascending && ways.ascending && relations.ascending;
}

void mergeInto(OsmOutput& out, const std::vector<std::string>& stagePaths)
{
    // With several stages the user gave the merge more than one core: when
    // the output can take a part apart, a second thread writes everything
    // after the way nodes of the first half of the stages into it. Way nodes
    // are most of the work, so the halves are even.
    std::unique_ptr<OsmOutput> part = stagePaths.size() > 1 ? out.part() : nullptr;
    const size_t split = part ? (stagePaths.size() + 1) / 2 : stagePaths.size();
    std::optional<PartFiller> filler;
    if (part) filler.emplace(std::move(part), [&](OsmOutput& into) { writeFrom(into, stagePaths, split); });

    // Way nodes of every stage before any POI: POI ids of one stage lie above
    // the node ids of all later stages.
    writeWayNodes(out, stagePaths, 0, split);
    if (filler) filler->finish();
    else writeFrom(out, stagePaths, split);
}

} // namespace

void outputStages(const std::string& outputPath, const std::vector<std::string>& stagePaths, OutputFormat format,
                  const std::optional<Bounds>& bounds)
{
    writeOsmFile(outputPath, format, [&stagePaths] { return idsAscend(stagePaths); }, HeaderBounds{bounds, false},
                 [&stagePaths](OsmOutput& out) { mergeInto(out, stagePaths); });
}

} // namespace vector_export
