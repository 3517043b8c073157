#pragma once

// What the fuzz targets share: scratch files of their own process, a quiet
// standard error, and the check that an OSM file is one an XML parser takes.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace fuzz {

// A path in the temp directory that belongs to this process; whatever is
// there when the process exits is removed.
std::string scratchPath(const std::string& name);
// Replaces the file at `path` with the bytes.
void writeScratch(const std::string& path, const uint8_t* data, size_t size);
std::string readScratch(const std::string& path);
void removeScratch(const std::string& path);
// Warnings of damaged input would flood the fuzzer's log.
void silenceStderr();
// Runs `action`; false when it failed the way the program reports a bad
// input (its messages and the number parsers' exceptions, which main turns
// into "ERROR: " lines). Anything else, such as std::bad_alloc, is a finding.
template <typename Action>
bool completes(Action&& action)
{
    try {
        action();
        return true;
    } catch (const std::runtime_error&) {
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    return false;
}

// Aborts unless `text` is one well-formed XML document of valid UTF-8, as a
// real parser (expat) reads it: markup, escapes and characters alike.
void requireWellFormedXml(const std::string& text);

} // namespace fuzz
