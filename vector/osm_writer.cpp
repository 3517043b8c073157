#include "vector/osm_writer.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>
#include <vector>

#include "vector/e7.hpp"
#include "vector/fail.hpp"
#include "vector/sqlite.hpp"

namespace vector_export {

namespace {

constexpr int64_t stageIdSpan = 10000000000LL;

// Defined arithmetic even for an id that a damaged stage made huge.
int64_t shifted(int64_t id, int64_t offset) { return int64_t(uint64_t(id) + uint64_t(offset)); }

// Appends refs with every node reference moved by `offset`.
void appendRenumbered(std::string& line, std::string_view refs, int64_t offset)
{
    constexpr std::string_view prefix = "<nd ref=\"";
    size_t pos = 0;
    for (;;) {
        size_t at = refs.find(prefix, pos);
        if (at == std::string_view::npos) break;
        size_t digits = at + prefix.size();
        size_t quote = refs.find('"', digits);
        if (quote == std::string_view::npos) fail("Bad internal way reference");
        // Refs written by a stage are plain digits; anything else (a stage
        // made elsewhere) gets std::stoll's reading and its error.
        long long id = 0;
        const char* first = refs.data() + digits;
        const char* last = refs.data() + quote;
        auto parsed = std::from_chars(first, last, id);
        if (first == last || parsed.ec != std::errc() || parsed.ptr != last)
            id = std::stoll(std::string(refs.substr(digits, quote - digits)));
        line.append(refs.substr(pos, digits - pos));
        appendInt(line, shifted(id, offset));
        pos = quote;
    }
    line.append(refs.substr(pos));
}

// Streams the rows of one SELECT of a stage, opened read-only, into `write`.
template <typename Write>
void eachRow(const std::string& stagePath, const char* select, Write write)
{
    Database db;
    if (!db.open(stagePath, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX)) fail("Cannot read parallel stage");
    Statement statement(db, select);
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) write(statement.get());
    if (rc != SQLITE_DONE) fail(db.message());
}

void writeNodes(std::ofstream& out, const std::string& stagePath, const char* select, int64_t offset)
{
    std::string line;
    eachRow(stagePath, select, [&](sqlite3_stmt* row) {
        line.assign("<node id=\"");
        appendInt(line, shifted(sqlite3_column_int64(row, 0), offset));
        line += "\" version=\"1\" lat=\"";
        appendE7(line, sqlite3_column_int(row, 1));
        line += "\" lon=\"";
        appendE7(line, sqlite3_column_int(row, 2));
        line += "\">";
        line += columnText(row, 3);
        line += "</node>\n";
        out.write(line.data(), std::streamsize(line.size()));
    });
}

void writeWays(std::ofstream& out, const std::string& stagePath, int64_t offset)
{
    std::string line;
    eachRow(stagePath, "SELECT id,refs,tags FROM ways ORDER BY id", [&](sqlite3_stmt* row) {
        line.assign("<way id=\"");
        appendInt(line, shifted(sqlite3_column_int64(row, 0), offset));
        line += "\" version=\"1\">";
        std::string_view refs = columnText(row, 1);
        if (offset == 0)
            line += refs;
        else
            appendRenumbered(line, refs, offset);
        line += columnText(row, 2);
        line += "</way>\n";
        out.write(line.data(), std::streamsize(line.size()));
    });
}

} // namespace

namespace {

// A file stream writing through a 1 MiB buffer: the file is hundreds of
// megabytes for a country.
struct BufferedOutput {
    std::vector<char> buffer = std::vector<char>(size_t(1) << 20);
    std::ofstream out;

