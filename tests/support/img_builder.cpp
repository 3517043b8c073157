/*
 * Assembles map images byte by byte in memory and opens them as map sets. The section builders
 * start from a zeroed header of fixed size, append one table after the other and note each table's
 * place from the buffer's size just before it is appended, so the order of these steps decides the
 * offsets. ImgBuilder keeps directory entries and block contents apart until image() lays them
 * out, which means that its public fields can be changed up to that call. Patches go in last and
 * win over everything else.
 */
#include "support/img_builder.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "img/map.hpp"

namespace imgtest {

namespace {

constexpr size_t entrySize = 512;
constexpr uint64_t directoryStart = 0x600;
constexpr size_t blocksPerEntry = 240;

// Grows with zeros and never shrinks, so fields can be written in any order and a write inside the
// buffer leaves its length alone.
void fit(Bytes& bytes, size_t end)
{
    if (bytes.size() < end) bytes.resize(end, 0);
}

// Text longer than the field is cut: nine characters in a width of 8 lose the last one.
void putPadded(Bytes& bytes, size_t at, const std::string& text, size_t width)
{
    fit(bytes, at + width);
    for (size_t i = 0; i < width; ++i) bytes[at + i] = i < text.size() ? uint8_t(text[i]) : ' ';
}

void append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

} // namespace

// Keeps only the low 8 bits, which lets the wider writers pass shifted values without masking
// them.
void put8(Bytes& bytes, size_t at, uint32_t value)
{
    fit(bytes, at + 1);
    bytes[at] = uint8_t(value);
}

void put16(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 2; ++i) put8(bytes, at + i, value >> (8 * i));
}

// Negative coordinates arrive as two's complement and lose their top byte: -1000 is 0xFFFFFC18 and
// is stored as 18 FC FF.
void put24(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 3; ++i) put8(bytes, at + i, value >> (8 * i));
}

void put32(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) put8(bytes, at + i, value >> (8 * i));
}

void putText(Bytes& bytes, size_t at, const std::string& text)
{
    fit(bytes, at + text.size());
    std::copy(text.begin(), text.end(), bytes.begin() + at);
}

// Tries each 512-byte slot up to the end of the image and takes those whose first byte is 1. All 8
// bytes of the name field are compared, so a shorter `name` matches only if it is padded with
// spaces.
size_t entryOf(const std::string& image, const std::string& type, const std::string& name)
{
    for (size_t at = 0x600; at + 512 <= image.size(); at += 512) {
        bool named = name.empty() || image.compare(at + 1, 8, name) == 0;
        if (image[at] == 1 && image.compare(at + 9, 3, type) == 0 && named) return at;
    }
    throw std::runtime_error("no " + name + type + " entry");
}

size_t subfileAt(const std::string& image, const std::string& type, const std::string& name)
{
    // The two exponents add up: 4 and 5 give blocks of 512 bytes.
    size_t blockSize = size_t(1) << (uint8_t(image[0x61]) + uint8_t(image[0x62]));
    size_t entry = entryOf(image, type, name);
    // The entry's first block number, low byte first; block 67 of 512 bytes starts at 34304. The
    // casts keep bytes from 0x80 up from turning negative where char is signed.
    return (uint8_t(image[entry + 0x20]) | uint8_t(image[entry + 0x21]) << 8) * blockSize;
}

Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// ---- Map sections -------------------------------------------------------

