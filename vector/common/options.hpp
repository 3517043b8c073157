#pragma once

#include <cstdint>
#include <string>

#include "vector/common/output_format.hpp"

namespace vector_export {

// The parsed command line; filled once by parse and then only read.
struct Options {
    std::string input;
    std::string output;
    std::string temp;
    std::string poiOverrides;
    std::string poiTypesOut;
    std::string poiManifest;
    std::string iconsDir;
    std::string poiAdditions;
    std::string poiNameFixes;
    // The catalog of every type, and the rules for lines and areas: off by
    // default, so that a run without them prints what it always has.
    std::string typesOut;
    std::string suggestRules;  // a directory; empty: none
    std::string lineOverrides;
    std::string areaOverrides;
    // The standard table of Garmin types decides the tags of the codes it
    // holds, in place of the built-in tables.
    bool standardTags = false;
    // One HTML page of the run and every type.
    std::string report;
    // The default box is inverted; it is only read when hasBbox is set.
    double west = 180;
    double south = 90;
    double east = -180;
    double north = -90;
    bool hasBbox = false;
    bool inspect = false;
    bool contours = false;
    bool allLevels = false;
    bool keepTemp = false;
    bool allEncodings = false;
    // POI addresses and phone numbers, one-way streets: off by default, so
    // that files made before stay as they are.
    bool details = false;
    // Every name without white space at its ends and with one space for
    // each inner run of it, everywhere the name is used; off by default.
    bool tidyNames = false;
    // One node per position over all maps, line pieces joined, ids and
    // order independent of the workers: off by default, like --details.
    bool rebuild = false;
    // Every repair of the rebuild as a CSV file; only with --rebuild.
    std::string rebuildReport;
    // The memory in MiB the rebuild's positions and vertices may take before
    // they go to a temporary file; -1 for the default, a quarter of the
    // machine's. Only with --rebuild.
    int64_t rebuildMemory = -1;
    // Every point icon of the TYP, not only those of up to 128 opaque
    // colours that the export has always written.
    bool allIcons = false;
    // Routing attributes of roads and turn restrictions: off by default for
    // the same reason.
    bool routing = false;
    int32_t limitMaps = 0;
    int32_t jobs = 1;
    int32_t poiExamples = 5;
    // Set by --output-format, else by the name of the output file.
    OutputFormat outputFormat = OutputFormat::xml;
    // Not an option: set when standard error is a terminal, which then gets
    // a progress line.
    bool progress = false;
};

// Whether the run reports on every type: the catalog of every type, the
// report page, or the line of polygons left out that comes with the rules for
// lines and areas. The walk then tags and counts every line and area, also
// when it writes no output.
bool reportsEveryType(const Options& options);

extern const char* const usageLine;

// Reads the arguments after the program name. "-h" and "--help" print the
// usage line to standard output and end the process with status 0;
// "--version" prints "vextrel " and the version the same way, wherever it
// stands and whatever else is there.
Options parse(int argc, char** argv);

} // namespace vector_export
