#include <gtest/gtest.h>

#include <filesystem>

#include "support/command.hpp"
#include "vector/curation/name_fixes.hpp"

using namespace vector_export;

namespace {

// The fix table is process-wide: every test starts and ends with it empty.
class NameFixes : public ::testing::Test {
protected:
    void SetUp() override { nameFixes.clear(); }
    void TearDown() override { nameFixes.clear(); }

    // Loads `rows` (header line added) and returns what the loader printed.
    std::string load(const std::string& rows)
    {
        writeFile(dir / "fixes.csv", "mapset,code,lat,lon,name,replacement,note\n" + rows);
        ::testing::internal::CaptureStderr();
        loadNameFixes(dir / "fixes.csv");
        return ::testing::internal::GetCapturedStderr();
    }

    TempDir dir;
};

TEST_F(NameFixes, ReplaceTheNameOfExactlyThePoiTheyName)
{
    EXPECT_EQ(load("30000001,0x2f06,52.52,13.4,Cafe,Café Central,first\n"
                   "30000001,0x2f06,52.52,13.4,,Unnamed Cafe,\n"
                   "30000001,0x2f06,52.52,13.4,Cafe ,With Space,\n"),
              "Loaded 3 coordinate-specific POI name fixes\n");
    EXPECT_EQ(resolveNameFix("30000001", 0x2f06, 52.52, 13.4, "Cafe"), "Café Central");
    // The same key, written or rounded otherwise.
    EXPECT_EQ(resolveNameFix("30000001", 12038, 52.5200000, 13.4000000, "Cafe"), "Café Central");
    EXPECT_EQ(resolveNameFix("30000001", 0x2f06, 52.52000004, 13.39999996, "Cafe"), "Café Central");
    // An unnamed POI at that spot gets a name; the names are separate keys.
    EXPECT_EQ(resolveNameFix("30000001", 0x2f06, 52.52, 13.4, ""), "Unnamed Cafe");
    EXPECT_EQ(resolveNameFix("30000001", 0x2f06, 52.52, 13.4, "Cafe "), "With Space");
    // Everything else stays as it was.
    EXPECT_EQ(resolveNameFix("30000001", 0x2f06, 52.52, 13.4, "cafe"), "cafe");
    EXPECT_EQ(resolveNameFix("30000001", 0x2f06, 52.52, 13.4, " Cafe"), " Cafe");
    EXPECT_EQ(resolveNameFix("30000001", 0x2f06, 52.52000006, 13.4, "Cafe"), "Cafe");
    EXPECT_EQ(resolveNameFix("30000001", 0x2f06, 52.52, 13.4000001, "Cafe"), "Cafe");
    EXPECT_EQ(resolveNameFix("30000002", 0x2f06, 52.52, 13.4, "Cafe"), "Cafe");
    EXPECT_EQ(resolveNameFix("30000001", 0x2f05, 52.52, 13.4, "Cafe"), "Cafe");
}

TEST_F(NameFixes, ReadCoordinatesLikeStrtodAndKeepNamesByteForByte)
{
    EXPECT_EQ(load("m,12038, 52.5x,-13.4e0 deg,\"a, \"\"b\"\"\",\" new \",\r\n"
                   "\n"
                   "# mapset,code,...\n"
                   "mapset,here,too,,,,\n"
                   "m,0b1,-90,180,,x,\n"),
              "Loaded 2 coordinate-specific POI name fixes\n");
    EXPECT_EQ(resolveNameFix("m", 0x2f06, 52.5, -13.4, "a, \"b\""), " new ");
    EXPECT_EQ(resolveNameFix("m", 1, -90, 180, ""), "x");
}

TEST_F(NameFixes, APositionBeyondTheMapRangeNeverMatches)
{
    load("m,0x2f06,90,0,,Pole,\n");
    EXPECT_EQ(resolveNameFix("m", 0x2f06, 90, 0, ""), "Pole");
    // 2^32 E7 units above the pole: it must not wrap onto the pole's key.
    EXPECT_EQ(resolveNameFix("m", 0x2f06, 90 + 429.4967296, 0, ""), "");
    EXPECT_EQ(resolveNameFix("m", 0x2f06, 90, 360, ""), "");
}

struct BadFixes {
    std::string content;
    std::string error;  // after "ERROR: "
};

// Each case is a whole name-fix file. The loader runs before the image file
// is opened, so a file that loads ends in "Cannot open missing.img".
const BadFixes badFixes[] = {
    {"m,0x2f06,1,2,\"a,b,c,\n", "Unterminated CSV quotation"},
    {"m,0x2f06,1,2,a,b,c,\n", "Name fixes: expected 7 columns at line 1"},
    {"mapset,type\n", "Name fixes: expected 7 columns at line 1"},
    {"mapset,code,lat,lon,name,replacement,note\n#\n\nm,0x2f06,1,2,a,b\n", "Name fixes: expected 7 columns at line 4"},
    {"m,abc,1,2,a,b,c\n", "stoi"},
    {"m,,1,2,a,b,c\n", "stoi"},
    {"m,99999999999,1,2,a,b,c\n", "stoi"},
    {"m,0x20000,1,2,a,b,c\n", "Invalid Garmin type: 0x20000"},
    {"m,0x10 ,1,2,a,b,c\n", "Invalid Garmin type: 0x10 "},
    {"m,-1,1,2,a,b,c\n", "Invalid Garmin type: -1"},
    {"m,0x2f06,x,2,a,b,c\n", "stod"},
    {"m,0x2f06,1,,a,b,c\n", "stod"},
    {"m,0x2f06,1e999,2,a,b,c\n", "stod"},
    {"m,0x2f06,1,1e-999,a,b,c\n", "stod"},
    {"m,0x2f06,90.0000001,2,a,b,c\n", "Bad name-fix coordinates at line 1"},
    {"m,0x2f06,1,-180.5,a,b,c\n", "Bad name-fix coordinates at line 1"},
    {"m,0x2f06,nan,2,a,b,c\n", "Bad name-fix coordinates at line 1"},
    {"m,0x2f06,1,inf,a,b,c\n", "Bad name-fix coordinates at line 1"},
    {",0x2f06,1,2,a,b,c\n", "Name fix needs mapset and replacement at line 1"},
    {"m,0x2f06,1,2,a,,c\n", "Name fix needs mapset and replacement at line 1"},
    // The checks come in this order: type, coordinates, empty fields.
    {",0x2f06,91,2,a,,c\n", "Bad name-fix coordinates at line 1"},
    {",abc,91,2,a,,c\n", "stoi"},
    {"m,0x2f06,1,2,a,b,c\nm,12038,1.0000000,2.00000001,a,other,d\n", "Duplicate name-fix row at line 2"},
    // Windows line ends: the line numbers stay physical.
    {"m,0x2f06,1,2,a,b,c\r\n\r\n# x\r\nm,0x2f06,1,2,a,b,c\r\n", "Duplicate name-fix row at line 4"},
    // A byte order mark counts only at the start of the file.
    {"\xEF\xBB\xBF" "# fixes\n\xEF\xBB\xBF" "mapset,code,lat,lon,name,replacement,note\n", "stoi"},
};

TEST(NameFixFile, ReportsEachProblemWithItsMessage)
{
    TempDir dir;
    for (const BadFixes& c : badFixes) {
        writeFile(dir / "fixes.csv", c.content);
        CommandResult r = runVextrel({"--input", "missing.img", "--inspect", "--poi-name-fixes", "fixes.csv"}, dir.path());
        EXPECT_EQ(r.status, 1) << c.content;
        EXPECT_EQ(r.err, "ERROR: " + c.error + "\n") << c.content;
    }
    CommandResult r = runVextrel({"--input", "missing.img", "--inspect", "--poi-name-fixes", "absent.csv"}, dir.path());
    EXPECT_EQ(r.err, "ERROR: Cannot open name corrections file: absent.csv\n");
    // A directory opens but cannot be read: no silent empty fix table.
    std::filesystem::create_directory(dir / "folder.csv");
    r = runVextrel({"--input", "missing.img", "--inspect", "--poi-name-fixes", "folder.csv"}, dir.path());
    EXPECT_EQ(r.err, "ERROR: Cannot open name corrections file: folder.csv\n");
}

TEST(NameFixFile, LoadsAfterTheOverrideRulesAndBeforeTheImage)
{
    const std::pair<std::string, int> files[] = {
        {"", 0},
        {"mapset,code,lat,lon,name,replacement,note\n", 0},
        {"m,0x2f06,1,2,a,b,c\n\n", 1},
        {"mapset,code,lat,lon,name,replacement,note\r\nm,0x2f06,1,2,a,b,c\r\n\r\n", 1},
        {"m,0x2f06,1,2,a,b,c\nmapset,code,lat,lon,name,replacement,note\nm,0x2f06,1,2,A,b,c", 2},
        {"\xEF\xBB\xBF" "mapset,code,lat,lon,name,replacement,note\nm,0x2f06,1,2,a,b,c\n", 1},
    };
    TempDir dir;
    writeFile(dir / "rules.csv", "code,name_contains,mode,tags,note\n");
    for (const auto& [content, count] : files) {
        writeFile(dir / "fixes.csv", content);
        CommandResult r = runVextrel({"--input", "missing.img", "--inspect", "--poi-name-fixes", "fixes.csv",
                                      "--poi-overrides", "rules.csv"},
                                     dir.path());
        EXPECT_EQ(r.err, "Loaded 0 POI override rules from rules.csv\nLoaded " + std::to_string(count) +
                             " coordinate-specific POI name fixes\nERROR: Cannot open missing.img\n")
            << content;
    }
}

} // namespace