Bytes buildTre(const TreContent& content, uint32_t base)
{
    // The tables start at treTablesAt whatever headerLength says, so a test can state a shorter
    // header without moving any data.
    Bytes tre(treTablesAt, 0);
    put16(tre, 0, content.headerLength);
    putText(tre, 2, "GARMIN TRE");
    put8(tre, 0x0D, content.locked ? 0x80 : 0);
    put24(tre, 0x15, uint32_t(content.north));
    put24(tre, 0x18, uint32_t(content.east));
    put24(tre, 0x1B, uint32_t(content.south));
    put24(tre, 0x1E, uint32_t(content.west));

    Bytes levels;
    for (const TreLevel& level : content.levels) {
        size_t at = levels.size();
        put8(levels, at, level.zoom);
        put8(levels, at + 1, level.bits);
        put16(levels, at + 2, level.count);
    }
    Bytes subdivisions;
    Bytes extended;
    size_t index = 0;
    for (size_t l = 0; l < content.levels.size(); ++l) {
        // Records of all levels but the last have two more bytes, left zero here. Two levels with
        // counts 1 and 2 take 16 + 14 + 14 = 44 bytes.
        size_t recordSize = l + 1 == content.levels.size() ? 14 : 16;
        for (uint16_t n = 0; n < content.levels[l].count; ++n, ++index) {
            // `index` runs on across the levels. Subdivisions beyond the sum of the counts are not
            // written.
            TreSubdivision sub = index < content.subdivisions.size() ? content.subdivisions[index] : TreSubdivision{};
            size_t at = subdivisions.size();
            put24(subdivisions, at, sub.rgnOffset);
            put8(subdivisions, at + 3, sub.flags);
            put24(subdivisions, at + 4, uint32_t(sub.lon));
            put24(subdivisions, at + 7, uint32_t(sub.lat));
            put16(subdivisions, at + 10, sub.halfWidth);
            put16(subdivisions, at + 12, sub.halfHeight);
            fit(subdivisions, at + recordSize);
            size_t extAt = extended.size();
            for (int k = 0; k < 3; ++k) put32(extended, extAt + 4 * k, sub.ext[k]);
            // Record sizes above the 12 bytes of the three offsets are filled up with zeros.
            fit(extended, extAt + content.extRecordSize);
        }
    }
    // Offset and length have to be stored before the append, while tre.size() is still the
    // position where the table will begin.
    put32(tre, 0x21, base + tre.size());
    put32(tre, 0x25, levels.size());
    append(tre, levels);
    put32(tre, 0x29, base + tre.size());
    put32(tre, 0x2D, subdivisions.size());
    append(tre, subdivisions);
    // Without the flag the three header fields stay zero and the records gathered above are
    // dropped.
    if (content.extended) {
        put32(tre, 0x7C, base + tre.size());
        put32(tre, 0x80, extended.size());
        put16(tre, 0x84, content.extRecordSize);
        append(tre, extended);
    }
    return tre;
}

Bytes buildRgn(const RgnContent& content, uint32_t base)
{
    Bytes rgn(rgnHeaderSize, 0);
    put16(rgn, 0, rgnHeaderSize);
    putText(rgn, 2, "GARMIN RGN");
    put32(rgn, 0x15, base + rgn.size());
    put32(rgn, 0x19, content.classic.size());
    append(rgn, content.classic);
    // Header fields of the three extended parts, each an offset followed by a length. With 10
    // classic bytes and 4 bytes of areas at base 0, the areas start at 135 and the lines at 139.
    // An empty part still gets an offset, with length 0.
    const size_t fields[3] = {0x1D, 0x39, 0x55};
    for (int k = 0; k < 3; ++k) {
        put32(rgn, fields[k], base + rgn.size());
        put32(rgn, fields[k] + 4, content.extended[k].size());
        append(rgn, content.extended[k]);
    }
    return rgn;
}

