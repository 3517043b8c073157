#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The image file, read by every worker thread at once. Reads are positional
// (pread), so they share no file position and need no lock: workers never
// wait for each other's reads.
class File {
public:
    uint64_t size = 0;

    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens the image for reading and takes its size.
    void open(const std::string& path);
    // Copies `length` bytes from absolute position `offset` into `dest`.
    void read(uint64_t offset, void* dest, uint64_t length) const;

private:
    int descriptor = -1;
};

// One subfile: a list of container blocks that need not lie together.
class Part {
public:
    File* file = nullptr;
    uint64_t size = 0;
    uint64_t blockSize = 0;
    std::vector<uint32_t> blocks;

    // Exactly `length` bytes from subfile position `offset`, read fresh.
    std::vector<uint8_t> get(uint64_t offset, uint64_t length) const;
};

// One section (TRE, RGN, LBL, NET) of a map inside a subfile of its own or a
// combined GMP subfile. Data offsets of the section count from `base`.
class View {
public:
    const Part* part = nullptr;
    uint64_t header = 0;
    uint64_t base = 0;

    std::vector<uint8_t> get(uint64_t offset, uint64_t length) const;
};
