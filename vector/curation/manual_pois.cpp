/*
 * Reads hand-made POIs from a CSV and inserts them into the pois table of the staging database,
 * tagged as user supplied. Each row goes through the field count, the coordinate checks, the tag
 * column and the conversion to E7 before it is bound to one reused statement. All rows share one
 * transaction, so the file goes in whole or not at all, and the count is reported only after the
 * commit.
 */
#include "vector/curation/manual_pois.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <vector>

#include "vector/common/e7.hpp"
#include "vector/common/fail.hpp"
#include "vector/curation/csv.hpp"
#include "vector/stage/sqlite.hpp"
#include "vector/tags/tags.hpp"

namespace vector_export {

namespace {

// Ids of added POIs continue above every id in the stage, and never start
// below this base, which lies under the first POI id the maps can use.
const int64_t manualIdBase = 999999999999;

int64_t largestPoiId(const Database& db)
{
    // MAX over an empty table gives one row holding NULL, which COALESCE turns into the base. The
    // first added POI of an empty stage therefore gets id 1000000000000.
    Statement select(db, "SELECT COALESCE(MAX(id),999999999999) FROM pois");
    if (sqlite3_step(select.get()) != SQLITE_ROW) return manualIdBase;
    return std::max(manualIdBase, int64_t(sqlite3_column_int64(select.get(), 0)));
}

// A coordinate column: the whole field must be the number.
double coordinate(const std::string& field, const char* trailingMessage)
{
    // std::stod stops at the first character that is no part of the number and stores how many it
    // read: "48.5N" gives used 4 against a size of 5 and fails. A field with no number at all
    // makes std::stod throw by itself.
    size_t used = 0;
    double value = std::stod(field, &used);
    if (used != field.size()) fail(trailingMessage);
    return value;
}

// Splits a column such as "amenity=cafe;cuisine=thai" into tags, after the three fixed ones that
// mark the POI as manual.
Tags manualTags(const std::string& name, const std::string& column, uint64_t line)
{
    Tags tags;
    tag(tags, "garmin:feature", "manual_poi");
    tag(tags, "source", "user_manual");
    tag(tags, "name", name);
    size_t start = 0;
    // At start == size the search finds nothing, the piece is empty and start moves past the end,
    // so the loop stops. This also covers an empty column and a trailing or doubled semicolon.
    while (start <= column.size()) {
        size_t end = std::min(column.find(';', start), column.size());
        std::string piece = column.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        // Only the first '=' splits, so "note=a=b" has the key "note" and the value "a=b".
        size_t equals = piece.find('=');
        if (equals == std::string::npos || equals == 0) fail("Bad manual tag at line " + std::to_string(line));
        std::string key = piece.substr(0, equals);
        if (key == "garmin:feature" || key == "source" || key == "name")
            fail("Cannot override manual provenance fields");
        tag(tags, key, piece.substr(equals + 1));
    }
    return tags;
}

} // namespace

void injectManualPois(const std::string& additionsPath, const std::string& stagePath)
{
    if (additionsPath.empty()) return;
    std::ifstream in(additionsPath);
    const std::string unreadable = "Cannot read additions file: " + additionsPath;
    if (!in.is_open()) fail(unreadable);
    Database db;
    if (!db.open(stagePath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) fail("Cannot open stage for additions");
    int64_t id = largestPoiId(db);
    Statement insert(db, "INSERT INTO pois(id,lon,lat,tags) VALUES(?1,?2,?3,?4)");
    if (sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) fail(db.message());

    // A failure below leaves the transaction open; closing the connection
    // then rolls it back, so no line of a bad file reaches the output.
    std::string text;
    uint64_t line = 0;
    uint64_t count = 0;
    while (nextCsvLine(in, text, line, unreadable)) {
        std::vector<std::string> fields = csvParse(text);
        // Tested before the field count, so a header of another width is still skipped.
        if (fields[0] == "lat") continue;
        if (fields.size() != 4) fail("Additions need lat,lon,name,tags at line " + std::to_string(line));
        double lat = coordinate(fields[0], "Bad latitude");
        double lon = coordinate(fields[1], "Bad manual POI coordinates");
        // std::stod accepts "nan" and "inf", and a NaN passes both range comparisons, hence the
        // finite tests.
        if (!std::isfinite(lat) || std::fabs(lat) > 90 || !std::isfinite(lon) || std::fabs(lon) > 180)
            fail("Bad manual POI coordinates");
        std::string tags = makeTags(manualTags(fields[2], fields[3], line));
        // SQLite refuses new bindings on a stepped statement until it is reset, so this comes
        // before the binds.
        insert.restart();
        sqlite3_bind_int64(insert.get(), 1, ++id);
        sqlite3_bind_int(insert.get(), 2, toE7(lon));
        sqlite3_bind_int(insert.get(), 3, toE7(lat));
        sqlite3_bind_text(insert.get(), 4, tags.c_str(), int(tags.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(insert.get()) != SQLITE_DONE) fail("Manual POI insertion failed: " + db.message());
        ++count;
    }
    if (sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) fail(db.message());
    std::cerr << "Injected " << count << " manually supplied POIs (not IMG-derived)\n";
}

} // namespace vector_export
