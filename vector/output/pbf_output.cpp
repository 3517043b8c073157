#include "vector/output/pbf_output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include <osmium/builder/osm_object_builder.hpp>
#include <osmium/osm/box.hpp>
#include <osmium/io/compression.hpp>
#include <osmium/io/header.hpp>
#include <osmium/io/pbf_output.hpp>
#include <osmium/io/writer.hpp>
#include <osmium/memory/buffer.hpp>
#include <osmium/thread/pool.hpp>
#include <protozero/pbf_reader.hpp>

#include "vector/common/fail.hpp"
#include "vector/common/interrupt.hpp"
#include "vector/output/sink.hpp"
#include "vector/output/xml_text.hpp"
#include "vector/tags/tags.hpp"

namespace vector_export {

namespace {

osmium::item_type itemType(RelationMember::Type type)
{
    switch (type) {
    case RelationMember::Type::node: return osmium::item_type::node;
    case RelationMember::Type::way: return osmium::item_type::way;
    case RelationMember::Type::relation: break;
    }
    return osmium::item_type::relation;
}

// Objects go to a writer in buffers of about this many bytes.
constexpr size_t bufferFill = size_t(1) << 20;

// A fresh buffer for every fill rather than one reused: freeing the first
// of these (2 MiB, mapped) lifts glibc's trim threshold, without which the
// heap goes back to the kernel after each block osmium's threads free and
// the merge takes about a third longer.
osmium::memory::Buffer emptyBuffer() { return osmium::memory::Buffer(2 * bufferFill); }

// The pool the writers encode on. osmium's default pool, made at the first
// writer, hangs when it cannot start all of its threads (as under a memory
// limit): it then pushes one stop for each of its threads into its work
// queue, and a queue of ten is full for good once more than ten of them are
// missing. This queue holds a stop for as many threads as a pool can have,
// so that a pool that cannot start fails.
osmium::thread::Pool& writerPool()
{
    static osmium::thread::Pool pool(osmium::thread::Pool::default_num_threads,
                                     osmium::thread::detail::max_pool_threads);
    return pool;
}

// Whether a thread could not be started for want of memory (its stack
// cannot be mapped), as std::thread reports it.
bool outOfThreads(const std::system_error& error)
{
    return error.code() == std::errc::resource_unavailable_try_again ||
           error.code() == std::errc::not_enough_memory;
}

// The writer at `path` failed to open for another reason than memory. It
// starts its pool's threads, opens the file and starts its own thread, in
// that order: only a file that could not be created is not there.
[[noreturn]] void failOpening(const std::string& path)
{
    std::error_code ignored;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) fail("Cannot open " + path);
    failWriting(path);
}

std::unique_ptr<osmium::io::Writer> openWriter(const std::string& path, bool sorted,
                                               const std::optional<Bounds>& bounds)
{
    osmium::io::Header header;
    header.set("generator", osmGenerator);
    if (bounds)
        header.add_box(osmium::Box(osmium::Location(bounds->minLon, bounds->minLat),
                                   osmium::Location(bounds->maxLon, bounds->maxLat)));
    if (sorted) header.set("sorting", "Type_then_ID");
    // Version 1 is all the metadata the XML output has. The blocks are
    // compressed with zlib's fastest level: the file is about a quarter
    // larger than at the default level, but compressing no longer makes PBF
    // output slower than writing the XML.
    osmium::io::File file(path, "pbf,add_metadata=version,pbf_compression_level=1");
    try {
        return std::make_unique<osmium::io::Writer>(file, header, osmium::io::overwrite::allow, writerPool());
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::system_error& error) {
        if (outOfThreads(error)) throw std::bad_alloc();
        failOpening(path);
    } catch (const std::exception&) {
        failOpening(path);
    }
}

// The file at `path` opened once more, to append to what osmium's writer
// writes there: standard output where the writer writes to it ("-"), else
// the file itself, whose descriptor also keeps a pipe open for its reader
// when the writer closes its own.
std::unique_ptr<osmium::io::Compressor> openForAppending(const std::string& path)
{
    // Nothing to compress: the data blocks are whole already.
    return openSink(path, O_WRONLY | O_APPEND | O_CLOEXEC, osmium::io::file_compression::none);
}

// Writes the data blocks of the PBF file at `partPath` to `out`, which
// writes to the file at `outPath`. A PBF file
// is a header block followed by data blocks, each a block header (its length
// first, as four bytes, big-endian) and a blob, so the data blocks of one
// file after those of another make one file with the first one's header.
void appendDataBlocks(const std::string& partPath, osmium::io::Compressor& out, const std::string& outPath)
{
    std::ifstream part(partPath, std::ios::binary);
    unsigned char length[4];
    if (!part.read(reinterpret_cast<char*>(length), sizeof length)) fail("Cannot read " + partPath);
    // PBF bounds a block header to 64 KiB.
    const uint32_t headerSize =
        uint32_t(length[0]) << 24 | uint32_t(length[1]) << 16 | uint32_t(length[2]) << 8 | length[3];
    if (headerSize > 64 * 1024) fail("Cannot read " + partPath);
    std::string header(headerSize, '\0');
    if (!part.read(header.data(), std::streamsize(headerSize))) fail("Cannot read " + partPath);
    std::string type;
    int64_t blobSize = -1;
    try {
        protozero::pbf_reader fields(header);
        while (fields.next()) {
            if (fields.tag() == 1 && fields.wire_type() == protozero::pbf_wire_type::length_delimited)
                type = fields.get_string();
            else if (fields.tag() == 3 && fields.wire_type() == protozero::pbf_wire_type::varint)
                blobSize = fields.get_int32();
            else
                fields.skip();
        }
    } catch (const std::exception&) {
        fail("Cannot read " + partPath);
    }
    if (type != "OSMHeader" || blobSize < 0 || !part.seekg(blobSize, std::ios::cur)) fail("Cannot read " + partPath);

    std::string chunk;
    for (;;) {
        checkInterrupt();
        chunk.resize(size_t(1) << 16);
        part.read(chunk.data(), std::streamsize(chunk.size()));
        chunk.resize(size_t(part.gcount()));
        if (chunk.empty()) break;
        writeOrFail(outPath, [&] { out.write(chunk); });
    }
    if (part.bad()) fail("Cannot read " + partPath);
}

// Each file is written by an osmium writer, which encodes each buffer on the
// calling thread and compresses and writes the blocks on threads of its own.
// A part is a PBF file of its own beside the output, so its elements are
// encoded on the part's thread while the whole file's thread encodes the
// elements before them; the part's close() finishes the whole file's own
// blocks and appends the part's data blocks as they are. Blocks therefore
// end where a part begins (the elements are those one writer would write),
// and the whole file takes no element after its part.
class PbfOutput final : public OsmOutput {
public:
    // The whole file at `filePath`.
    PbfOutput(const std::string& filePath, bool sortedIds, const std::optional<Bounds>& bounds)
        : path(filePath), sorted(sortedIds), writer(openWriter(filePath, sortedIds, bounds))
    {
    }

