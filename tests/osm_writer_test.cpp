/*
 * Builds small SQLite stages through Store or raw SQL, merges them with outputStages, and compares
 * the resulting OSM XML, or the PBF as the osmium tool reads it, with exact expectations. The
 * fixture carries the usual path: stage() fills and commits a database, merge() runs the merge and
 * returns the written text, and ids() picks the element ids out of it. The later tests call
 * outputStages directly, because they look at its error message and at what is left in the
 * directory after bad rows, an interrupt or a full disk. The order of the stage list matters
 * throughout: a stage's position in it decides how far its ids are shifted. The PBF checks need
 * osmium on the path.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "vector/merge/merge.hpp"
#include "support/command.hpp"
#include "vector/common/interrupt.hpp"
#include "vector/stage/sqlite.hpp"
#include "vector/stage/store.hpp"

using namespace vector_export;

namespace {

// A temporary directory per test, removed with everything in it.
class OsmWriterTest : public ::testing::Test {
protected:
    TempDir dir;

    std::string path(const std::string& name) const { return dir / name; }

    // A committed stage filled by `fill`.
    std::string stage(const std::string& name, const std::function<void(Store&)>& fill) const
    {
        // The Store lives only inside this function, so its connection is closed before the
        // returned path reaches a merge.
        std::string file = path(name);
        Store store(file);
        fill(store);
        // SQLite rolls back an open transaction when its connection closes, so without this the
        // rows would be lost and the merge would see an empty stage.
        store.sql("COMMIT");
        return file;
    }

    std::string merge(const std::vector<std::string>& stages) const
    {
        std::string output = path("out.osm");
        // Several merges in one test share this output name; removing the old file ensures that
        // the text read back comes from this call.
        std::filesystem::remove(output);
        // No format is passed, so the default applies, which the tests below rely on being XML.
        outputStages(output, stages);
        std::ifstream in(output, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// The ids of the lines starting with `open` (such as "<node id=\""), in file order.
std::vector<long long> ids(const std::string& osm, const std::string& open)
{
    std::vector<long long> result;
    std::istringstream lines(osm);
    // `open` has to end right before the digits: stoll stops at the first character that is no
    // digit, here the closing quote. With "<node id=\"" the line <node id="10000000001"
    // version="1" ... yields 10000000001. A matching line without a number would make stoll throw.
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, open.size(), open) == 0) result.push_back(std::stoll(line.substr(open.size())));
    return result;
}

const Tags road = {{"garmin:type", "0x1"}, {"highway", "motorway"}};
// The ampersand is there to show that Store escapes tag values: it has to come out as &amp;.
const Tags lake = {{"garmin:type", "0x3c"}, {"name", "A & B"}};

// Every XML expectation starts with these exact bytes, so a change of the generator string or of
// an attribute has to be made here as well.
const char* const header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<osm version=\"0.6\" generator=\"vextrel-core-0.6\" upload=\"never\">\n";

} // namespace

// Equal positions within a stage share one node. The first way creates nodes 1 and 2; the closed
// one starts at the known node 2, adds node 3, returns to node 1 and repeats node 2 to close the
// ring. The POI is stored between the two ways but is written after all plain nodes, numbered from
// 1000000000001. The longitude -0.0012345 checks that the sign survives when the whole degrees are
// zero.
TEST_F(OsmWriterTest, OneStageIsWrittenWithItsOwnIds)
{
    std::string only = stage("s0.sqlite", [](Store& s) {
        s.way({{13.4, 52.5}, {13.5, 52.6}}, false, road);
        s.poi(13.45, -12.5, "<tag k=\"amenity\" v=\"cafe\"/>");
        s.way({{13.5, 52.6}, {-0.0012345, 52.7}, {13.4, 52.5}}, true, lake);
    });
    EXPECT_EQ(merge({only}),
              std::string(header) +
                  "<node id=\"1\" version=\"1\" lat=\"52.5000000\" lon=\"13.4000000\"></node>\n"
                  "<node id=\"2\" version=\"1\" lat=\"52.6000000\" lon=\"13.5000000\"></node>\n"
                  "<node id=\"3\" version=\"1\" lat=\"52.7000000\" lon=\"-0.0012345\"></node>\n"
                  "<node id=\"1000000000001\" version=\"1\" lat=\"-12.5000000\" lon=\"13.4500000\">"
                  "<tag k=\"amenity\" v=\"cafe\"/></node>\n"
                  "<way id=\"1\" version=\"1\"><nd ref=\"1\"/><nd ref=\"2\"/>"
                  "<tag k=\"garmin:type\" v=\"0x1\"/><tag k=\"highway\" v=\"motorway\"/></way>\n"
                  "<way id=\"2\" version=\"1\"><nd ref=\"2\"/><nd ref=\"3\"/><nd ref=\"1\"/><nd ref=\"2\"/>"
                  "<tag k=\"garmin:type\" v=\"0x3c\"/><tag k=\"name\" v=\"A &amp; B\"/></way>\n"
                  "</osm>\n");
}

// Ids of a stage are shifted by 10000000000 times its index. Node 1 of the second stage becomes
// 10000000001, and its first POI 1000000000001 + 10000000000 = 1010000000001. Nodes are not shared
// between stages: (1,1) and (2,2) occur in both and are written twice, under different ids.
TEST_F(OsmWriterTest, LaterStagesAreShiftedAndIdsAscendPerKind)
{
    std::string first = stage("s0.sqlite", [](Store& s) {
        s.way({{1, 1}, {2, 2}}, false, road);
        s.poi(3, 3, "<tag k=\"a\" v=\"0\"/>");
    });
    std::string second = stage("s1.sqlite", [](Store& s) {
        s.way({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}}, false, road);
        s.poi(8, 8, "<tag k=\"a\" v=\"1\"/>");
        s.way({{6, 6}, {7, 7}, {1, 1}}, false, road);
        s.poi(9, 9, "<tag k=\"a\" v=\"2\"/>");
    });
    const std::string tags = "<tag k=\"garmin:type\" v=\"0x1\"/><tag k=\"highway\" v=\"motorway\"/>";
    std::string osm = merge({first, second});
    EXPECT_EQ(osm,
              std::string(header) +
                  "<node id=\"1\" version=\"1\" lat=\"1.0000000\" lon=\"1.0000000\"></node>\n"
                  "<node id=\"2\" version=\"1\" lat=\"2.0000000\" lon=\"2.0000000\"></node>\n"
                  "<node id=\"10000000001\" version=\"1\" lat=\"1.0000000\" lon=\"1.0000000\"></node>\n"
                  "<node id=\"10000000002\" version=\"1\" lat=\"2.0000000\" lon=\"2.0000000\"></node>\n"
                  "<node id=\"10000000003\" version=\"1\" lat=\"3.0000000\" lon=\"3.0000000\"></node>\n"
                  "<node id=\"10000000004\" version=\"1\" lat=\"4.0000000\" lon=\"4.0000000\"></node>\n"
                  "<node id=\"10000000005\" version=\"1\" lat=\"5.0000000\" lon=\"5.0000000\"></node>\n"
                  "<node id=\"10000000006\" version=\"1\" lat=\"6.0000000\" lon=\"6.0000000\"></node>\n"
                  "<node id=\"10000000007\" version=\"1\" lat=\"7.0000000\" lon=\"7.0000000\"></node>\n"
                  "<node id=\"1000000000001\" version=\"1\" lat=\"3.0000000\" lon=\"3.0000000\">"
                  "<tag k=\"a\" v=\"0\"/></node>\n"
                  "<node id=\"1010000000001\" version=\"1\" lat=\"8.0000000\" lon=\"8.0000000\">"
                  "<tag k=\"a\" v=\"1\"/></node>\n"
                  "<node id=\"1010000000002\" version=\"1\" lat=\"9.0000000\" lon=\"9.0000000\">"
                  "<tag k=\"a\" v=\"2\"/></node>\n"
                  "<way id=\"1\" version=\"1\"><nd ref=\"1\"/><nd ref=\"2\"/>" +
                  tags +
                  "</way>\n"
                  "<way id=\"10000000001\" version=\"1\"><nd ref=\"10000000001\"/><nd ref=\"10000000002\"/>"
                  "<nd ref=\"10000000003\"/><nd ref=\"10000000004\"/><nd ref=\"10000000005\"/>"
                  "<nd ref=\"10000000006\"/>" +
                  tags +
                  "</way>\n"
                  "<way id=\"10000000002\" version=\"1\"><nd ref=\"10000000006\"/><nd ref=\"10000000007\"/>"
                  "<nd ref=\"10000000001\"/>" +
                  tags +
                  "</way>\n"
                  "</osm>\n");

    // POIs are nodes too, so the first pass covers plain nodes and POIs as one sequence. The
    // strict comparison also rules out an id that is used twice.
    for (const char* open : {"<node id=\"", "<way id=\""}) {
        SCOPED_TRACE(open);
        std::vector<long long> order = ids(osm, open);
        for (size_t i = 1; i < order.size(); ++i) EXPECT_LT(order[i - 1], order[i]);
    }
}

// The part of a merge is appended while its thread still writes it, a
// mebibyte at a time: a part of several mebibytes must arrive whole, in
// order and once, in XML as in PBF.
TEST_F(OsmWriterTest, ALargePartArrivesWholeAndInOrder)
{
    // Each way brings four nodes of its own, so the second stage has 80000 of them. At about 77
    // bytes a line that is some 6 MB of XML for the nodes alone, enough to span several of the
    // mebibyte steps.
    constexpr int ways = 20000;
    std::string first = stage("s0.sqlite", [](Store& s) { s.way({{1, 1}, {2, 2}}, false, road); });
    std::string second = stage("s1.sqlite", [](Store& s) {
        for (int i = 0; i < ways; ++i) {
            // The step keeps the longitudes of all ways apart at seven decimals. If two ways met
            // in a position they would share a node, and the count of 4 * ways below would no
            // longer hold.
            const double x = 10 + i * 1e-4;
            s.way({{x, 10}, {x, 11}, {x, 12}, {x, 13}}, false, road);
        }
    });
    const std::string osm = merge({first, second});
    // The first stage gives nodes 1 and 2 and way 1; all that follows belongs to the second stage
    // and carries its shift. Comparing whole lists finds a missing, repeated or misplaced block
    // alike.
    std::vector<long long> expectedNodes = {1, 2};
    for (long long i = 1; i <= 4LL * ways; ++i) expectedNodes.push_back(10000000000LL + i);
    std::vector<long long> expectedWays = {1};
    for (long long i = 1; i <= ways; ++i) expectedWays.push_back(10000000000LL + i);
    EXPECT_EQ(ids(osm, "<node id=\""), expectedNodes);
    EXPECT_EQ(ids(osm, "<way id=\""), expectedWays);
    // The id lists would not notice an end that is cut off after the last way; the closing tag is
    // exactly these 7 characters.
    EXPECT_EQ(osm.substr(osm.size() - 7), "</osm>\n");

    const std::string pbf = path("out.osm.pbf");
    outputStages(pbf, {first, second}, OutputFormat::pbf);
    // osmium writes the PBF's elements back as XML, one per line.
    CommandResult back = runShell("osmium cat -f osm -o - '" + pbf + "'");
    ASSERT_EQ(back.status, 0) << back.err;
    // osmium indents its elements by two spaces, and ids() compares from the start of the line, so
    // the prefix has to include them.
    EXPECT_EQ(ids(back.out, "  <node id=\""), expectedNodes);
    EXPECT_EQ(ids(back.out, "  <way id=\""), expectedWays);
}

// An empty stage still takes up its place in the list: the POI comes from index 1 and is numbered
// 1010000000001, although nothing precedes it. A merge of no stages at all is still a complete
// document.
TEST_F(OsmWriterTest, EmptyStagesContributeNothing)
{
    std::string empty = stage("empty.sqlite", [](Store&) {});
    std::string poiOnly = stage("poi.sqlite", [](Store& s) { s.poi(-0.5, 0.5, ""); });
    EXPECT_EQ(merge({}), std::string(header) + "</osm>\n");
    EXPECT_EQ(merge({empty, poiOnly, empty}),
              std::string(header) +
                  "<node id=\"1010000000001\" version=\"1\" lat=\"0.5000000\" lon=\"-0.5000000\"></node>\n"
                  "</osm>\n");
}

TEST_F(OsmWriterTest, OnlyLaterStagesHaveTheirRefsRewritten)
{
    // Whatever the first stage holds is copied unchanged; later stages have
    // every reference parsed and shifted, text around them kept.
    const std::string odd = "x<nd ref=\"5\"/>y<nd ref=\"6\"/>z";
    // Raw SQL puts text between the references that Store::way would not produce. Nodes 5 and 6
    // exist in neither stage: the merge to XML shifts references without looking them up.
    auto withRefs = [&](Store& s) { s.sql("INSERT INTO ways(refs,tags) VALUES('" + odd + "','')"); };
    std::string first = stage("s0.sqlite", withRefs);
    std::string second = stage("s1.sqlite", withRefs);
    EXPECT_EQ(merge({first, second}), std::string(header) + "<way id=\"1\" version=\"1\">" + odd +
                                          "</way>\n"
                                          "<way id=\"10000000001\" version=\"1\">"
                                          "x<nd ref=\"10000000005\"/>y<nd ref=\"10000000006\"/>z</way>\n"
                                          "</osm>\n");
}

TEST_F(OsmWriterTest, FailuresCarryClearMessages)
{
    std::string good = stage("good.sqlite", [](Store& s) { s.way({{1, 1}, {2, 2}}, false, road); });
    auto badRefs = [&](const std::string& name, const std::string& refs) {
        return stage(name, [&](Store& s) { s.sql("INSERT INTO ways(refs,tags) VALUES('" + refs + "','')"); });
    };
    // The second reference has a number but no closing quote, so its end cannot be found.
    std::string unclosed = badRefs("unclosed.sqlite", "<nd ref=\"1\"/><nd ref=\"2");
    std::string letters = badRefs("letters.sqlite", "<nd ref=\"x\"/>");
    // Text without a leading number makes std::stoll throw, and what() of that exception is just
    // "stoll" in libstdc++; the cases below expect it to come through unchanged.
    std::string empty = badRefs("emptyref.sqlite", "<nd ref=\"\"/>");
    // An SQLite file starts with a fixed 16-byte signature. This one does not, so SQLite itself
    // rejects it and its message is passed on.
    std::string text = path("notes.txt");
    std::ofstream(text) << "not a database at all, just some text\n" << std::string(200, 'x') << "\n";
    // A valid database that merely lacks the stage tables, so the failure comes from the first
    // query and not from opening it. The block closes the connection before the merge reads the
    // file.
    std::string bare = path("bare.sqlite");
    {
        Database db;
        ASSERT_TRUE(db.open(bare, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
        ASSERT_EQ(sqlite3_exec(db.get(), "CREATE TABLE other(a);", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    std::string missing = path("missing.sqlite");
    std::string out = path("out.osm");

    struct Case {
        std::string output;
        std::vector<std::string> stages;
        std::string message;
    } cases[] = {
        {path("no/such/dir/out.osm"), {good}, "Cannot open " + path("no/such/dir/out.osm")},
        {out, {good, missing}, "Cannot read parallel stage"},
        {out, {good, text}, "file is not a database"},
        {out, {good, bare}, "no such table: nodes"},
        {out, {good, unclosed}, "Bad internal way reference"},
        {out, {good, letters}, "stoll"},
        {out, {good, empty}, "stoll"},
    };
    // The damaged stage stands second in each list because the references of the first are copied
    // to XML without being parsed; in first place the bad references would go unnoticed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A file left by an earlier case would make the check for a partial file fail wrongly. For
        // the directory that does not exist this simply removes nothing.
        std::filesystem::remove(c.output);
        EXPECT_EQ(errorOf([&] { outputStages(c.output, c.stages); }), c.message);
        EXPECT_FALSE(std::filesystem::exists(c.output));  // no partial file stays
        // Part files would be made beside the output, so its directory is searched for their name
        // pattern after each failure.
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(out).parent_path()))
            EXPECT_EQ(entry.path().string().find(".part-"), std::string::npos) << entry.path();
    }
    // The merge opens stages read-only: a missing one is not created.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(OsmWriterTest, FailedWritesAreReported)
{
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // Writes to /dev/full fail with ENOSPC. With no stages only the header and the closing tag are
    // written, little enough to sit in a buffer, so an error that shows up only when that buffer
    // is flushed has to be reported too.
    EXPECT_EQ(errorOf([] { outputStages("/dev/full", {}); }), "Failed writing merged OSM");
}

// SQLite hands out a null pointer for the text of a NULL column, which must not end up in a
// std::string.
TEST_F(OsmWriterTest, NullTextInAForeignStageReadsAsEmpty)
{
    std::string foreign = path("foreign.sqlite");
    {
        Database db;
        ASSERT_TRUE(db.open(foreign, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
        ASSERT_EQ(sqlite3_exec(db.get(),
                               "CREATE TABLE nodes(id INTEGER PRIMARY KEY,lon,lat,tags);"
                               "CREATE TABLE pois(id INTEGER PRIMARY KEY,lon,lat,tags);"
                               "CREATE TABLE ways(id INTEGER PRIMARY KEY,refs,tags);"
                               "INSERT INTO nodes VALUES(1,10,20,NULL);"
                               "INSERT INTO ways VALUES(1,NULL,NULL);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    // The same file is listed twice, so NULL references pass both ways through the merge: copied
    // for the first stage, rewritten for the second. Coordinates are stored as integers of 1e-7
    // degrees, hence 10 and 20 come out as 0.0000010 and 0.0000020.
    EXPECT_EQ(merge({foreign, foreign}),
              std::string(header) +
                  "<node id=\"1\" version=\"1\" lat=\"0.0000020\" lon=\"0.0000010\"></node>\n"
                  "<node id=\"10000000001\" version=\"1\" lat=\"0.0000020\" lon=\"0.0000010\"></node>\n"
                  "<way id=\"1\" version=\"1\"></way>\n"
                  "<way id=\"10000000001\" version=\"1\"></way>\n"
                  "</osm>\n");
}

namespace {

// The format is always passed along with the name, so a test can also use it with a path that has
// no such ending, such as /dev/full.
const std::pair<const char*, OutputFormat> everyFormat[] = {{"out.osm", OutputFormat::xml},
                                                            {"out.osm.pbf", OutputFormat::pbf},
                                                            {"out.osm.gz", OutputFormat::xmlGzip},
                                                            {"out.osm.bz2", OutputFormat::xmlBzip2}};

} // namespace

TEST_F(OsmWriterTest, AFailedMergeLeavesNoFileInAnyFormat)
{
    // Many rows before the bad one, so the failure comes after writing began.
    std::string good = stage("good.sqlite", [](Store& s) {
        for (int i = 0; i < 20000; ++i) s.way({{i * 1e-4, 1}, {i * 1e-4, 2}}, false, road);
    });
    // A proper way precedes the bad row, so even a stage used alone has valid data to write before
    // it fails.
    auto withWay = [&](const std::string& name, const std::string& refs, const std::string& tags) {
        return stage(name, [&](Store& s) {
            s.way({{5, 5}, {6, 6}}, false, road);
            s.sql("INSERT INTO ways(refs,tags) VALUES('" + refs + "','" + tags + "')");
        });
    };
    std::string unclosed = withWay("unclosed.sqlite", "<nd ref=\"1\"/><nd ref=\"2", "");
    // XML predefines only amp, lt, gt, quot and apos; &nbsp; is therefore an entity that cannot be
    // resolved when the tags are parsed.
    std::string badTags = withWay("badtags.sqlite", "<nd ref=\"1\"/><nd ref=\"2\"/>", "<tag k=\"a\" v=\"&nbsp;\"/>");
    const struct {
        std::vector<std::string> stages;
        std::vector<OutputFormat> formats;
        std::string message;
    } cases[] = {
        // One stage and the part of a second thread.
        {{unclosed}, {OutputFormat::pbf}, "Bad internal way reference"},
        {{good, unclosed}, {OutputFormat::xml, OutputFormat::pbf, OutputFormat::xmlGzip, OutputFormat::xmlBzip2},
         "Bad internal way reference"},
        // Tags are read back only for PBF.
        {{good, badTags}, {OutputFormat::pbf}, "Bad internal tags"},
        {{badTags}, {OutputFormat::pbf}, "Bad internal tags"},
    };
    // The lone unclosed stage is listed for PBF only: PBF stores references as numbers and has to
    // parse those of the first stage as well, while XML copies them.
    for (const auto& c : cases) {
        for (OutputFormat format : c.formats) {
            SCOPED_TRACE(c.message + " " + std::to_string(int(format)) + " " + std::to_string(c.stages.size()));
            // The name has no extension, so the format argument alone selects the encoding.
            std::string out = path("out");
            EXPECT_EQ(errorOf([&] { outputStages(out, c.stages, format); }), c.message);
            // The stages are the only files allowed to remain. An output named "out" has an empty
            // extension, so it is caught here just like a part file.
            for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
                EXPECT_EQ(entry.path().extension(), ".sqlite") << entry.path();
        }
    }
}

TEST_F(OsmWriterTest, AnInterruptedMergeLeavesNoFileInAnyFormat)
{
    auto roads = [](Store& s) {
        for (int i = 0; i < 1000; ++i) s.way({{i * 1e-4, 1}, {i * 1e-4, 2}}, false, road);
    };
    // Two stages: the second thread's part file is made too.
    const std::vector<std::string> stages = {stage("s0.sqlite", roads), stage("s1.sqlite", roads)};
    // The handlers have to be in place before the signal is raised, since the default action of
    // SIGINT ends the process. One signal serves all four formats: the request stays pending, and
    // each merge in the loop has to throw on it.
    InterruptHandlers handlers;
    raise(SIGINT);
    for (const auto& [name, format] : everyFormat) {
        SCOPED_TRACE(name);
        EXPECT_THROW(outputStages(path(name), stages, format), Interrupted);
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            EXPECT_EQ(entry.path().extension(), ".sqlite") << entry.path();
    }
}

// A failed merge removes its output, but here the output is a device. Deleting it would succeed
// for a test run as root, so its presence is checked after each format.
TEST_F(OsmWriterTest, AFullDiskFailsEveryFormatAndTheDeviceStays)
{
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::string only = stage("s0.sqlite", [](Store& s) { s.way({{1, 1}, {2, 2}}, false, road); });
    for (const auto& [name, format] : everyFormat) {
        SCOPED_TRACE(name);
        // C++17 does not let a lambda capture a structured binding, so `format = format` makes an
        // ordinary variable of it.
        EXPECT_EQ(errorOf([&, format = format] { outputStages("/dev/full", {only}, format); }),
                  "Failed writing merged OSM");
        EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    }
}

namespace {

// While it lives, no file of this process may grow past `bytes`: a write
// beyond fails (EFBIG), as on a full disk, instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &previous);
        // The signal is ignored before the limit drops, so no write can meet the limit while
        // SIGXFSZ would still end the process.
        previousAction = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous;
        // Only the soft limit is lowered. An unprivileged process may raise that again up to the
        // hard limit, which the destructor depends on.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // Undone in reverse order: the limit goes first, while the signal is still ignored.
        setrlimit(RLIMIT_FSIZE, &previous);
        signal(SIGXFSZ, previousAction);
    }
    // A copy would restore the old limit when it is destroyed, lifting it while the original still
    // lives.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous{};
    void (*previousAction)(int);
};

} // namespace

TEST_F(OsmWriterTest, AFileThatCannotGrowFailsEveryFormatWithoutAFile)
{
    auto roads = [](Store& s) {
        for (int i = 0; i < 3000; ++i) s.way({{i * 1e-4, 1}, {i * 1e-4, 2}}, false, road);
    };
    // Two stages: the second thread writes a part file, appended at the end.
    const std::vector<std::string> stages = {stage("s0.sqlite", roads), stage("s1.sqlite", roads)};
    for (const auto& [name, format] : everyFormat) {
        const std::string out = path(name);
        // A first merge without a limit measures the output. The limits below only make sense if
        // the same stages give the same size again, as the last-byte case depends on it: for 1000
        // bytes the limits would be 500 and 999.
        outputStages(out, stages, format);
        const auto size = std::filesystem::file_size(out);
        std::filesystem::remove(out);
        // Half way, and at the last byte: every other file, the part's too,
        // is smaller, so only the end of the output fails to fit.
        for (rlim_t limit : {rlim_t(size / 2), rlim_t(size - 1)}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(limit) + " of " + std::to_string(size));
            {
                // The limit covers the whole process, so it ends with this block; otherwise the
                // measuring merge of the next format would fail as well.
                FileSizeLimit tooSmall(limit);
                EXPECT_EQ(errorOf([&, format = format] { outputStages(out, stages, format); }),
                          "Failed writing merged OSM");
            }
            for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
                EXPECT_EQ(entry.path().extension(), ".sqlite") << entry.path();
        }
    }
}

// The header must not promise an order that the elements do not have, since readers may rely on
// it.
TEST_F(OsmWriterTest, PbfHeaderSaysSortedOnlyWhenIdsAscend)
{
    std::string first = stage("s0.sqlite", [](Store& s) { s.way({{1, 1}, {2, 2}}, false, road); });
    std::string second = stage("s1.sqlite", [](Store& s) { s.way({{1, 1}, {2, 2}}, false, road); });
    // A stage made elsewhere, whose node ids reach into those of the next stage.
    std::string reaching = stage("reach.sqlite", [](Store& s) {
        // As the first stage these ids are written unshifted, while the nodes of the second become
        // 10000000001 and 10000000002. The sequence therefore drops from 10000000006 to
        // 10000000001.
        s.sql("INSERT INTO nodes(id,lon,lat) VALUES(10000000005,10,10),(10000000006,20,20)");
        s.sql("INSERT INTO ways(refs,tags) VALUES('<nd ref=\"10000000005\"/><nd ref=\"10000000006\"/>','')");
    });
    const struct {
        std::vector<std::string> stages;
        std::string sorting;
        std::string ordered;
    } cases[] = {
        {{first, second}, "Type_then_ID\n", "yes\n"},
        {{}, "Type_then_ID\n", "yes\n"},
        {{reaching, second}, "", "no\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ordered + std::to_string(c.stages.size()));
        std::string out = path("out.osm.pbf");
        std::filesystem::remove(out);
        outputStages(out, c.stages, OutputFormat::pbf);
        CommandResult sorting = runShell("osmium fileinfo -g header.option.sorting '" + out + "'");
        // With -e osmium reads the whole file and judges the order from the elements themselves,
        // which makes it an independent check of the header's claim.
        CommandResult ordered = runShell("osmium fileinfo -e -g data.objects_ordered '" + out + "'");
        EXPECT_EQ(sorting.out, c.sorting);
        EXPECT_EQ(ordered.out, c.ordered);
    }
}
