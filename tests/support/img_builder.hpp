#pragma once

// Builds small Garmin IMG containers for tests: the container header, FAT
// directory entries with explicit block lists, and TRE/RGN/LBL/NET/GMP
// subfiles. Everything a test does not set is a valid default, so an edge
// case is the default plus a field or a patched byte.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

class MapSet;

namespace imgtest {

using Bytes = std::vector<uint8_t>;

// Little-endian writers; the buffer grows when `at` lies beyond its end.
void put8(Bytes& bytes, size_t at, uint32_t value);
void put16(Bytes& bytes, size_t at, uint32_t value);
void put24(Bytes& bytes, size_t at, uint32_t value);
void put32(Bytes& bytes, size_t at, uint32_t value);
void putText(Bytes& bytes, size_t at, const std::string& text);
Bytes textBytes(const std::string& text);

// Position of the first directory entry of a subfile type in a real image
// (one mkgmap wrote), of map `name` when one is given.
size_t entryOf(const std::string& image, const std::string& type, const std::string& name = "");

// Position of a subfile's first byte in a real image.
size_t subfileAt(const std::string& image, const std::string& type, const std::string& name = "");

// ---- Map sections -------------------------------------------------------

struct TreLevel {
    uint8_t zoom = 0;  // first byte of the record, high bits included
    uint8_t bits = 24;
    uint16_t count = 1;
};

struct TreSubdivision {
    uint32_t rgnOffset = 0;  // 24 bits, relative to the classic RGN data
    uint8_t flags = 0;
    int32_t lon = 0, lat = 0;  // centre, map units (24-bit)
    uint16_t halfWidth = 1, halfHeight = 1;
    std::array<uint32_t, 3> ext = {0, 0, 0};  // extended table record
};

struct TreContent {
    uint16_t headerLength = 188;  // 154 or more enables the extended table
    bool locked = false;
    int32_t north = 1000, east = 1000, south = -1000, west = -1000;  // map units
    std::vector<TreLevel> levels = {TreLevel{}};
    // Records in table order, assigned to the levels by their counts; records
    // the list lacks are default ones. Last-level records take 14 bytes.
    std::vector<TreSubdivision> subdivisions;
    bool extended = false;  // write an extended table from `ext`
    uint16_t extRecordSize = 12;
};

struct RgnContent {
    Bytes classic;                  // stored right after the 125-byte header
    std::array<Bytes, 3> extended;  // areas, lines, points, after the classic data
};

struct LblContent {
    uint16_t headerLength = 196;  // the code page counts only above 170
    uint8_t encoding = 9;
    uint8_t shift = 0;
    uint16_t codepage = 0;  // written at 0xAA whatever the header length
    Bytes labels = {0};     // label data; offset 0 is the empty label
    Bytes poiProps;
    // Written whatever the header length, like the code page.
    uint8_t poiFieldMask = 0;
    Bytes cities;  // after the POI properties
    uint16_t cityRecordSize = 5;
    Bytes postcodes;  // after the cities
    uint16_t postcodeRecordSize = 3;
};

struct NetContent {
    uint8_t shift = 0;
    Bytes data;
};

constexpr size_t treTablesAt = 192;   // level table, then subdivision and extended tables
constexpr size_t rgnHeaderSize = 125;
constexpr size_t lblDataAt = 196;     // label data, POI properties, cities, postcodes
constexpr size_t netHeaderSize = 55;

// Each section's data offsets count from `base`: 0 for a subfile of its own,
// the header position for a section inside a GMP subfile.
Bytes buildTre(const TreContent& content, uint32_t base = 0);
Bytes buildRgn(const RgnContent& content, uint32_t base = 0);
Bytes buildLbl(const LblContent& content, uint32_t base = 0);
Bytes buildNet(const NetContent& content, uint32_t base = 0);

// Appends `text` and its terminating zero to label data, returning its offset.
uint32_t addLabel(Bytes& labels, const std::string& text);

struct MapContent {
    TreContent tre;
    RgnContent rgn;
    std::optional<LblContent> lbl;
    std::optional<NetContent> net;
};

constexpr size_t gmpHeaderSize = 64;
// A GMP subfile holding the map's sections after a 64-byte header.
Bytes buildGmp(const MapContent& content);

// ---- TYP subfile ----------------------------------------------------------

struct TypEntry {
    uint16_t word;
    uint32_t offset;
};

struct TypContent {
    uint16_t pointEntrySize = 4;
    std::vector<TypEntry> points;
    Bytes pointData;
    uint16_t lineEntrySize = 4;
    std::vector<TypEntry> lines;
    Bytes lineData;
    // Everything follows the header right away. The last header field ends
    // at 0x47, so a compact TYP with one line fits into fewer than 91 bytes;
    // the default makes every TYP long enough to be read.
    size_t headerSize = 91;
};

// Header fields of the two sections: data offset, then its u32 length;
// index offset, then u16 entry size and u32 length.
constexpr size_t pointDataField = 0x17, lineDataField = 0x1F;
constexpr size_t pointIndexField = 0x33, lineIndexField = 0x3D;
// Just past the last header field.
constexpr size_t compactHeaderSize = 0x48;

// Appends index entries of `entrySize` bytes.
void putIndex(Bytes& bytes, uint16_t entrySize, const std::vector<TypEntry>& entries);

// Header, point index, line index, point data, line data, in that order:
// the line data (or, without it, the point data) ends the subfile.
Bytes buildTyp(const TypContent& content);

// ---- Container ------------------------------------------------------------

struct DirEntry {
    uint8_t flag = 1;
    std::string name, type;  // padded with spaces
    uint32_t size = 0;
    uint16_t part = 0;
    std::vector<uint16_t> blocks;  // at most 240; 0xFFFF ends the list
};

class ImgBuilder {
public:
    // Block size 2^(e1 + e2). Data blocks start after room for
    // `directoryRoom` directory entries.
    explicit ImgBuilder(uint8_t e1 = 4, uint8_t e2 = 5, size_t directoryRoom = 64);