Bytes buildLbl(const LblContent& content, uint32_t base)
{
    Bytes lbl(lblDataAt, 0);
    put16(lbl, 0, content.headerLength);
    putText(lbl, 2, "GARMIN LBL");
    put32(lbl, 0x15, base + lbl.size());
    put32(lbl, 0x19, content.labels.size());
    // The shift is only recorded; neither the labels nor their offsets are scaled or aligned to
    // it.
    put8(lbl, 0x1D, content.shift);
    put8(lbl, 0x1E, content.encoding);
    put16(lbl, 0xAA, content.codepage);
    append(lbl, content.labels);
    put32(lbl, 0x57, base + lbl.size());
    put32(lbl, 0x5B, content.poiProps.size());
    append(lbl, content.poiProps);
    put8(lbl, 0x60, content.poiFieldMask);
    put32(lbl, 0x3B, base + lbl.size());
    put32(lbl, 0x3F, content.cities.size());
    put16(lbl, 0x43, content.cityRecordSize);
    append(lbl, content.cities);
    put32(lbl, 0x72, base + lbl.size());
    put32(lbl, 0x76, content.postcodes.size());
    put16(lbl, 0x7A, content.postcodeRecordSize);
    append(lbl, content.postcodes);
    return lbl;
}

Bytes buildNet(const NetContent& content, uint32_t base)
{
    Bytes net(netHeaderSize, 0);
    put16(net, 0, netHeaderSize);
    putText(net, 2, "GARMIN NET");
    put32(net, 0x15, base + net.size());
    put32(net, 0x19, content.data.size());
    put8(net, 0x1D, content.shift);
    append(net, content.data);
    return net;
}

// The offset is the size before the text is added. Starting from the default single zero byte,
// "AB" gets offset 1 and the next label 4.
uint32_t addLabel(Bytes& labels, const std::string& text)
{
    uint32_t at = uint32_t(labels.size());
    append(labels, textBytes(text));
    labels.push_back(0);
    return at;
}

Bytes buildGmp(const MapContent& content)
{
    Bytes gmp(gmpHeaderSize, 0);
    put16(gmp, 0, gmpHeaderSize);
    putText(gmp, 2, "GARMIN GMP");
    // The position stored in the header is also handed to the builder as its base, so the
    // section's own offsets count from the start of the GMP. The first section sits at 64, which
    // puts its level table at 64 + 192 = 256.
    auto section = [&](size_t field, auto build) {
        put32(gmp, field, gmp.size());
        append(gmp, build(uint32_t(gmp.size())));
    };
    section(0x19, [&](uint32_t at) { return buildTre(content.tre, at); });
    section(0x1D, [&](uint32_t at) { return buildRgn(content.rgn, at); });
    // A section the map lacks leaves its header field zero.
    if (content.lbl) section(0x21, [&](uint32_t at) { return buildLbl(*content.lbl, at); });
    if (content.net) section(0x25, [&](uint32_t at) { return buildNet(*content.net, at); });
    return gmp;
}

// ---- TYP subfile ----------------------------------------------------------

void putIndex(Bytes& bytes, uint16_t entrySize, const std::vector<TypEntry>& entries)
{
    for (const TypEntry& entry : entries) {
        size_t at = bytes.size();
        put16(bytes, at, entry.word);
        // At most four offset bytes count; fill the rest with bytes that
        // would give a huge offset if they were read.
        for (size_t i = 0; i + 2 < entrySize; ++i)
            bytes.push_back(i < 4 ? uint8_t(entry.offset >> (8 * i)) : uint8_t(0xEE));
    }
}

