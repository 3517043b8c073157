#include "vector/output/xml_output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <new>
#include <utility>

#include <osmium/io/bzip2_compression.hpp>
#include <osmium/io/compression.hpp>
#include <osmium/io/gzip_compression.hpp>

#include "vector/common/e7.hpp"
#include "vector/common/fail.hpp"
#include "vector/common/interrupt.hpp"
#include "vector/output/sink.hpp"
#include "vector/tags/tags.hpp"

namespace vector_export {

namespace {

// Bytes are handed to the file (or its compressor) a mebibyte at a time: the
// file is hundreds of megabytes for a country.
constexpr size_t chunkSize = size_t(1) << 20;

// The output file and its part file are created, or an existing one
// truncated.
constexpr int createFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;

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


class XmlOutput final : public OsmOutput {
public:
    // The whole file at `filePath` when `wholeFile` is null, else a part
    // of that file held in the temporary file at `filePath`.
    XmlOutput(std::unique_ptr<osmium::io::Compressor> fileSink, std::string filePath, XmlOutput* wholeFile = nullptr,
              const std::optional<Bounds>& bounds = std::nullopt)
        : sink(std::move(fileSink)), path(std::move(filePath)), whole(wholeFile)
    {
        pending.reserve(chunkSize + 4096);
        if (whole) return;
        pending += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osm version=\"0.6\" generator=\"";
        pending += osmGenerator;
        pending += "\" upload=\"never\">\n";
        if (bounds) appendBounds(*bounds);
    }

    ~XmlOutput() override
    {
        sink.reset();
        std::error_code ignored;
        if (whole) std::filesystem::remove(path, ignored);
    }

    XmlOutput(const XmlOutput&) = delete;
    XmlOutput& operator=(const XmlOutput&) = delete;

    void node(int64_t id, int32_t lat, int32_t lon, std::string_view tags) override
    {
        pending += "<node id=\"";
        appendInt(pending, id);
        pending += "\" version=\"1\" lat=\"";
        appendE7(pending, lat);
        pending += "\" lon=\"";
        appendE7(pending, lon);
        pending += "\">";
        pending += tags;
        pending += "</node>\n";
        if (pending.size() >= chunkSize) flush();
    }

    void way(int64_t id, std::string_view refs, int64_t refOffset, std::string_view tags) override
    {
        pending += "<way id=\"";
        appendInt(pending, id);
        pending += "\" version=\"1\">";
        if (refOffset == 0)
            pending += refs;
        else
            appendRenumbered(pending, refs, refOffset);
        pending += tags;
        pending += "</way>\n";
        if (pending.size() >= chunkSize) flush();
    }

    void relation(int64_t id, const std::vector<RelationMember>& members, std::string_view tags) override
    {
        pending += "<relation id=\"";
        appendInt(pending, id);
        pending += "\" version=\"1\">";
        for (const RelationMember& member : members) {
            pending += "<member type=\"";
            pending += member.type == RelationMember::Type::node  ? "node"
                       : member.type == RelationMember::Type::way ? "way"
                                                                  : "relation";
            pending += "\" ref=\"";
            appendInt(pending, member.ref);
            pending += "\" role=\"";
            pending += xmlEscape(member.role);
            pending += "\"/>";
        }
        pending += tags;
        pending += "</relation>\n";
        if (pending.size() >= chunkSize) flush();
    }

    std::unique_ptr<OsmOutput> part() override
    {
        return openPart(path, [this](const std::string& partPath) {
            return std::make_unique<XmlOutput>(openSink(partPath, createFlags, osmium::io::file_compression::none),
                                               partPath, this);
        });
    }

    void endPart(bool complete) override
    {
        const PartProgress::Ending ending{progress};
        if (!complete) return;
        flush();
        writeOrFail(path, [&] { sink->close(); });
    }

    void close() override
    {
        if (whole) {
            whole->appendGrowing(*this);
            return;
        }
        pending += "</osm>\n";
        flush();
        writeOrFail(path, [&] { sink->close(); });
    }

private:
    void appendBounds(const Bounds& bounds)
    {
        pending += "<bounds minlat=\"";
        appendE7(pending, bounds.minLat);
        pending += "\" minlon=\"";
        appendE7(pending, bounds.minLon);
        pending += "\" maxlat=\"";
        appendE7(pending, bounds.maxLat);
        pending += "\" maxlon=\"";
        appendE7(pending, bounds.maxLon);
        pending += "\"/>\n";
    }

    void flush()
    {
        write(pending);
        if (whole) progress.publish(pending.size());
        pending.clear();
    }

    void write(const std::string& bytes)
    {
        writeOrFail(path, [&] { sink->write(bytes); });
    }

    // Appends the bytes of `part` while its thread still writes them, up to
    // its end, so that little is left to copy when its thread ends. (Cutting
    // the copied bytes out of the part's file would spare disk, but a hole
    // punched in ext4 first writes its dirty pages out and waits for them.)
    void appendGrowing(XmlOutput& part)
    {
        flush();
        struct Descriptor {
            int fd;
            ~Descriptor()
            {
                if (fd >= 0) ::close(fd);
            }
        } file{::open(part.path.c_str(), O_RDONLY | O_CLOEXEC)};
        if (file.fd < 0) fail("Cannot read " + part.path);
        std::string chunk(chunkSize, '\0');
        uint64_t copied = 0;
        for (;;) {
            checkInterrupt();
            const PartProgress::State state = part.progress.wait(copied, std::chrono::milliseconds(100));
            while (copied < state.done) {
                const size_t want = size_t(std::min<uint64_t>(chunkSize, state.done - copied));
                const ssize_t got = ::pread(file.fd, chunk.data(), want, off_t(copied));
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) fail("Cannot read " + part.path);
                chunk.resize(size_t(got));
                write(chunk);
                chunk.resize(chunkSize);
                copied += uint64_t(got);
            }
            if (state.ended) return;
        }
    }

    std::unique_ptr<osmium::io::Compressor> sink;
    std::string path;  // of the file; for a part, of its temporary file
    XmlOutput* whole;  // what a part is appended to
    std::string pending;
    PartProgress progress;  // of a part: how far its file is written
};

} // namespace

std::unique_ptr<OsmOutput> openXmlOutput(const std::string& path, osmium::io::file_compression compression,
                                         const std::optional<Bounds>& bounds)
{
    return std::make_unique<XmlOutput>(openSink(path, createFlags, compression), path, nullptr, bounds);
}

} // namespace vector_export
