/*
 * Drives Store through its calls (way, poi, sql, endMap, finish) on fresh stage files, then
 * reopens those files over a separate SQLite connection and compares the rows, ids included, with
 * literal or recomputed values. Stores sit in inner scopes so that they are destroyed before the
 * stage is read. A new Store already has a transaction open, so a test ends its writes with COMMIT
 * or finish, and rows left uncommitted are lost. Ids start afresh in a new stage, which the
 * literal ids in the expectations rely on. The failure tests compare the message of the error
 * instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/command.hpp"
#include "support/stage_reader.hpp"
#include "vector/stage/sqlite.hpp"
#include "vector/stage/store.hpp"

using namespace vector_export;

namespace {

using Points = std::vector<std::pair<double, double>>;

// A temporary directory per test, removed with everything in it.
class StoreTest : public ::testing::Test {
protected:
    // Within one test the stage names must still differ, since Store refuses a file that already
    // has its tables.
    TempDir dir;

    std::string path(const std::string& name) const { return dir / name; }
};

// Every row of a query on a committed stage, columns joined by '|'.
std::vector<std::string> rows(const std::string& stage, const std::string& select)
{
    // Read-only mode does not create a missing file, so a wrong path throws here instead of
    // looking like an empty stage. The database is declared before the statement because
    // destruction runs in reverse order, and the statement has to go first.
    Database db;
    if (!db.open(stage, SQLITE_OPEN_READONLY)) throw std::runtime_error("cannot open " + stage);
    Statement statement(db, select);
    std::vector<std::string> result;
    while (sqlite3_step(statement.get()) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(statement.get()); ++i) {
            if (i) row += '|';
            // Values are compared as text: an integer appears in decimal, and an empty tags column
            // leaves nothing after its bar, as in "1|90000000|190000000|".
            row += std::string(columnText(statement.get(), i));
        }
        result.push_back(row);
    }
    return result;
}

// A second tag is needed for a way to be stored at all: the case "one tag only" below shows that
// garmin:type by itself leaves no row. Tests about geometry use this pair so that tags do not
// decide the result.
const Tags twoTags = {{"garmin:type", "0x1"}, {"highway", "motorway"}};

} // namespace

TEST_F(StoreTest, WayRulesDecideWhatIsStored)
{
    // Comparisons with NaN are false, so a range check such as x < -180 || x > 180 would let it
    // pass; it needs a case apart from infinity.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        // Longitude first, then latitude, in degrees. Positions count as equal after scaling to E7
        // integers: 1.00000001 and 1.00000002 both become 10000000, so they make one node.
        Points points;
        // True for a polygon: the first reference is repeated at the end if the points do not
        // already return to it, so 1,2,3 is stored as 1,2,3,1, while a ring given closed gets no
        // extra reference.
        bool closed;
        Tags tags;
        const char* refs; // nullptr: nothing stored
        // Can be above 0 although no way is stored. Three equal points leave one node and the ring
        // A,B,A leaves two, as the collapse shows up only once the nodes have ids; a single point
        // or a polygon of two points is turned away before that and leaves none.
        int nodes;        // rows in the nodes table afterwards
        // Stays false where a way is refused for its tags or for a coordinate out of range, so a
        // missing way alone does not mean that it collapsed.
        bool collapsed = false;  // too few positions for a way (collapses)
    } cases[] = {
        {"repeated leading points collapse", {{1, 1}, {1, 1}, {1, 1}, {2, 2}, {3, 3}}, false, twoTags,
         "<nd ref=\"1\"/><nd ref=\"2\"/><nd ref=\"3\"/>", 3},
        {"points rounding to one E7 position collapse", {{1.00000001, 1}, {1.00000002, 1}, {2, 2}}, false, twoTags,
         "<nd ref=\"1\"/><nd ref=\"2\"/>", 2},
        {"a later return to a node is kept", {{1, 1}, {2, 2}, {1, 1}}, false, twoTags,
         "<nd ref=\"1\"/><nd ref=\"2\"/><nd ref=\"1\"/>", 2},
        {"all points equal", {{5, 5}, {5, 5}, {5, 5}}, false, twoTags, nullptr, 1, true},
        {"single point", {{1, 1}}, false, twoTags, nullptr, 0, true},
        {"open polygon gets closed", {{1, 1}, {2, 2}, {3, 3}}, true, twoTags,
         "<nd ref=\"1\"/><nd ref=\"2\"/><nd ref=\"3\"/><nd ref=\"1\"/>", 3},
        {"closed ring stays as it is", {{1, 1}, {2, 2}, {3, 3}, {1, 1}}, true, twoTags,
         "<nd ref=\"1\"/><nd ref=\"2\"/><nd ref=\"3\"/><nd ref=\"1\"/>", 3},
        {"ring A,B,A encloses nothing", {{1, 1}, {2, 2}, {1, 1}}, true, twoTags, nullptr, 2, true},
        {"polygon with two distinct ids", {{1, 1}, {1, 1}, {2, 2}}, true, twoTags, nullptr, 2, true},
        {"polygon of two points", {{1, 1}, {2, 2}}, true, twoTags, nullptr, 0, true},
        {"one tag only", {{1, 1}, {2, 2}, {3, 3}}, true, {{"garmin:type", "0x4a"}}, nullptr, 0},
        {"longitude past 180", {{1, 1}, {180.0000001, 2}, {3, 3}}, false, twoTags, nullptr, 0},
        {"latitude past -90", {{1, 1}, {2, -90.0000001}}, false, twoTags, nullptr, 0},
        {"NaN coordinate", {{1, 1}, {nan, 2}}, false, twoTags, nullptr, 0},
        {"infinite coordinate", {{1, 1}, {2, inf}}, false, twoTags, nullptr, 0},
        {"range limits are inside", {{-180, -90}, {180, 90}}, false, twoTags, "<nd ref=\"1\"/><nd ref=\"2\"/>", 2},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new file per case restarts the ids at 1 and makes the node count that of this case
        // alone.
        std::string stage = path("case" + std::to_string(index++) + ".sqlite");
        {
            Store store(stage);
            store.way(c.points, c.closed, c.tags);
            // No BEGIN comes before this, since the constructor has opened the transaction.
            // Without the COMMIT the rows would vanish with the store.
            store.sql("COMMIT");
        }
        // Stays empty when refs is nullptr, which demands that there is no way row, not a row with
        // empty refs.
        std::vector<std::string> expected;
        if (c.refs) expected.push_back(c.refs);
        EXPECT_EQ(rows(stage, "SELECT refs FROM ways"), expected);
        EXPECT_EQ(rows(stage, "SELECT count(*) FROM nodes"), std::vector<std::string>{std::to_string(c.nodes)});
        // The walk asks the same rule to count what collapsed.
        EXPECT_EQ(collapses(c.points, c.closed), c.collapsed);
    }
}

TEST_F(StoreTest, WaysShareNodesWithinOneStageOnly)
{
    std::string first = path("w0.sqlite"), second = path("w1.sqlite");
    {
        // Both stores are open at once and get the same border position, so ids shared across
        // stores would show up in the second stage.
        Store a(first), b(second);
        // Two maps meeting at (10, 20): same worker shares the node.
        a.way({{9, 19}, {10, 20}}, false, twoTags);
        // (10, 20) is already node 2 from the way before, so this ring reads 2,3,4,2 and the stage
        // ends with four nodes, not five.
        a.way({{10, 20}, {11, 21}, {12, 22}}, true, twoTags);
        b.way({{10, 20}, {11, 21}}, false, twoTags);
        a.sql("COMMIT");
        b.sql("COMMIT");
    }
    EXPECT_EQ(rows(first, "SELECT id,lon,lat,tags FROM nodes ORDER BY id"),
              (std::vector<std::string>{"1|90000000|190000000|", "2|100000000|200000000|", "3|110000000|210000000|",
                                        "4|120000000|220000000|"}));
    EXPECT_EQ(rows(first, "SELECT id,refs,tags FROM ways ORDER BY id"),
              (std::vector<std::string>{
                  "1|<nd ref=\"1\"/><nd ref=\"2\"/>|<tag k=\"garmin:type\" v=\"0x1\"/><tag k=\"highway\" v=\"motorway\"/>",
                  "2|<nd ref=\"2\"/><nd ref=\"3\"/><nd ref=\"4\"/><nd ref=\"2\"/>|<tag k=\"garmin:type\" v=\"0x1\"/><tag "
                  "k=\"highway\" v=\"motorway\"/>"}));
    // Here (10, 20) is node 1, numbered without regard to the first stage.
    EXPECT_EQ(rows(second, "SELECT id,lon,lat FROM nodes ORDER BY id"),
              (std::vector<std::string>{"1|100000000|200000000", "2|110000000|210000000"}));
}

TEST_F(StoreTest, CoordinatesRoundHalvesAwayFromZero)
{
    // k/256 degree is exactly k * 39062.5 E7 units, a half for odd k.
    std::string stage = path("e7.sqlite");
    {
        Store store(stage);
        // 1/256 degree is 39062.5 units and must give 39063, its negative -39063; 5/256 is
        // 195312.5 and gives 195313. Rounding halves to even would give 39062 and 195312, and
        // adding a half and flooring would give -39062 on the negative side.
        store.way({{0.00390625, -0.00390625}, {-0.01953125, 0.01953125}}, false, twoTags);
        store.poi(-0.00390625, 0.00390625, "");
        store.sql("COMMIT");
    }
    EXPECT_EQ(rows(stage, "SELECT lon,lat FROM nodes ORDER BY id"),
              (std::vector<std::string>{"39063|-39063", "-195313|195313"}));
    EXPECT_EQ(rows(stage, "SELECT lon,lat FROM pois"), std::vector<std::string>{"-39063|39063"});
}

TEST_F(StoreTest, PoisTakeIdsFromTheirOwnRangeAndCreateNoNodes)
{
    std::string stage = path("pois.sqlite");
    {
        Store store(stage);
        store.poi(13.4, 52.5, "<tag k=\"amenity\" v=\"cafe\"/>");
        // Placed between two POIs at its own first position: the way still gets nodes 1 and 2, and
        // the next POI id is not moved by them. The two POIs also stay separate rows, as equal
        // positions are not merged for them.
        store.way({{13.4, 52.5}, {13.5, 52.6}}, false, twoTags);
        store.poi(13.4, 52.5, "");
        EXPECT_EQ(store.poiCount, 2u);
        store.sql("COMMIT");
    }
    EXPECT_EQ(rows(stage, "SELECT id,lon,lat,tags FROM pois ORDER BY id"),
              (std::vector<std::string>{"1000000000001|134000000|525000000|<tag k=\"amenity\" v=\"cafe\"/>",
                                        "1000000000002|134000000|525000000|"}));
    EXPECT_EQ(rows(stage, "SELECT id FROM nodes ORDER BY id"), (std::vector<std::string>{"1", "2"}));
}

TEST_F(StoreTest, OnlyCommittedWorkSurvivesTheStore)
{
    std::string stage = path("abandoned.sqlite");
    {
        Store store(stage);
        store.way({{1, 1}, {2, 2}}, false, twoTags);
        store.sql("COMMIT");
        // The COMMIT above ended the constructor's transaction. Without a new BEGIN, SQLite would
        // commit each later insert by itself and there would be nothing to roll back.
        store.sql("BEGIN");
        store.way({{3, 3}, {4, 4}}, false, twoTags);
        store.poi(5, 5, "");
        // Destroyed inside the open transaction, as a failing worker does.
    }
    EXPECT_EQ(rows(stage, "SELECT id FROM ways"), std::vector<std::string>{"1"});
    // The two nodes of the committed way; those of the second way are rolled back together with
    // it.
    EXPECT_EQ(rows(stage, "SELECT count(*) FROM nodes"), std::vector<std::string>{"2"});
    EXPECT_EQ(rows(stage, "SELECT count(*) FROM pois"), std::vector<std::string>{"0"});
}

TEST_F(StoreTest, FailuresCarryClearMessages)
{
    // Nothing is committed here, yet the tables stay in the file, as the "already exists" check
    // below shows: they are created outside the transaction that a destroyed store loses.
    std::string existing = path("existing.sqlite");
    { Store store(existing); }
    std::string text = path("notes.txt");
    // The temporary stream is destroyed at the end of this statement, which flushes the text to
    // disk before a Store opens the file.
    std::ofstream(text) << "these are notes, not a database; they are long enough to fill a header page\n"
                        << std::string(200, 'x') << "\n";

    // SQLite creates a missing file but not missing directories, so the open itself fails. The
    // text file does open, and is found out only when SQLite first reads its header, hence the
    // different message.
    EXPECT_EQ(errorOf([&] { Store store(path("missing/dir/stage.sqlite")); }), "Unable to open staging database");
    EXPECT_EQ(errorOf([&] { Store store(text); }), "file is not a database");
    EXPECT_EQ(errorOf([&] { Store store(existing); }), "table nodes already exists");
    EXPECT_EQ(errorOf([&] {
                  Store store(path("sql.sqlite"));
                  store.sql("DELETE FROM nothere");
              }),
              "no such table: nothere");
    // The first COMMIT ends the transaction the constructor began, so the second has none to end.
    EXPECT_EQ(errorOf([&] {
                  Store store(path("commit.sqlite"));
                  store.sql("COMMIT");
                  store.sql("COMMIT");
              }),
              "cannot commit - no transaction is active");
}

TEST_F(StoreTest, InsertFailuresCarrySqliteMessages)
{
    // Triggers stand in for whatever can make a write fail: each refusal
    // must end the call with SQLite's message, and a node that vanishes
    // between insert and select must not become a silent reference.
    struct Case {
        // The text that follows "CREATE TRIGGER refuse " and completes the statement.
        const char* trigger;
        std::function<void(Store&)> write;
        // RAISE(ABORT) fails the insert with the given text, which must come through unchanged.
        // RAISE(IGNORE) skips the row and reports success, so the failure is noticed only when the
        // node's id cannot be found.
        const char* message;
    } cases[] = {
        {"BEFORE INSERT ON nodes BEGIN SELECT RAISE(ABORT,'node refused'); END",
         [](Store& s) { s.way({{1, 1}, {2, 2}}, false, twoTags); }, "node refused"},
        {"BEFORE INSERT ON nodes BEGIN SELECT RAISE(IGNORE); END",
         [](Store& s) { s.way({{1, 1}, {2, 2}}, false, twoTags); }, "Failed to fetch OSM node"},
        {"BEFORE INSERT ON ways BEGIN SELECT RAISE(ABORT,'way refused'); END",
         [](Store& s) { s.way({{1, 1}, {2, 2}}, false, twoTags); }, "way refused"},
        {"BEFORE INSERT ON pois BEGIN SELECT RAISE(ABORT,'poi refused'); END",
         [](Store& s) { s.poi(1, 1, ""); }, "poi refused"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(errorOf([&] {
                      Store store(path("refuse" + std::to_string(index++) + ".sqlite"));
                      // The trigger has to exist before the first write, and it goes into a fresh
                      // file each time because its name is the same in all cases.
                      store.sql(std::string("CREATE TRIGGER refuse ") + c.trigger);
                      c.write(store);
                  }),
                  c.message);
    }
}

namespace {

TEST_F(StoreTest, NodesMetAgainAfterManyOthersKeepTheirIds)
{
    // Enough positions that many of the first ways' nodes have left the
    // in-memory id cache when they come back and are found in the database.
    std::string stage = path("many.sqlite");
    const int ways = 100000;
    // Scattered positions, distinct by their rows: any cache slot can be hit.
    std::vector<std::pair<double, double>> points;
    // The seed is fixed and the output of mt19937 is set by the standard, so each run uses the
    // same positions.
    std::mt19937 random(11);
    // Longitudes fall between -170 and 130. Latitudes rise by 0.0001 degree, or 1000 E7 units,
    // from -80 to about -60, so no two of the 200000 positions are equal even if their longitudes
    // are.
    for (int i = 0; i < 2 * ways; ++i) points.emplace_back(-170 + (random() % 30000000) * 1e-5, -80 + i * 1e-4);
    auto point = [&](int i) { return points[size_t(i)]; };
    {
        Store store(stage);
        for (int i = 0; i < ways; ++i) store.way({point(2 * i), point(2 * i + 1)}, false, twoTags);
        // The first 1000 ways again, end to start: way 0 joins points 0 and 1, way 100000 joins
        // points 1 and 0. Hence the crossed indexes in the checks below.
        for (int i = 0; i < 1000; ++i) store.way({point(2 * i + 1), point(2 * i)}, false, twoTags);
        store.sql("COMMIT");
    }
    std::vector<StagedWay> staged = readStagedWays(stage);
    ASSERT_EQ(staged.size(), size_t(ways + 1000));
    for (int i = 0; i < 1000; ++i) {
        const StagedWay& again = staged[size_t(ways + i)];
        const StagedWay& first = staged[size_t(i)];
        ASSERT_EQ(again.nodes.size(), 2u);
        EXPECT_EQ(again.nodes[0], first.nodes[1]) << i;
        EXPECT_EQ(again.nodes[1], first.nodes[0]) << i;
    }
    Database db;
    ASSERT_TRUE(db.open(stage, SQLITE_OPEN_READONLY));
    Statement count(db, "SELECT count(*) FROM nodes");
    ASSERT_EQ(sqlite3_step(count.get()), SQLITE_ROW);
    // The staged ways are compared by position, so a second node at a known position would pass
    // the checks above. It would show here as more than 200000 rows.
    EXPECT_EQ(sqlite3_column_int64(count.get(), 0), 2 * ways);
}

} // namespace

namespace {

TEST_F(StoreTest, LongWaysWithRepeatedPointsKeepEveryReference)
{
    // 150 new points (more than one multi-row insert), a point repeated at
    // once, one repeated much later in the same insert, and a second way
    // that shares points with the first.
    std::vector<std::pair<double, double>> first;
    for (int i = 0; i < 150; ++i) first.emplace_back(10 + i * 0.001, 20 + (i % 7) * 0.001);
    // The copied element lies in the vector being changed, which std::vector::insert allows for a
    // single value.
    first.insert(first.begin() + 5, first[5]);  // consecutive repeat: one reference
    first.insert(first.begin() + 40, first[3]); // a return to an earlier node
    // The two insertions have shifted the later points, so first[140] is the point made with i =
    // 138. The points at longitude 11 are new, since the first way ends at 10.149.
    std::vector<std::pair<double, double>> second = {first[140], {11, 21}, first[2], {11, 22}};
    std::string stage = path("long.sqlite");
    {
        Store store(stage);
        store.way(first, false, twoTags);
        store.way(second, false, twoTags);
        store.sql("COMMIT");
    }
    // Follows the store's rounding, halves away from zero, so that the positions can be compared
    // as integers.
    auto e7 = [](const std::pair<double, double>& p) {
        return std::pair<int32_t, int32_t>{int32_t(std::lround(p.first * 1e7)), int32_t(std::lround(p.second * 1e7))};
    };
    std::vector<StagedWay> staged = readStagedWays(stage);
    ASSERT_EQ(staged.size(), 2u);
    std::vector<std::pair<int32_t, int32_t>> expected;
    // Drops a point only if it equals the one just before it: of the 152 points 151 references
    // remain, the return at index 40 among them.
    for (const auto& point : first)
        if (expected.empty() || expected.back() != e7(point)) expected.push_back(e7(point));
    EXPECT_EQ(staged[0].nodes, expected);
    std::vector<std::pair<int32_t, int32_t>> expectedSecond;
    // No two neighbours in the second way are equal, so nothing is dropped.
    for (const auto& point : second) expectedSecond.push_back(e7(point));
    EXPECT_EQ(staged[1].nodes, expectedSecond);

    // Node ids are given in order of first appearance, as one insert per
    // point would give them.
    Database db;
    ASSERT_TRUE(db.open(stage, SQLITE_OPEN_READONLY));
    // This local name hides the rows() helper until the end of the test.
    Statement rows(db, "SELECT lon,lat FROM nodes ORDER BY id");
    std::vector<std::pair<int32_t, int32_t>> order;
    while (sqlite3_step(rows.get()) == SQLITE_ROW)
        order.emplace_back(sqlite3_column_int(rows.get(), 0), sqlite3_column_int(rows.get(), 1));
    // Positions in order of first appearance over both ways: 150 from the first and 2 from the
    // second. Their order must match the order of the ids.
    std::vector<std::pair<int32_t, int32_t>> firstSeen;
    for (const auto& way : {first, second})
        for (const auto& point : way)
            if (std::find(firstSeen.begin(), firstSeen.end(), e7(point)) == firstSeen.end()) firstSeen.push_back(e7(point));
    EXPECT_EQ(order, firstSeen);
}

} // namespace

TEST_F(StoreTest, AFinishedStageIsTheStageOfAnIndexKeptRowByRow)
{
    // Four maps whose ways come back to positions of their own and of
    // earlier maps, their borders overlapping; the reference takes every
    // point in the same order through INSERT OR IGNORE on a table whose
    // unique index SQLite keeps up row by row.
    std::mt19937 random(3);
    // The points are drawn once and kept, so the store and the reference receive the same
    // sequence.
    std::vector<std::vector<Points>> maps(4);
    for (size_t map = 0; map < maps.size(); ++map)
        for (int way = 0; way < 300; ++way) {
            Points points;
            // Two to ten points. A way of one point would leave no node in the store, while the
            // reference would insert it. Each map draws from 40 by 40 positions and starts 30
            // steps east of the one before, so neighbouring maps share ten columns.
            for (int i = 2 + int(random() % 9); i > 0; --i)
                points.emplace_back(13 + 0.03 * double(map) + 0.001 * double(random() % 40),
                                    52 + 0.001 * double(random() % 40));
            maps[map].push_back(points);
        }
    const std::string reference = path("reference.sqlite");
    {
        Database db;
        ASSERT_TRUE(db.open(reference, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
        ASSERT_EQ(sqlite3_exec(db.get(),
                               "CREATE TABLE nodes(id INTEGER PRIMARY KEY,lon INTEGER NOT NULL,lat INTEGER NOT NULL,"
                               "tags TEXT NOT NULL DEFAULT '',UNIQUE(lon,lat)); BEGIN",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // A repeated position is skipped and uses up no id, so the ids run without gaps in order
        // of first appearance.
        Statement insert(db, "INSERT OR IGNORE INTO nodes(lon,lat) VALUES(?1,?2)");
        for (const auto& ways : maps)
            for (const Points& points : ways)
                for (const auto& [lon, lat] : points) {
                    // SQLite refuses new bindings on a statement that has been stepped and not
                    // reset.
                    insert.restart();
                    sqlite3_bind_int(insert.get(), 1, int(std::lround(lon * 1e7)));
                    sqlite3_bind_int(insert.get(), 2, int(std::lround(lat * 1e7)));
                    ASSERT_EQ(sqlite3_step(insert.get()), SQLITE_DONE);
                }
        ASSERT_EQ(sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    const std::string nodes = "SELECT id,lon,lat,tags FROM nodes ORDER BY id";
    // An index that SQLite makes for a UNIQUE constraint has NULL as its sql, which becomes '-'
    // here. The table's own text is compared character for character.
    const std::string schema = "SELECT type,name,tbl_name,ifnull(sql,'-') FROM sqlite_schema WHERE tbl_name='nodes' "
                               "ORDER BY name";
    for (bool indexPositions : {true, false}) {
        SCOPED_TRACE(indexPositions ? "with the index" : "without it");
        const std::string stage = path(indexPositions ? "indexed.sqlite" : "plain.sqlite");
        {
            Store store(stage);
            for (const auto& ways : maps) {
                for (const Points& points : ways) store.way(points, false, twoTags);
                store.endMap();
            }
            // No COMMIT is sent, so finish must itself leave the rows committed for the reads
            // below.
            store.finish(indexPositions, 1);
        }
        EXPECT_EQ(rows(stage, nodes), rows(reference, nodes));
        // Without the index the table must also lack the UNIQUE clause; its single schema row
        // shows that no index was left behind.
        if (!indexPositions) {
            EXPECT_EQ(rows(stage, schema),
                      std::vector<std::string>{"table|nodes|nodes|CREATE TABLE nodes(id INTEGER PRIMARY KEY,lon "
                                               "INTEGER NOT NULL,lat INTEGER NOT NULL,tags TEXT NOT NULL DEFAULT '')"});
            continue;
        }
        EXPECT_EQ(rows(stage, schema), rows(reference, schema));
        // Reading the nodes by id does not touch the index, so entries that are missing or
        // disagree with the table would show only in this check.
        EXPECT_EQ(rows(stage, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        // The plan does not depend on a node being at that position. The index covers the query
        // because SQLite index entries also carry the row id, which is id here.
        const std::vector<std::string> plan =
            rows(stage, "EXPLAIN QUERY PLAN SELECT id FROM nodes WHERE lon=130000000 AND lat=520000000");
        ASSERT_EQ(plan.size(), 1u);
        EXPECT_NE(plan[0].find("USING COVERING INDEX sqlite_autoindex_nodes_1 (lon=? AND lat=?)"), std::string::npos)
            << plan[0];
        // The constraint holds for whatever is written to the stage later.
        Database db;
        // The copied row gives no id and so gets a new one, leaving the position as the only
        // conflict.
        ASSERT_TRUE(db.open(stage, SQLITE_OPEN_READWRITE));
        EXPECT_NE(sqlite3_exec(db.get(), "INSERT INTO nodes(lon,lat) SELECT lon,lat FROM nodes LIMIT 1", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        EXPECT_EQ(db.message(), "UNIQUE constraint failed: nodes.lon, nodes.lat");
    }
}
