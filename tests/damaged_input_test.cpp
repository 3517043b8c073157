// Damaged copies of real maps: every run ends cleanly, with exit status 0 or
// with "ERROR: " and status 1, never with a crash (and, in the sanitizer
// build, never with a sanitizer report, which aborts the run).
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "img/map.hpp"
#include "support/command.hpp"
#include "vector/map_walker.hpp"

namespace {

void expectCleanRun(const std::string& path, const std::string& what)
{
    CommandResult r = runVextrel({"--input", path, "--inspect", "--all-levels", "--contours"});
    if (r.status == 0) return;
    EXPECT_EQ(r.status, 1) << what << "\n" << r.err;
    size_t last = r.err.rfind("ERROR: ");
    EXPECT_TRUE(last != std::string::npos && r.err.find('\n', last) == r.err.size() - 1) << what << "\n" << r.err;
}

TEST(DamagedInput, TruncatedMapsFailCleanly)
{
    TempDir dir;
    for (const char* map : {"features.img", "four-tiles.img"}) {
        std::string bytes = readFile(testMap(map));
        const size_t size = bytes.size();
        for (size_t cut : {size_t(0), size_t(100), size_t(2047), size_t(2048), size_t(0x600 + 512), size_t(4096),
                           size / 4, size / 3, size / 2, 2 * size / 3, size - 512, size - 1}) {
            writeFile(dir / "cut.img", bytes.substr(0, cut));
            expectCleanRun(dir / "cut.img", std::string(map) + " cut at " + std::to_string(cut));
        }
    }
}

// What a run does with the file, in process (a spawn per damaged copy would
// take minutes): read the directory and headers, then walk every map.
void readAndWalk(const std::string& path)
{
    MapSet set;
    set.open(path);
    set.parse();
    vector_export::Options options;
    options.allLevels = options.contours = true;
    vector_export::Stats stats;
    for (const Map& map : set.maps) vector_export::processMap(map, nullptr, stats, options, nullptr);
}

TEST(DamagedInput, FlippedBytesFailCleanlyOrConvert)
{
    TempDir dir;
    std::ostringstream quiet;
    std::streambuf* err = std::cerr.rdbuf(quiet.rdbuf());
    size_t failures = 0, runs = 0;
    for (const char* map : {"features.img", "four-tiles.img"}) {
        const std::string bytes = readFile(testMap(map));
        writeFile(dir / "flip.img", bytes);
        std::fstream file(dir / "flip.img", std::ios::in | std::ios::out | std::ios::binary);
        auto patch = [&](size_t at, char value) {
            file.seekp(std::streamoff(at));
            file.put(value);
            file.flush();
        };
        // Every 5th byte, inverted and with its high bit set, so that every
        // header, table and record area of these small files is hit.
        for (size_t at = 0; at < bytes.size(); at += 5) {
            for (char value : {char(~bytes[at]), char(bytes[at] | 0x80)}) {
                patch(at, value);
                ++runs;
                try {
                    readAndWalk(dir / "flip.img");
                } catch (const std::runtime_error&) {
                    ++failures;
                }
            }
            patch(at, bytes[at]);
        }
    }
    std::cerr.rdbuf(err);
    EXPECT_GT(failures, 0u);
    EXPECT_LT(failures, runs);
}

} // namespace
