/*
 * Settles where and in which format the output goes, from its path and the format name alone; no
 * file is opened here.
 */
#include "vector/common/output_format.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "vector/common/fail.hpp"

namespace vector_export {

namespace {

bool endsWith(std::string_view text, std::string_view end)
{
    // The size test must come first: for a shorter text the unsigned subtraction would wrap round
    // and substr would throw.
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

} // namespace

OutputFormat chooseOutputFormat(const std::string& path, const std::string& name)
{
    if (name == "osm") return OutputFormat::xml;
    if (name == "osm.gz") return OutputFormat::xmlGzip;
    if (name == "osm.bz2") return OutputFormat::xmlBzip2;
    if (name == "pbf") return OutputFormat::pbf;
    if (!name.empty()) fail("--output-format must be osm, osm.gz, osm.bz2 or pbf");
    if (endsWith(path, ".pbf")) return OutputFormat::pbf;
    if (endsWith(path, ".osm.gz")) return OutputFormat::xmlGzip;
    if (endsWith(path, ".osm.bz2")) return OutputFormat::xmlBzip2;
    return OutputFormat::xml;
}

bool isStandardOutput(const std::string& path) { return path == "-"; }

std::string temporaryBase(const std::string& path)
{
    if (!isStandardOutput(path)) return path;
    const char* dir = std::getenv("TMPDIR");
    // base is never empty here, so back() is valid. With TMPDIR "/var/tmp" and process 42 the
    // result is "/var/tmp/vextrel-42".
    std::string base = dir && *dir ? dir : "/tmp";
    if (base.back() != '/') base += '/';
    return base + "vextrel-" + std::to_string(getpid());
}

} // namespace vector_export
