#include "vector/pbf_output.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include <osmium/builder/osm_object_builder.hpp>
#include <osmium/io/header.hpp>
#include <osmium/io/pbf_output.hpp>
#include <osmium/io/writer.hpp>
#include <osmium/memory/buffer.hpp>

#include "vector/fail.hpp"
#include "vector/tags.hpp"
#include "vector/xml_text.hpp"

namespace vector_export {

namespace {

// Objects go to the writer, or to a part's file, in buffers of about this
// many bytes.
constexpr size_t bufferFill = size_t(1) << 20;

osmium::memory::Buffer emptyBuffer() { return osmium::memory::Buffer(2 * bufferFill); }

std::unique_ptr<osmium::io::Writer> openWriter(const std::string& path, bool sorted)
{
    osmium::io::Header header;
    header.set("generator", osmGenerator);
    if (sorted) header.set("sorting", "Type_then_ID");
    // Version 1 is all the metadata the XML output has. The blocks are
    // compressed with zlib's fastest level: the file is about a quarter
    // larger than at the default level, but compressing no longer makes PBF
    // output slower than writing the XML.
    osmium::io::File file(path, "pbf,add_metadata=version,pbf_compression_level=1");
    try {
        return std::make_unique<osmium::io::Writer>(file, header, osmium::io::overwrite::allow);
    } catch (const std::exception&) {
        fail("Cannot open " + path);
    }
}

// The whole file is written by osmium's writer, which encodes each buffer
// on the calling thread and compresses and writes the blocks on threads of
// its own. A part keeps its finished buffers, as they are in memory, in a
// temporary file beside the output; its close() hands them to the writer
// of the whole file, so the part's thread reads and builds its elements and
// the whole file's thread only encodes them.
class PbfOutput final : public OsmOutput {
public:
    // The whole file at `filePath`.
    PbfOutput(const std::string& filePath, bool sorted) : path(filePath), writer(openWriter(filePath, sorted)) {}

    // A part of `wholeFile`, kept in the temporary file at `partPath`.
    PbfOutput(std::string partPath, PbfOutput* wholeFile) : path(std::move(partPath)), whole(wholeFile)
    {
        spill.open(path, std::ios::binary | std::ios::trunc);
        if (!spill.is_open()) fail("Cannot open " + path);
    }

    ~PbfOutput() override
    {
        if (!whole) return;
        spill.close();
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
                    const osmium::item_type type = member.type == RelationMember::Type::node  ? osmium::item_type::node
                                                   : member.type == RelationMember::Type::way ? osmium::item_type::way
                                                                                              : osmium::item_type::relation;
                    try {
                        list.add_member(type, member.ref, member.role);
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
        return openPart(path,
                        [this](const std::string& partPath) { return std::make_unique<PbfOutput>(partPath, this); });
    }

    void close() override
    {
        flush();
        if (whole) {
            spill.close();
            if (spill.fail()) failWriting();
            whole->append(path);
            return;
        }
        writeOrFail([&] { writer->close(); });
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
        if (whole) {
            const uint64_t size = buffer.committed();
            spill.write(reinterpret_cast<const char*>(&size), sizeof size);
            spill.write(reinterpret_cast<const char*>(buffer.data()), std::streamsize(size));
            if (spill.fail()) failWriting();
            buffer.clear();
            return;
        }
        osmium::memory::Buffer full = emptyBuffer();
        std::swap(full, buffer);
        write(std::move(full));
    }

    void write(osmium::memory::Buffer&& objects)
    {
        writeOrFail([&] { (*writer)(std::move(objects)); });
    }

    // Writes the buffers of the finished part at `partPath`.
    void append(const std::string& partPath)
    {
        flush();
        std::ifstream part(partPath, std::ios::binary);
        if (!part.is_open()) fail("Cannot read " + partPath);
        std::vector<unsigned char> data;
        uint64_t size = 0;
        while (part.read(reinterpret_cast<char*>(&size), sizeof size)) {
            data.resize(size);
            if (!part.read(reinterpret_cast<char*>(data.data()), std::streamsize(size)))
                fail("Cannot read " + partPath);
            // The writer encodes the buffer before it returns, so the memory
            // is only borrowed.
            write(osmium::memory::Buffer(data.data(), data.size()));
        }
        if (part.bad() || part.gcount() != 0) fail("Cannot read " + partPath);
    }

    std::string path;  // of the file; for a part, of its temporary file
    PbfOutput* whole = nullptr;  // what a part is appended to
    std::unique_ptr<osmium::io::Writer> writer;  // the whole file's
    std::ofstream spill;  // a part's
    osmium::memory::Buffer buffer = emptyBuffer();
    Tags tags;
    std::vector<int64_t> ids;
};

} // namespace

std::unique_ptr<OsmOutput> openPbfOutput(const std::string& path, bool sorted)
{
    return std::make_unique<PbfOutput>(path, sorted);
}

} // namespace vector_export
