/*
 * Checks how points of interest from a user's CSV file are added to a SQLite stage, first by
 * calling injectManualPois directly and then through whole program runs. The fixture builds a
 * committed stage, writes the CSV beside it, injects it and hands back what was printed, and
 * readStagedPois then shows which rows arrived. Failures are compared by their exact message, and
 * the tests also check that a failed injection leaves the stage with its old rows. The table of
 * bad files drives the command line runs, where a failure must leave no output file.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <sqlite3.h>

#include <functional>

#include "support/command.hpp"
#include "support/stage_reader.hpp"
#include "vector/curation/manual_pois.hpp"
#include "vector/stage/store.hpp"

using namespace vector_export;

namespace {

// These two tags lead the tag string of an injected POI, ahead of its name and the user's own
// tags, so expected strings are built by appending to this one.
const std::string provenance = "<tag k=\"garmin:feature\" v=\"manual_poi\"/><tag k=\"source\" v=\"user_manual\"/>";

// Changes a stage over a connection of its own, which is closed again before the injection opens
// the file. SQLite leaves the message null on success, and sqlite3_free accepts null.
void sql(const std::string& path, const std::string& text)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    char* message = nullptr;
    sqlite3_exec(db, text.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(message, nullptr) << message;
    sqlite3_free(message);
    sqlite3_close(db);
}

class ManualPois : public ::testing::Test {
protected:
    // A stage as a worker leaves it, with `pois` POIs from a map.
    std::string stage(int pois)
    {
        // The counter gives each stage its own file name, so one test can build several in the
        // same directory.
        std::string path = dir / ("stage" + std::to_string(++stages) + ".sqlite");
        Store store(path);
        // Neighbours lie 1e-4 degrees apart, which is 1000 E7 units, so no two share a position.
        for (int i = 0; i < pois; ++i) store.poi(7 + i * 1e-4, 46, "<tag k=\"garmin:type\" v=\"0x2f06\"/>");
        // Other connections see only committed rows, and both the injection and the reader get
        // nothing but the path.
        store.sql("COMMIT");
        return path;
    }

    // Injects `content` into the stage and returns what was printed.
    std::string inject(const std::string& content, const std::string& stagePath)
    {
        writeFile(dir / "additions.csv", content);
        ::testing::internal::CaptureStderr();
        try {
            injectManualPois(dir / "additions.csv", stagePath);
        } catch (...) {
            ::testing::internal::GetCapturedStderr();
            // GoogleTest allows one stderr capture at a time, so it has to end before the error
            // travels on, or the next capture would abort the run.
            throw;
        }
        return ::testing::internal::GetCapturedStderr();
    }

    TempDir dir;
    int stages = 0;
};

TEST_F(ManualPois, BecomeStagePoisWithProvenanceTags)
{
    std::string path = stage(0);
    // Four of the eight lines are records. The header, the blank line, the comment and the second
    // line starting with "lat," are passed over, wherever they stand. A space before a latitude
    // and a Windows line end are accepted.
    EXPECT_EQ(inject("lat,lon,name,tags\n"
                     "52.5,13.4,,\n"
                     " 52.5,-13.4,Cafe,amenity=cafe;;cuisine=\r\n"
                     "\n"
                     "# a comment\n"
                     "lat,anything\n"
                     "-0.00000005,-180,\"A & <B>\",;url=a=b;a=1;a=2;\n"
                     "90,180,x,k= v \n",
                     path),
              "Injected 4 manually supplied POIs (not IMG-derived)\n");
    std::vector<StagedPoi> pois = readStagedPois(path);
    ASSERT_EQ(pois.size(), 4u);
    // An empty stage: the first added POI takes 1,000,000,000,000.
    EXPECT_EQ(pois[0].id, 1000000000000);
    EXPECT_EQ(pois[3].id, 1000000000003);
    EXPECT_EQ(pois[0].tags, provenance);
    EXPECT_EQ(pois[0].lat, 525000000);
    EXPECT_EQ(pois[0].lon, 134000000);
    // The empty piece between the two semicolons and the key with an empty value both vanish
    // without an error.
    EXPECT_EQ(pois[1].tags, provenance + "<tag k=\"name\" v=\"Cafe\"/><tag k=\"amenity\" v=\"cafe\"/>");
    EXPECT_EQ(pois[1].lon, -134000000);
    // Only the first equals sign splits a tag, so "url=a=b" keeps "a=b" as its value. A repeated
    // key stays twice, in file order, and the name is escaped for XML.
    EXPECT_EQ(pois[2].tags, provenance +
                                "<tag k=\"name\" v=\"A &amp; &lt;B&gt;\"/><tag k=\"url\" v=\"a=b\"/>"
                                "<tag k=\"a\" v=\"1\"/><tag k=\"a\" v=\"2\"/>");
    // E7 rounds halves away from zero.
    EXPECT_EQ(pois[2].lat, -1);
    EXPECT_EQ(pois[2].lon, -1800000000);
    // Spaces around a value belong to it and are not trimmed.
    EXPECT_EQ(pois[3].tags, provenance + "<tag k=\"name\" v=\"x\"/><tag k=\"k\" v=\" v \"/>");
    EXPECT_EQ(pois[3].lat, 900000000);
    EXPECT_EQ(pois[3].lon, 1800000000);
}

TEST_F(ManualPois, TakeIdsAboveTheLargestInTheStage)
{
    std::string path = stage(42);
    EXPECT_EQ(inject("1,2,a,\n3,4,b,\n", path), "Injected 2 manually supplied POIs (not IMG-derived)\n");
    std::vector<StagedPoi> pois = readStagedPois(path);
    ASSERT_EQ(pois.size(), 44u);
    // The 42 staged POIs end at 1000000000042, so the injected ones continue at 43. The first line
    // is data here, which shows that a header is optional.
    EXPECT_EQ(pois[41].id, 1000000000042);
    EXPECT_EQ(pois[42].id, 1000000000043);
    EXPECT_EQ(pois[43].id, 1000000000044);
    // The largest id counts, not the number of rows.
    sql(path, "INSERT INTO pois VALUES(5000000000000,0,0,'')");
    inject("lat,lon,name,tags\n1,2,c,\n", path);
    EXPECT_EQ(readStagedPois(path).back().id, 5000000000001);
    // Only a header: nothing added, and it says so.
    EXPECT_EQ(inject("lat\n", path), "Injected 0 manually supplied POIs (not IMG-derived)\n");
    // 42 staged, 2 injected, 1 inserted by hand and 1 more injected make 46.
    EXPECT_EQ(readStagedPois(path).size(), 46u);
}

TEST_F(ManualPois, ABadLineCommitsNoneOfTheFile)
{
    std::string path = stage(3);
    std::string good;
    for (int i = 1; i <= 6; ++i) good += std::to_string(40 + i) + ",7,Good " + std::to_string(i) + ",\n";
    // Six valid lines come before the bad one, so an injection that kept its earlier rows would
    // leave 9 POIs instead of 3.
    EXPECT_EQ(errorOf([&] { inject(good + "41,7x,Bad,\n", path); }), "Bad manual POI coordinates");
    EXPECT_EQ(readStagedPois(path).size(), 3u);
    // The stage still takes a good file afterwards.
    inject(good, path);
    EXPECT_EQ(readStagedPois(path).size(), 9u);
}

TEST_F(ManualPois, ReportTheStageProblemsOfSqlite)
{
    writeFile(dir / "additions.csv", "1,2,a,\n");
    EXPECT_EQ(errorOf([&] { injectManualPois(dir / "additions.csv", dir / "no/such/dir/stage.sqlite"); }),
              "Cannot open stage for additions");
    // File and stage are both unusable here, and the file's error wins: the additions are read
    // before the stage is opened.
    EXPECT_EQ(errorOf([&] { injectManualPois(dir / "absent.csv", dir / "no/such/dir/stage.sqlite"); }),
              "Cannot read additions file: " + (dir / "absent.csv"));
    // A stage without its tables.
    sql(dir / "bare.sqlite", "CREATE TABLE other(x)");
    EXPECT_EQ(errorOf([&] { inject("1,2,a,\n", dir / "bare.sqlite"); }), "no such table: pois");

    std::string refusing = stage(1);
    // The trigger lets the statement prepare and fails it only when a row is inserted, which is
    // the path that puts a prefix before SQLite's text.
    sql(refusing, "CREATE TRIGGER refuse BEFORE INSERT ON pois BEGIN SELECT RAISE(ABORT,'stage full'); END");
    EXPECT_EQ(errorOf([&] { inject("1,2,a,\n", refusing); }), "Manual POI insertion failed: stage full");

    // A reader holding the stage open keeps the commit from happening.
    std::string locked = stage(1);
    sqlite3* reader = nullptr;
    sqlite3_open(locked.c_str(), &reader);
    sqlite3_stmt* reading = nullptr;
    sqlite3_prepare_v2(reader, "SELECT id FROM pois", -1, &reading, nullptr);
    // Preparing takes no lock. Only the first step does, and the unfinished SELECT then holds its
    // shared lock until it is finalized.
    ASSERT_EQ(sqlite3_step(reading), SQLITE_ROW);
    EXPECT_EQ(errorOf([&] { inject("1,2,a,\n", locked); }), "database is locked");
    // Finalizing comes first because sqlite3_close refuses a connection that still has statements.
    sqlite3_finalize(reading);
    sqlite3_close(reader);
    EXPECT_EQ(readStagedPois(locked).size(), 1u);

    // No additions file: nothing happens, not even to a stage that is not there.
    ::testing::internal::CaptureStderr();
    injectManualPois("", dir / "no/such/dir/stage.sqlite");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

struct BadAdditions {
    std::string content;
    std::string error;  // after "ERROR: "
};

// Several rows hold two mistakes to fix the order of the checks: latitude before longitude
// ("52.5x,2x"), coordinates before tags ("91,2,a,=x"), and tags from left to right, so "x" is
// reported before "name=y".
const BadAdditions badAdditions[] = {
    {"1,2,\"a,\n", "Unterminated CSV quotation"},
    {"1,2,a\n", "Additions need lat,lon,name,tags at line 1"},
    {"lat,lon,name,tags\n\n# x\n1,2,a,b=1,\n", "Additions need lat,lon,name,tags at line 4"},
    {"Lat,lon,name,tags\n", "stod"},
    {"x,2,a,\n", "stod"},
    {",2,a,\n", "stod"},
    {"1,,a,\n", "stod"},
    {"1e999,2,a,\n", "stod"},
    {"1,-1e999,a,\n", "stod"},
    {"52.5 ,2,a,\n", "Bad latitude"},
    {"52.5x,2x,a,\n", "Bad latitude"},
    {"52.5,13.4x,a,\n", "Bad manual POI coordinates"},
    {"52.5,13.4 ,a,\n", "Bad manual POI coordinates"},
    {"91,2,a,\n", "Bad manual POI coordinates"},
    {"1,-180.5,a,\n", "Bad manual POI coordinates"},
    {"nan,2,a,\n", "Bad manual POI coordinates"},
    {"1,inf,a,\n", "Bad manual POI coordinates"},
    {"91,2,a,=x\n", "Bad manual POI coordinates"},
    {"1,2,a,=x\n", "Bad manual tag at line 1"},
    {"1,2,a,amenity\n", "Bad manual tag at line 1"},
    {"1,2,a,amenity=cafe;x;name=y\n", "Bad manual tag at line 1"},
    {"1,2,a,name=Other\n", "Cannot override manual provenance fields"},
    {"1,2,a,source=\n", "Cannot override manual provenance fields"},
    {"1,2,a,garmin:feature=poi\n", "Cannot override manual provenance fields"},
    // Windows line ends: the line numbers stay physical.
    {"lat,lon,name,tags\r\n1,2,a,\r\n\r\n1,2,b,c\r\n", "Bad manual tag at line 4"},
    // A byte order mark counts only at the start of the file.
    {"\xEF\xBB\xBF" "lat,lon,name,tags\n\xEF\xBB\xBF" "1,2,a,\n", "stod"},
};

TEST(ManualPoiFile, ReportsEachProblemAndWritesNoOutput)
{
    TempDir dir;
    for (const BadAdditions& c : badAdditions) {
        writeFile(dir / "additions.csv", c.content);
        CommandResult r = runVextrel(
            {"--input", testMap("cp1251.img"), "--output", "out.osm", "--poi-additions", "additions.csv"}, dir.path());
        EXPECT_EQ(r.status, 1) << c.content;
        std::string finished = "\nFinished 1 maps;";
        size_t at = r.err.find(finished);
        ASSERT_NE(at, std::string::npos) << r.err;
        // The search starts behind the newline that opens the "Finished" line, so the comparison
        // covers everything printed after that line. The error must be all of it.
        EXPECT_EQ(r.err.substr(r.err.find('\n', at + 1) + 1), "ERROR: " + c.error + "\n") << c.content;
        EXPECT_FALSE(fileExists(dir / "out.osm")) << c.content;
        // Each run uses the same output name, so a worker stage left by this run must not be there
        // for the next.
        std::remove((dir / "out.osm.stage.sqlite.worker0.sqlite").c_str());
    }
    CommandResult r = runVextrel(
        {"--input", testMap("cp1251.img"), "--output", "out.osm", "--poi-additions", "absent.csv"}, dir.path());
    EXPECT_EQ(r.err.substr(r.err.rfind("ERROR")), "ERROR: Cannot read additions file: absent.csv\n");
    // A directory opens but cannot be read: no silent "Injected 0".
    std::remove((dir / "out.osm.stage.sqlite.worker0.sqlite").c_str());
    std::filesystem::create_directory(dir / "folder.csv");
    r = runVextrel({"--input", testMap("cp1251.img"), "--output", "out.osm", "--poi-additions", "folder.csv"},
                   dir.path());
    EXPECT_EQ(r.err.substr(r.err.rfind("ERROR")), "ERROR: Cannot read additions file: folder.csv\n");
    EXPECT_FALSE(fileExists(dir / "out.osm"));
}

} // namespace