    // A part of `wholeFile`, written as a file of its own at `partPath`;
    // its header is not appended, so it names no box.
    PbfOutput(std::string partPath, PbfOutput* wholeFile)
        : path(std::move(partPath)), sorted(wholeFile->sorted), whole(wholeFile),
          writer(openWriter(path, sorted, std::nullopt))
    {
    }

    ~PbfOutput() override
    {
        if (!whole) return;
        writer.reset();  // ends its file before it goes
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }

    PbfOutput(const PbfOutput&) = delete;
    PbfOutput& operator=(const PbfOutput&) = delete;

    void node(int64_t id, int32_t lat, int32_t lon, std::string_view text) override
    {
        readTags(text, tags);
        {
            osmium::builder::NodeBuilder node(buffer);
            node.set_id(id).set_version(1).set_location(osmium::Location(lon, lat));
            addTags(node, "node", id);
        }
        buffer.commit();
        if (buffer.committed() >= bufferFill) flush();
    }

    void way(int64_t id, std::string_view refs, int64_t refOffset, std::string_view text) override
    {
        readRefs(refs, ids);
        readTags(text, tags);
        {
            osmium::builder::WayBuilder way(buffer);
            way.set_id(id).set_version(1);
            {
                osmium::builder::WayNodeListBuilder nodes(way);
                for (int64_t ref : ids) nodes.add_node_ref(shifted(ref, refOffset));
            }
            addTags(way, "way", id);
        }
        buffer.commit();
        if (buffer.committed() >= bufferFill) flush();
    }