Bytes buildTyp(const TypContent& content)
{
    // The header fields are filled in after the data has been appended, so headerSize must reach
    // past the last of them (0x3D + 10 = 0x47 bytes) or they would overwrite the point index.
    Bytes bytes(content.headerSize, 0);
    putText(bytes, 2, "GARMIN TYP");
    const size_t pointIndex = bytes.size();
    putIndex(bytes, content.pointEntrySize, content.points);
    const size_t lineIndex = bytes.size();
    putIndex(bytes, content.lineEntrySize, content.lines);
    const size_t pointData = bytes.size();
    bytes.insert(bytes.end(), content.pointData.begin(), content.pointData.end());
    const size_t lineData = bytes.size();
    bytes.insert(bytes.end(), content.lineData.begin(), content.lineData.end());

    put32(bytes, pointDataField, uint32_t(pointData));
    put32(bytes, pointDataField + 4, uint32_t(content.pointData.size()));
    put32(bytes, lineDataField, uint32_t(lineData));
    put32(bytes, lineDataField + 4, uint32_t(content.lineData.size()));
    put32(bytes, pointIndexField, uint32_t(pointIndex));
    put16(bytes, pointIndexField + 4, content.pointEntrySize);
    // The length is computed from the entry count, which agrees with what putIndex appended for
    // entry sizes of 2 or more.
    put32(bytes, pointIndexField + 6, uint32_t(content.points.size() * content.pointEntrySize));
    put32(bytes, lineIndexField, uint32_t(lineIndex));
    put16(bytes, lineIndexField + 4, content.lineEntrySize);
    put32(bytes, lineIndexField + 6, uint32_t(content.lines.size() * content.lineEntrySize));
    return bytes;
}

// ---- Container ------------------------------------------------------------

ImgBuilder::ImgBuilder(uint8_t e1, uint8_t e2, size_t directoryRoom) : e1(e1), e2(e2)
{
    // Rounds up to the first block wholly behind the reserved directory. 64 entries end at 1536 +
    // 64 * 512 = 34304, which is block 67 for 512-byte blocks and block 17 for 2048-byte ones.
    uint64_t end = directoryStart + directoryRoom * entrySize;
    nextBlock = uint16_t((end + blockSize() - 1) / blockSize());
}

std::vector<uint16_t> ImgBuilder::allocate(size_t count)
{
    std::vector<uint16_t> blocks;
    for (size_t i = 0; i < count; ++i) {
        // 0xFFFF fills the unused slots of an entry's block list, so it cannot serve as a block
        // number.
        if (nextBlock == 0xFFFF) throw std::logic_error("ImgBuilder: out of block numbers");
        blocks.push_back(nextBlock++);
    }
    return blocks;
}

void ImgBuilder::place(const std::vector<uint16_t>& blocks, const Bytes& data)
{
    size_t size = size_t(blockSize());
    for (size_t i = 0; i < blocks.size(); ++i) {
        // Placing data in a block again replaces its whole content. Of 700 bytes in two 512-byte
        // blocks the second holds 188 and then zeros; data beyond the given blocks is left out.
        Bytes& block = blockData[blocks[i]];
        block.assign(size, 0);
        // Blocks past the end of the data stay zero; without this check the copy would start
        // beyond the buffer.
        if (i * size < data.size())
            std::copy(data.begin() + i * size, data.begin() + std::min(data.size(), (i + 1) * size), block.begin());
    }
}

std::vector<uint16_t> ImgBuilder::add(const std::string& name, const std::string& type, const Bytes& data)
{
    // Empty data still gets one block.
    size_t count = std::max<size_t>(1, (data.size() + blockSize() - 1) / blockSize());
    std::vector<uint16_t> blocks = allocate(count);
    place(blocks, data);
    // 500 blocks become three entries with 240, 240 and 20 blocks. Only part 0 carries the size of
    // the whole subfile.
    for (size_t first = 0, part = 0; first < blocks.size(); first += blocksPerEntry, ++part) {
        DirEntry entry;
        entry.name = name;
        entry.type = type;
        entry.size = part == 0 ? uint32_t(data.size()) : 0;
        entry.part = uint16_t(part);
        entry.blocks.assign(blocks.begin() + first, blocks.begin() + std::min(blocks.size(), first + blocksPerEntry));
        entries.push_back(entry);
    }
    return blocks;
}

void ImgBuilder::addEmpty(size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        DirEntry entry;
        // With flag 0 and no name, image() leaves the slot all zero, yet it still takes up 512
        // bytes and moves later entries back.
        entry.flag = 0;
        entries.push_back(entry);
    }
}