    uint8_t xorByte = 0;
    uint32_t directoryEnd = 0;  // the uint32 at 0x40C
    std::vector<DirEntry> entries;
    // Bytes written over the finished image: offset -> bytes.
    std::map<uint64_t, Bytes> patches;

    uint64_t blockSize() const { return uint64_t(1) << (e1 + e2); }

    // `count` unused block numbers after every block handed out so far.
    std::vector<uint16_t> allocate(size_t count);
    // Stores `data` in `blocks`, one block after the other.
    void place(const std::vector<uint16_t>& blocks, const Bytes& data);
    // A subfile in fresh blocks, one entry per 240 blocks with part numbers
    // 0, 1, ...; returns its blocks.
    std::vector<uint16_t> add(const std::string& name, const std::string& type, const Bytes& data);
    void addEmpty(size_t count = 1);
    // TRE, RGN and the optional LBL and NET as subfiles of their own, or one GMP.
    void addMap(const std::string& name, const MapContent& content, bool gmp = false);

    // The image bytes; at least 2048 and never shorter than the last block.
    Bytes image() const;
    // The image in a temporary file that is already unlinked, opened.
    std::unique_ptr<MapSet> open() const;

private:
    uint8_t e1, e2;
    uint16_t nextBlock;
    std::map<uint16_t, Bytes> blockData;
};

// Writes `bytes` to a fresh temporary file and opens it as a map set; the
// path is unlinked at once, the open stream keeps the data.
std::unique_ptr<MapSet> openBytes(const Bytes& bytes);

// Collects what is written to std::cerr while it lives.
class CaptureStderr {
public:
    CaptureStderr();
    ~CaptureStderr();
    CaptureStderr(const CaptureStderr&) = delete;
    CaptureStderr& operator=(const CaptureStderr&) = delete;
    std::string text() const { return out.str(); }

private:
    std::ostringstream out;
    std::streambuf* saved;
};

} // namespace imgtest
