/*
 * Turns the command line into one Options value, or ends the run with a message. parse goes over
 * the words twice, first for the version request alone, then left to right to fill the fields, so
 * a repeated option keeps its last value. Rules that tie options together wait for check, after
 * the last word, which lets options come in any order. The output format is settled last, from
 * fields that are final by then.
 */
#include "vector/common/options.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "vector/common/fail.hpp"
#include "vector/common/version.hpp"

namespace vector_export {

const char* const usageLine =
    "vextrel v" VEXTREL_VERSION " --input MAP.img [--output map.osm] [--inspect] [--poi-overrides rules.csv] "
    "[--poi-name-fixes fixes.csv] [--poi-additions additions.csv] [--poi-types-out unique-poi-types.csv] "
    "[--poi-manifest source-pois.csv] [--poi-examples N] [--icons-dir path] [--jobs N] [--bbox W,S,E,N] "
    "[--contours] [--keep-temp]";

namespace {

// What --help and --version print: one line to standard output, which ends
// the process with status 0.
[[noreturn]] void printAndExit(const std::string& line)
{
    std::cout << line << "\n" << std::flush;
    std::exit(0);
}

// Takes its own copy of the text because it turns the commas into blanks, which sscanf skips
// before each number: "5,47,6,48" gives west 5, south 47, east 6 and north 48. Order and range are
// left to validBox.
void readBox(std::string value, Options& options)
{
    std::replace(value.begin(), value.end(), ',', ' ');
    double w, s, e, n;
    if (std::sscanf(value.c_str(), "%lf%lf%lf%lf", &w, &s, &e, &n) != 4) fail("Bad bbox");
    options.west = w;
    options.south = s;
    options.east = e;
    options.north = n;
    options.hasBbox = true;
}

// Every comparison is written so that a NaN fails it.
bool validBox(const Options& o)
{
    // Equal edges pass, so a box may be a line or a point. One across the 180th meridian, such as
    // west 170 and east -170, fails the first comparison.
    return o.east >= o.west && o.north >= o.south && o.west >= -180 && o.east <= 180 && o.south >= -90 &&
           o.north <= 90;
}

// A count of MiB: digits only, at most a pebibyte.
int64_t readMebibytes(const std::string& value)
{
    // The order matters: at most ten digits reach stoll, so it can neither throw nor overflow. The
    // limit, 1073741824, has ten digits itself, so 9999999999 gets this far and is refused by
    // value. 0 is accepted.
    if (value.empty() || value.size() > 10 || value.find_first_not_of("0123456789") != std::string::npos ||
        std::stoll(value) > (int64_t(1) << 30))
        fail("--rebuild-memory must be a number of MiB");
    return std::stoll(value);
}

void check(const Options& o)
{
    if (o.input.empty()) fail("--input required");
    // Without an output file the run needs some other result to produce; the additions alone are
    // not one.
    if (o.output.empty()) {
        if (!o.inspect && o.poiTypesOut.empty() && o.typesOut.empty() && o.report.empty() && o.poiManifest.empty() &&
            o.iconsDir.empty() && o.suggestRules.empty())
            fail("--output, --inspect or an inventory output required");
        if (!o.poiAdditions.empty()) fail("--poi-additions requires --output");
    }
    if (!o.rebuildReport.empty() && !o.rebuild) fail("--rebuild-report requires --rebuild");
    if (!o.rebuildReport.empty() && o.output.empty()) fail("--rebuild-report requires --output");
    // The default is -1 and readMebibytes never returns a negative number, so 0 or more means the
    // option was given.
    if (o.rebuildMemory >= 0 && !o.rebuild) fail("--rebuild-memory requires --rebuild");
    if (o.jobs < 1 || o.jobs > 64) fail("--jobs must be 1..64");
    if (o.poiExamples < 1 || o.poiExamples > 20) fail("--poi-examples must be 1..20");
    // The default box runs from west 180 to east -180 and would fail validBox, hence the test of
    // hasBbox first.
    if (o.hasBbox && !validBox(o)) fail("Invalid bbox");
}

} // namespace

bool reportsEveryType(const Options& options)
{
    // The POI catalog, the manifest and the icons do not count here; a rules file for lines or
    // areas does, even with no report asked for.
    return !options.typesOut.empty() || !options.report.empty() || !options.suggestRules.empty() || !options.lineOverrides.empty() ||
           !options.areaOverrides.empty();
}

Options parse(int argc, char** argv)
{
    // Asked for the version, a script or a bug report wants that line
    // whatever else the command line holds.
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--version") printAndExit("vextrel " VEXTREL_VERSION);
    }
    Options options;
    std::string formatName;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // Advances the loop's own index, so each call uses up one word and a branch may call it
        // only once. The next word is taken whatever it looks like: "--output --inspect" names the
        // output "--inspect" and leaves inspect off.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail("Missing value for " + word);
            return argv[++i];
        };
        // Acts only when the scan gets here, so an unknown argument further left fails first.
        if (word == "-h" || word == "--help") printAndExit(usageLine);
        else if (word == "--input") options.input = value();
        else if (word == "--output") options.output = value();
        else if (word == "--output-format") formatName = value();
        else if (word == "--temp") options.temp = value();
        else if (word == "--inspect") options.inspect = true;
        else if (word == "--contours") options.contours = true;
        else if (word == "--all-levels") options.allLevels = true;
        else if (word == "--keep-temp") options.keepTemp = true;
        else if (word == "--all-encodings") options.allEncodings = true;
        else if (word == "--details") options.details = true;
        else if (word == "--tidy-names") options.tidyNames = true;
        else if (word == "--rebuild") options.rebuild = true;
        else if (word == "--rebuild-report") options.rebuildReport = value();
        else if (word == "--rebuild-memory") options.rebuildMemory = readMebibytes(value());
        else if (word == "--all-icons") options.allIcons = true;
        else if (word == "--routing") options.routing = true;
        else if (word == "--standard-tags") options.standardTags = true;
        else if (word == "--limit-maps") options.limitMaps = std::stoi(value());
        else if (word == "--poi-overrides") options.poiOverrides = value();
        else if (word == "--poi-name-fixes") options.poiNameFixes = value();
        else if (word == "--poi-additions") options.poiAdditions = value();
        else if (word == "--poi-types-out") options.poiTypesOut = value();
        else if (word == "--types-out") options.typesOut = value();
        else if (word == "--suggest-rules") options.suggestRules = value();
        else if (word == "--report") options.report = value();
        else if (word == "--line-overrides") options.lineOverrides = value();
        else if (word == "--area-overrides") options.areaOverrides = value();
        else if (word == "--poi-manifest") options.poiManifest = value();
        else if (word == "--icons-dir") options.iconsDir = value();
        else if (word == "--poi-examples") options.poiExamples = std::stoi(value());
        else if (word == "--jobs") options.jobs = std::stoi(value());
        else if (word == "--bbox") readBox(value(), options);
        else fail("Unknown argument: " + word);
    }
    check(options);
    options.outputFormat = chooseOutputFormat(options.output, formatName);
    return options;
}

} // namespace vector_export
