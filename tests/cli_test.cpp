/*
 * Exercises the vextrel command line from two sides. Most tests run the program through runVextrel
 * and compare exit status, standard output and standard error exactly, for failures, help and
 * version. The last two call parse directly on an argument array built by hand and look at the
 * resulting options, which a run of the program would not show.
 */
#include <gtest/gtest.h>

#include "support/command.hpp"
#include "vector/common/options.hpp"
#include "vector/common/version.hpp"
#include "vector/output/osm_output.hpp"

namespace {

// One failing command line. The arguments leave out the program name, and the error leaves out the
// "ERROR: " prefix and the closing newline, which the test adds.
struct ArgumentCase {
    std::vector<std::string> args;
    std::string error;  // the message after "ERROR: "
};

// Each case passes the checks before the one it is about, so the order of the
// checks shows as well as their messages. "missing.img" does not exist: a
// command line that passes every check stops at opening it.
const ArgumentCase argumentCases[] = {
    {{}, "--input required"},
    {{"--input"}, "Missing value for --input"},
    {{"--inspect", "--output"}, "Missing value for --output"},
    {{"--input", "--jobs"}, "--output, --inspect or an inventory output required"},
    {{"--input=missing.img", "--inspect"}, "Unknown argument: --input=missing.img"},
    {{"--input", "missing.img", "-inspect"}, "Unknown argument: -inspect"},
    {{"--input", "", "--inspect"}, "--input required"},
    {{"--poi-examples", "21"}, "--input required"},
    {{"--bbox", "1,2,3"}, "Bad bbox"},
    {{"--input", "missing.img", "--inspect", "--bbox", "1,2,x,4"}, "Bad bbox"},
    {{"--input", "missing.img"}, "--output, --inspect or an inventory output required"},
    {{"--input", "missing.img", "--inspect", "--poi-additions", "a.csv"}, "--poi-additions requires --output"},
    {{"--input", "missing.img", "--icons-dir", "icons", "--poi-additions", "a.csv"},
     "--poi-additions requires --output"},
    {{"--input", "missing.img", "--output", "x.osm", "--rebuild-report"}, "Missing value for --rebuild-report"},
    {{"--input", "missing.img", "--output", "x.osm", "--rebuild-report", "r.csv", "--jobs", "0"},
     "--rebuild-report requires --rebuild"},
    {{"--input", "missing.img", "--inspect", "--rebuild", "--rebuild-report", "r.csv", "--jobs", "0"},
     "--rebuild-report requires --output"},
    {{"--input", "missing.img", "--output", "x.osm", "--rebuild-memory", "64"}, "--rebuild-memory requires --rebuild"},
    {{"--input", "missing.img", "--output", "x.osm", "--rebuild", "--rebuild-memory", "-1"},
     "--rebuild-memory must be a number of MiB"},
    {{"--input", "missing.img", "--output", "x.osm", "--rebuild", "--rebuild-memory", "1.5"},
     "--rebuild-memory must be a number of MiB"},
    {{"--input", "missing.img", "--output", "x.osm", "--rebuild", "--rebuild-memory", "99999999999"},
     "--rebuild-memory must be a number of MiB"},
    {{"--input", "missing.img", "--inspect", "--jobs", "0", "--poi-examples", "0"}, "--jobs must be 1..64"},
    {{"--input", "missing.img", "--inspect", "--jobs", "65"}, "--jobs must be 1..64"},
    {{"--input", "missing.img", "--inspect", "--jobs", "many"}, "stoi"},
    {{"--input", "missing.img", "--inspect", "--jobs", "4294967297"}, "stoi"},
    {{"--input", "missing.img", "--inspect", "--limit-maps", ""}, "stoi"},
    {{"--input", "missing.img", "--inspect", "--poi-examples", "21", "--bbox", "5,0,4,1"},
     "--poi-examples must be 1..20"},
    {{"--input", "missing.img", "--inspect", "--poi-examples", "0"}, "--poi-examples must be 1..20"},
    {{"--input", "missing.img", "--inspect", "--bbox", "5,0,4,1"}, "Invalid bbox"},
    {{"--input", "missing.img", "--inspect", "--bbox", "0,1,1,0"}, "Invalid bbox"},
    {{"--input", "missing.img", "--inspect", "--bbox", "-181,0,1,1"}, "Invalid bbox"},
    {{"--input", "missing.img", "--inspect", "--bbox", "0,-90,180,90.5"}, "Invalid bbox"},
    {{"--input", "missing.img", "--inspect", "--bbox", "nan,0,1,1"}, "Invalid bbox"},
    {{"--input", "missing.img", "--inspect", "--bbox", "0,0,1,1", "--bbox", "2,0,1,1"}, "Invalid bbox"},
    {{"--input", "missing.img", "--inspect", "--output-format"}, "Missing value for --output-format"},
    {{"--input", "missing.img", "--inspect", "--output-format", "xml", "--bbox", "5,0,4,1"}, "Invalid bbox"},
    {{"--input", "missing.img", "--output", "x.osm", "--output-format", "xml"},
     "--output-format must be osm, osm.gz, osm.bz2 or pbf"},
    {{"--input", "missing.img", "--inspect", "--output-format", ""}, "Cannot open missing.img"},
    // Everything below passes the checks.
    {{"--input", "missing.img", "--inspect"}, "Cannot open missing.img"},
    {{"--input", "missing.img", "--inspect", "--jobs", "64", "--poi-examples", "20"}, "Cannot open missing.img"},
    {{"--input", "missing.img", "--inspect", "--jobs", "8x", "--poi-examples", " 1"}, "Cannot open missing.img"},
    {{"--input", "missing.img", "--inspect", "--limit-maps", "-3"}, "Cannot open missing.img"},
    {{"--input", "missing.img", "--icons-dir", "icons"}, "Cannot open missing.img"},
    {{"--input", "missing.img", "--poi-manifest", "m.csv"}, "Cannot open missing.img"},
    {{"--input", "missing.img", "--poi-types-out", "t.csv"}, "Cannot open missing.img"},
    {{"--input", "missing.img", "--output", "x.osm", "--rebuild", "--rebuild-report", "r.csv"},
     "Cannot open missing.img"},
    {{"--input", "missing.img", "--inspect", "--bbox", "-180,-90,180,90"}, "Cannot open missing.img"},
    {{"--input", "missing.img", "--inspect", "--bbox", "7,7,7,7"}, "Cannot open missing.img"},
    {{"--input", "missing.img", "--inspect", "--bbox", "1 2  3,4,99"}, "Cannot open missing.img"},
    {{"--input", "missing.img", "--inspect", "--bbox", "5,0,4,1", "--bbox", "0,0,1,1"}, "Cannot open missing.img"},
    {{"--input", "missing.img", "--output", "x.osm", "--output-format", "pbf", "--output-format", "osm.bz2"},
     "Cannot open missing.img"},
    {{"--input", "other.img", "--input", "missing.img", "--inspect", "--contours", "--all-levels", "--keep-temp",
      "--temp", "t", "--inspect"},
     "Cannot open missing.img"},
};

// Where a row breaks several rules, the expected message shows which check comes first:
// --rebuild-report without --rebuild is reported ahead of --jobs 0. Moving a check can therefore
// fail rows that concern another option.
TEST(CommandLine, ReportsEachFailureWithItsMessage)
{
    // Relative names resolve in this new directory, so missing.img cannot be found there by
    // accident.
    TempDir dir;
    // Numbers go by what std::stoi accepts: "8x" stops at the x and gives 8, which is within
    // 1..64, while 4294967297 is 2^32 + 1, too large for a 32-bit int, and throws. For a repeated
    // --bbox the last one counts, so "5,0,4,1" followed by "0,0,1,1" passes.
    for (const ArgumentCase& c : argumentCases) {
        // Brackets make empty arguments and inner spaces visible in a failure message: an empty
        // input appears as "[--input] [] ".
        std::string shown;
        for (const std::string& a : c.args) shown += "[" + a + "] ";
        CommandResult r = runVextrel(c.args, dir.path());
        EXPECT_EQ(r.status, 1) << shown;
        // The whole text has to match. The rows expecting just "stoi" rely on the exception text
        // of libstdc++; another standard library may word it differently.
        EXPECT_EQ(r.err, "ERROR: " + c.error + "\n") << shown;
        EXPECT_EQ(r.out, "") << shown;
    }
}

// Help takes effect when the scan of the arguments reaches it. It therefore wins over a bad value
// such as --jobs 0 and over unknown words after it, but not over an unknown word before it.
TEST(CommandLine, HelpPrintsTheUsageLineWherever)
{
    const std::string usage = std::string(vector_export::usageLine) + "\n";
    // The comparisons below use the same constant as the program and would accept any wording, so
    // this literal pins the start of the text. It contains the version number and must change
    // along with it.
    EXPECT_NE(usage.find("vextrel v0.6 --input MAP.img [--output map.osm]"), std::string::npos);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"--input", "x.img", "--jobs", "0", "--help"}, {"--help", "--bogus"}}) {
        CommandResult r = runVextrel(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, usage);
        EXPECT_EQ(r.err, "");
    }
    // The same two words in the other order: --bogus is met first and ends the run as an error.
    CommandResult r = runVextrel({"--bogus", "--help"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ERROR: Unknown argument: --bogus\n");
    EXPECT_EQ(r.out, "");
}

// Unlike help, --version also wins over an unknown argument placed before it, so handling it in
// turn during a left-to-right scan would break the "--bogus --version" row. The closing rfind from
// position 0 can match only at the very start, which makes it a prefix test.
TEST(CommandLine, VersionPrintsItsLineWhateverElseIsThere)
{
    const std::string version = VEXTREL_VERSION;
    for (const auto& args : std::vector<std::vector<std::string>>{{"--version"},
                                                                  {"--input", "x", "--version"},
                                                                  {"--version", "--help"},
                                                                  {"--bogus", "--version"},
                                                                  {"--input", "missing.img", "--jobs", "0", "--version"}}) {
        CommandResult r = runVextrel(args);
        EXPECT_EQ(r.status, 0) << args.front();
        EXPECT_EQ(r.out, "vextrel " + version + "\n") << args.front();
        EXPECT_EQ(r.err, "") << args.front();
    }
    // The one version in the build is the one the usage line and the
    // generator of every output name.
    EXPECT_EQ(std::string(vector_export::usageLine).rfind("vextrel v" + version + " --input ", 0), 0u);
    EXPECT_EQ(vector_export::osmGenerator, "vextrel-core-" + version);
}

// Every value given is different, so two options stored in each other's fields would be noticed.
// The bbox mixes comma, space and both together as separators, and its numbers are read in the
// order west, south, east, north.
TEST(CommandLine, ParseFillsEveryField)
{
    std::vector<std::string> words{"vextrel",       "--input",       "in.img",         "--output",
                                   "out.osm",       "--temp",        "stage",          "--poi-overrides",
                                   "o.csv",         "--poi-types-out", "t.csv",        "--poi-manifest",
                                   "m.csv",         "--icons-dir",   "icons",          "--poi-additions",
                                   "a.csv",         "--poi-name-fixes", "f.csv",       "--bbox",
                                   "1.5, 2.5,3.5 4.5", "--inspect",  "--contours",     "--all-levels",
                                   "--keep-temp",   "--details",     "--limit-maps",  "3",  "--jobs",
                                   "7",             "--poi-examples", "9",            "--all-encodings", "--rebuild",
                                   "--rebuild-report", "r.csv"};
    // These pointers lead into the buffers of words, which must outlive the call and must not be
    // resized once they are taken.
    std::vector<char*> argv;
    // The reference matters: a copy would die at the end of each pass and leave its pointer
    // dangling.
    for (std::string& w : words) argv.push_back(w.data());
    // No null pointer follows the last entry, unlike the array main receives, so parse has to stay
    // within the count.
    vector_export::Options o = vector_export::parse(int(argv.size()), argv.data());
    EXPECT_EQ(o.input, "in.img");
    EXPECT_EQ(o.output, "out.osm");
    EXPECT_EQ(o.temp, "stage");
    EXPECT_EQ(o.poiOverrides, "o.csv");
    EXPECT_EQ(o.poiTypesOut, "t.csv");
    EXPECT_EQ(o.poiManifest, "m.csv");
    EXPECT_EQ(o.iconsDir, "icons");
    EXPECT_EQ(o.poiAdditions, "a.csv");
    EXPECT_EQ(o.poiNameFixes, "f.csv");
    EXPECT_EQ(o.rebuildReport, "r.csv");
    EXPECT_TRUE(o.hasBbox);
    // Exact comparison works because halves such as 1.5 have an exact binary form.
    EXPECT_EQ(o.west, 1.5);
    EXPECT_EQ(o.south, 2.5);
    EXPECT_EQ(o.east, 3.5);
    EXPECT_EQ(o.north, 4.5);
    // Seven switches share one expectation, so a failure does not tell which of them is unset.
    EXPECT_TRUE(o.inspect && o.contours && o.allLevels && o.keepTemp && o.details && o.allEncodings && o.rebuild);
    EXPECT_EQ(o.limitMaps, 3);
    EXPECT_EQ(o.jobs, 7);
    EXPECT_EQ(o.poiExamples, 9);
}

TEST(CommandLine, OutputFormatComesFromTheOptionElseFromTheName)
{
    const struct {
        // Only the part that varies; the loop puts the program name and --input in front.
        std::vector<std::string> words;
        vector_export::OutputFormat format;
    } cases[] = {
        {{"--output", "x.osm"}, vector_export::OutputFormat::xml},
        {{"--output", "x.osm.pbf"}, vector_export::OutputFormat::pbf},
        {{"--output-format", "osm.gz", "--output", "x.osm.pbf"}, vector_export::OutputFormat::xmlGzip},
        {{"--output", "x.osm", "--output-format", "pbf"}, vector_export::OutputFormat::pbf},
        {{"--output", "x.osm.bz2", "--output-format", ""}, vector_export::OutputFormat::xmlBzip2},
        {{"--inspect", "--output-format", "pbf"}, vector_export::OutputFormat::pbf},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words{"vextrel", "--input", "in.img"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        // Filled only after the insert above, since growing words may move its strings and
        // invalidate pointers taken earlier.
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        // The second word labels a failure, so each row needs at least two; for the --inspect row
        // it is "--output-format".
        EXPECT_EQ(vector_export::parse(int(argv.size()), argv.data()).outputFormat, c.format) << c.words[1];
    }
}

} // namespace