    bool open(const std::string& path)
    {
        out.rdbuf()->pubsetbuf(buffer.data(), std::streamsize(buffer.size()));
        out.open(path, std::ios::binary | std::ios::trunc);
        return out.is_open();
    }
};

// What follows the way nodes of the stages before `from`: the way nodes of
// the later stages, then the POIs and the ways of every stage.
// The way nodes of the stages [first, last).
void writeWayNodes(std::ofstream& out, const std::vector<std::string>& stagePaths, size_t first, size_t last)
{
    for (size_t i = first; i < last; ++i)
        writeNodes(out, stagePaths[i], "SELECT id,lat,lon,tags FROM nodes ORDER BY id", int64_t(i) * stageIdSpan);
}

void writeFrom(std::ofstream& out, const std::vector<std::string>& stagePaths, size_t from)
{
    writeWayNodes(out, stagePaths, from, stagePaths.size());
    for (size_t i = 0; i < stagePaths.size(); ++i)
        writeNodes(out, stagePaths[i], "SELECT id,lat,lon,tags FROM pois ORDER BY id", int64_t(i) * stageIdSpan);
    for (size_t i = 0; i < stagePaths.size(); ++i) writeWays(out, stagePaths[i], int64_t(i) * stageIdSpan);
}

// The same into a file of its own, written by a second thread.
void writeFromApart(const std::string& path, const std::vector<std::string>& stagePaths, size_t from)
{
    BufferedOutput file;
    if (!file.open(path)) fail("Cannot open " + path);
    writeFrom(file.out, stagePaths, from);
    file.out.close();
    if (file.out.fail()) fail("Failed writing merged OSM");
}

void mergeInto(const std::string& outputPath, const std::vector<std::string>& stagePaths, bool& created,
               std::string& partPath)
{
    BufferedOutput file;
    std::ofstream& out = file.out;
    if (!file.open(outputPath)) fail("Cannot open " + outputPath);
    created = true;

    // With several stages the user gave the merge more than one core: a
    // second thread writes everything after the way nodes of the first half
    // of the stages into a temporary file beside the output, which is then
    // appended. Way nodes are most of the work, so the halves are even.
    const size_t split = stagePaths.size() > 1 ? (stagePaths.size() + 1) / 2 : stagePaths.size();
    std::thread partWriter;
    std::exception_ptr partError;
    if (split < stagePaths.size()) {
        std::string pattern = outputPath + ".part-XXXXXX";
        int descriptor = mkstemp(pattern.data());
        if (descriptor < 0) fail("Cannot open " + pattern);
        close(descriptor);
        partPath = pattern;
        partWriter = std::thread([&] {
            try {
                writeFromApart(partPath, stagePaths, split);
            } catch (...) {
                partError = std::current_exception();
            }
        });
    }
    // The writer thread is joined whatever happens here.
    struct Join {
        std::thread& thread;
        ~Join()
        {
            if (thread.joinable()) thread.join();
        }
    } join{partWriter};

    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<osm version=\"0.6\" generator=\"vextrel-core-0.6\" upload=\"never\">\n";
    // Way nodes of every stage before any POI: POI ids of one stage lie above
    // the node ids of all later stages.
    writeWayNodes(out, stagePaths, 0, split);
    if (partWriter.joinable()) {
        partWriter.join();
        if (partError) std::rethrow_exception(partError);
        std::ifstream part(partPath, std::ios::binary);
        if (!part.is_open()) fail("Cannot read " + partPath);
        if (part.peek() != std::ifstream::traits_type::eof()) out << part.rdbuf();
        if (part.bad()) fail("Cannot read " + partPath);
    } else {
        writeFrom(out, stagePaths, split);
    }

    out << "</osm>\n";
    out.close();
    if (out.fail()) fail("Failed writing merged OSM");
}

} // namespace

void outputStages(const std::string& outputPath, const std::vector<std::string>& stagePaths)
{
    bool created = false;
    std::string partPath;
    std::error_code ignored;
    try {
        mergeInto(outputPath, stagePaths, created, partPath);
    } catch (...) {
        // A merge that stops half way leaves no file a user could take for
        // the whole map. Only a regular file is ours to remove.
        if (created && std::filesystem::is_regular_file(outputPath, ignored))
            std::filesystem::remove(outputPath, ignored);
        if (!partPath.empty()) std::filesystem::remove(partPath, ignored);
        throw;
    }
    if (!partPath.empty()) std::filesystem::remove(partPath, ignored);
}

} // namespace vector_export
