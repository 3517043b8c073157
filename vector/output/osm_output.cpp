/*
 * Opens the output for the requested format, has the caller fill it, and supplies the pieces for
 * writing a later portion on a second thread. writeOsmFile drives the whole life of a file: open,
 * fill, close, and removal if one of those later steps throws. A portion starts in a temporary
 * file from openPart, a PartFiller's thread fills it, and finish() closes it from the output's own
 * thread. PartProgress carries a count and an end flag between two such threads under one mutex.
 */
#include "vector/output/osm_output.hpp"

#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "vector/common/fail.hpp"
#include "vector/common/threads.hpp"
#include "vector/common/version.hpp"
#include "vector/output/pbf_output.hpp"
#include "vector/output/xml_output.hpp"

namespace vector_export {

const char* const osmGenerator = "vextrel-core-" VEXTREL_VERSION;

namespace {

// Whether `fd` is a pipe (or socket) whose reader has gone, so that every
// write to it fails.
bool readerGone(int fd)
{
    // The zero timeout keeps this from blocking; poll reports POLLERR in revents even when it is
    // not requested.
    pollfd out{fd, POLLOUT, 0};
    return poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
}

} // namespace

void failWriting(const std::string& path)
{
    if (isStandardOutput(path) && readerGone(STDOUT_FILENO)) fail("Failed writing merged OSM: standard output closed");
    fail("Failed writing merged OSM");
}

void PartProgress::publish(uint64_t count)
{
    {
        std::lock_guard<std::mutex> hold(lock);
        state.done += count;
    }
    changed.notify_all();
}

void PartProgress::end() noexcept
{
    {
        std::lock_guard<std::mutex> hold(lock);
        state.ended = true;
    }
    changed.notify_all();
}

PartProgress::State PartProgress::wait(uint64_t seen, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> hold(lock);
    // The predicate is tested before sleeping, so work published earlier is not missed: with seen
    // 5 and done already 8 this returns at once, with done 5 it sleeps until more comes, the end
    // or the timeout.
    changed.wait_for(hold, timeout, [&] { return state.done > seen || state.ended; });
    return state;
}

std::unique_ptr<OsmOutput> openPart(const std::string& path,
                                    const std::function<std::unique_ptr<OsmOutput>(const std::string&)>& open)
{
    // mkstemp replaces the X's in place, so partPath afterwards holds the real name that `open`
    // receives.
    std::string partPath = temporaryBase(path) + ".part-XXXXXX";
    int fd = mkstemp(partPath.data());
    if (fd < 0) fail("Cannot open " + partPath);
    ::close(fd);
    try {
        return open(partPath);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(partPath, ignored);
        throw;
    }
}

std::unique_ptr<OsmOutput> openOsmOutput(const std::string& path, OutputFormat format, const IdsAscend& idsAscend,
                                         const HeaderBounds& bounds)
{
    const std::optional<Bounds> xmlBounds = bounds.inXml ? bounds.box : std::nullopt;
    switch (format) {
    case OutputFormat::xml: break;
    case OutputFormat::xmlGzip: return openXmlOutput(path, osmium::io::file_compression::gzip, xmlBounds);
    case OutputFormat::xmlBzip2: return openXmlOutput(path, osmium::io::file_compression::bzip2, xmlBounds);
    case OutputFormat::pbf: return openPbfOutput(path, idsAscend(), bounds.box);
    }
    return openXmlOutput(path, osmium::io::file_compression::none, xmlBounds);
}

void writeOsmFile(const std::string& path, OutputFormat format, const IdsAscend& idsAscend,
                  const HeaderBounds& bounds, const std::function<void(OsmOutput&)>& write)
{
    bool created = false;
    try {
        // Declared inside the try block, so the output is destroyed before the handler removes its
        // file.
        std::unique_ptr<OsmOutput> out = openOsmOutput(path, format, idsAscend, bounds);
        created = true;
        write(*out);
        out->close();
    } catch (...) {
        // Only a regular file is ours to remove.
        std::error_code ignored;
        if (created && !isStandardOutput(path) && std::filesystem::is_regular_file(path, ignored))
            std::filesystem::remove(path, ignored);
        throw;
    }
}

PartFiller::PartFiller(std::unique_ptr<OsmOutput> filled, std::function<void(OsmOutput&)> fill)
    : part(std::move(filled))
{
    // The reference stays valid because the object remains owned by `part`, which outlives the
    // thread.
    OsmOutput& target = *part;
    thread = startThread([this, &target, fill = std::move(fill)] {
        try {
            fill(target);
            target.endPart(true);
        } catch (...) {
            error = std::current_exception();
            // Without this call a close() waiting for the part's end would keep waiting.
            target.endPart(false);
        }
    });
}

PartFiller::~PartFiller()
{
    // Destroying a std::thread that is still joinable terminates the program; after finish() there
    // is nothing left to join.
    if (thread.joinable()) thread.join();
}

void PartFiller::finish()
{
    // The part goes in while its thread still fills it.
    part->close();
    // The filling thread writes `error` without a lock, so it may be read only after this join.
    thread.join();
    if (error) std::rethrow_exception(error);
}

} // namespace vector_export
