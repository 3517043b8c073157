#include "img/file.hpp"

#include <algorithm>

#include "img/fail.hpp"

namespace {

// Seek and read under the caller's hold of the file lock.
void readLocked(File& file, uint64_t offset, char* dest, uint64_t length)
{
    if (file.size < offset || file.size - offset < length) fail("IMG truncated: out-of-range read");
    file.stream.clear();
    file.stream.seekg(static_cast<std::streamoff>(offset));
    file.stream.read(dest, static_cast<std::streamsize>(length));
    if (file.stream.fail() || file.stream.bad()) {
        file.stream.clear();
        fail("IMG read failed");
    }
}

} // namespace

void File::open(const std::string& path)
{
    stream.open(path, std::ios::binary);
    if (!stream.is_open()) fail("Cannot open " + path);
    stream.seekg(0, std::ios::end);
    std::streamoff end = stream.tellg();
    size = end > 0 ? uint64_t(end) : 0;
}

void File::read(uint64_t offset, void* dest, uint64_t length)
{
    std::lock_guard<std::mutex> hold(lock);
    readLocked(*this, offset, static_cast<char*>(dest), length);
}

std::vector<uint8_t> Part::get(uint64_t offset, uint64_t length) const
{
    if (length == 0) {
        if (offset <= size && blockSize != 0) return {};
        fail("Invalid Garmin section read");
    }
    if (offset > size || size - offset < length || blockSize == 0) fail("Invalid Garmin section read");
    std::vector<uint8_t> buffer(length);
    uint64_t pos = offset;
    uint64_t done = 0;
    while (done < length) {
        uint64_t index = pos / blockSize;
        uint64_t within = pos % blockSize;
        if (index >= blocks.size()) fail("FAT block chain shorter than section");
        uint64_t fileOffset = uint64_t(blocks[index]) * blockSize + within;
        uint64_t chunk = std::min(length - done, blockSize - within);
        {
            std::lock_guard<std::mutex> hold(file->lock);
            readLocked(*file, fileOffset, reinterpret_cast<char*>(buffer.data() + done), chunk);
        }
        pos += chunk;
        done += chunk;
    }
    return buffer;
}

std::vector<uint8_t> View::get(uint64_t offset, uint64_t length) const
{
    if (!part) fail("Missing section");
    return part->get(base + offset, length);
}