    void relation(int64_t id, const std::vector<RelationMember>& members, std::string_view text) override
    {
        readTags(text, tags);
        {
            osmium::builder::RelationBuilder relation(buffer);
            relation.set_id(id).set_version(1);
            {
                osmium::builder::RelationMemberListBuilder list(relation);
                for (const RelationMember& member : members) {
                    try {
                        list.add_member(itemType(member.type), member.ref, member.role);
                    } catch (const std::length_error&) {
                        fail("Role too long for PBF (1024 bytes at most) in relation " + std::to_string(id));
                    }
                }
            }
            addTags(relation, "relation", id);
        }
        buffer.commit();
        if (buffer.committed() >= bufferFill) flush();
    }

    std::unique_ptr<OsmOutput> part() override
    {
        if (!tail) tail = openForAppending(path);
        return openPart(path,
                        [this](const std::string& partPath) { return std::make_unique<PbfOutput>(partPath, this); });
    }

    void endPart(bool complete) override
    {
        const PartProgress::Ending ending{progress};
        if (!complete) return;
        // The part's blocks are encoded and written on its own thread.
        flush();
        if (writer) writeOrFail(path, [&] { writer->close(); });
        writer.reset();
    }

    void close() override
    {
        // A part is appended whole, once its thread has ended it.
        if (whole)
            while (!progress.wait(0, std::chrono::milliseconds(100)).ended) checkInterrupt();
        flush();
        if (writer) writeOrFail(path, [&] { writer->close(); });
        writer.reset();
        if (whole) whole->append(path);
        if (tail) writeOrFail(path, [&] { tail->close(); });
    }

private:
    template <typename Builder>
    void addTags(Builder& object, const char* kind, int64_t id)
    {
        if (tags.empty()) return;
        osmium::builder::TagListBuilder list(object);
        try {
            for (const auto& [key, value] : tags) list.add_tag(key, value);
        } catch (const std::length_error&) {
            fail(std::string("Tag too long for PBF (1024 bytes at most) in ") + kind + " " + std::to_string(id));
        }
    }

    void flush()
    {
        if (buffer.committed() == 0) return;
        // The part's elements follow all of this file's.
        if (!writer) throw std::logic_error("PBF element after the part of " + path);
        osmium::memory::Buffer full = emptyBuffer();
        std::swap(full, buffer);
        writeOrFail(path, [&] { (*writer)(std::move(full)); });
    }

    // Ends this file's own elements and appends the data blocks of the
    // finished part at `partPath`.
    void append(const std::string& partPath)
    {
        flush();
        if (writer) writeOrFail(path, [&] { writer->close(); });
        writer.reset();
        appendDataBlocks(partPath, *tail, path);
    }

    std::string path;  // of the file; for a part, of its temporary file
    bool sorted;  // what the header says
    PbfOutput* whole = nullptr;  // what a part is appended to
    std::unique_ptr<osmium::io::Writer> writer;  // null once the file is finished
    std::unique_ptr<osmium::io::Compressor> tail;  // where the parts' blocks go
    osmium::memory::Buffer buffer = emptyBuffer();
    Tags tags;
    std::vector<int64_t> ids;
    PartProgress progress;  // of a part: whether its thread has ended it
};

} // namespace

std::unique_ptr<OsmOutput> openPbfOutput(const std::string& path, bool sorted, const std::optional<Bounds>& bounds)
{
    return std::make_unique<PbfOutput>(path, sorted, bounds);
}

} // namespace vector_export