void ImgBuilder::addMap(const std::string& name, const MapContent& content, bool gmp)
{
    if (gmp) {
        add(name, "GMP", buildGmp(content));
        return;
    }
    add(name, "TRE", buildTre(content.tre));
    add(name, "RGN", buildRgn(content.rgn));
    if (content.lbl) add(name, "LBL", buildLbl(*content.lbl));
    if (content.net) add(name, "NET", buildNet(*content.net));
}

Bytes ImgBuilder::image() const
{
    Bytes image(directoryStart, 0);
    // Only recorded: the rest of the image is not XORed with it.
    put8(image, 0, xorByte);
    putText(image, 0x10, "DSKIMG");
    putText(image, 0x41, "GARMIN");
    put8(image, 0x61, e1);
    put8(image, 0x62, e2);
    // Taken as the test set it, not worked out from the entries.
    put32(image, 0x40C, directoryEnd);
    for (size_t i = 0; i < entries.size(); ++i) {
        const DirEntry& entry = entries[i];
        size_t at = directoryStart + i * entrySize;
        fit(image, at + entrySize);
        // An entry with flag 0 that has a name is still written out in full.
        if (entry.flag == 0 && entry.name.empty()) continue;
        // The list starts at 0x20 and 240 numbers of two bytes fill the entry to exactly 512; more
        // would spill into the next one.
        if (entry.blocks.size() > blocksPerEntry) throw std::logic_error("ImgBuilder: too many blocks in one entry");
        put8(image, at, entry.flag);
        putPadded(image, at + 1, entry.name, 8);
        putPadded(image, at + 9, entry.type, 3);
        put32(image, at + 0x0C, entry.size);
        put16(image, at + 0x10, entry.part);
        for (size_t b = 0; b < blocksPerEntry; ++b)
            put16(image, at + 0x20 + 2 * b, b < entry.blocks.size() ? entry.blocks[b] : 0xFFFF);
    }
    // The map yields blocks in ascending order, so each starts at or after the end of the one
    // before and the check below can only trip over the directory. Gaps between block numbers
    // become zeros.
    for (const auto& [number, data] : blockData) {
        uint64_t at = number * blockSize();
        if (at < image.size()) throw std::logic_error("ImgBuilder: data block overlaps the directory");
        fit(image, at + data.size());
        std::copy(data.begin(), data.end(), image.begin() + at);
    }
    fit(image, 2048);
    // Applied in ascending order of offset, so where two patches overlap the one starting later
    // wins. A patch past the end lengthens the image.
    for (const auto& [at, bytes] : patches) {
        fit(image, at + bytes.size());
        std::copy(bytes.begin(), bytes.end(), image.begin() + at);
    }
    return image;
}

std::unique_ptr<MapSet> ImgBuilder::open() const { return openBytes(image()); }

std::unique_ptr<MapSet> openBytes(const Bytes& bytes)
{
    // Memory-backed when the system has it: the robustness test writes
    // thousands of small images.
    std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string path = dir + "/vextrel-img-XXXXXX";
    // mkstemp replaces the X's in place, so `path` holds the real name from here on.
    int fd = mkstemp(path.data());
    if (fd < 0) throw std::runtime_error("cannot create a temporary image");
    close(fd);
    {
        // The scope closes the stream, which flushes the data to the file before the map set reads
        // it.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) throw std::runtime_error("cannot write a temporary image");
    }
    auto set = std::make_unique<MapSet>();
    set->open(path);
    // Has to follow open(), which still needs the name.
    unlink(path.c_str());
    return set;
}

// `out` is declared before `saved`, so its buffer exists by the time it is installed here.
CaptureStderr::CaptureStderr() : saved(std::cerr.rdbuf(out.rdbuf())) {}

// Puts the old buffer back before `out` is destroyed. Nested captures have to end in reverse
// order.
CaptureStderr::~CaptureStderr() { std::cerr.rdbuf(saved); }

} // namespace imgtest
