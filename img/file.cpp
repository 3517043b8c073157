/*
 * Turns section offsets into file reads: View adds its base, Part maps the position through its
 * block list, and File copies the bytes. Part and File each check the range and report through
 * fail, so a returned buffer is completely filled.
 */
#include "img/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "img/fail.hpp"

File::~File()
{
    if (descriptor >= 0) close(descriptor);
}

void File::open(const std::string& path)
{
    if (descriptor >= 0) close(descriptor);
    // Zeroed first, so that after a failed open or for a non-regular file every non-empty read is
    // out of range.
    size = 0;
    descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) fail("Cannot open " + path);
    struct stat status;
    // A directory opens but cannot be read; it reads as an empty image.
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) size = uint64_t(status.st_size);
}

void File::read(uint64_t offset, void* dest, uint64_t length) const
{
    // Subtracting only after the first test avoids the wrap that offset + length could have.
    if (size < offset || size - offset < length) fail("IMG truncated: out-of-range read");
    auto* out = static_cast<char*>(dest);
    while (length > 0) {
        ssize_t got = pread(descriptor, out, size_t(length), off_t(offset));
        if (got < 0 && errno == EINTR) continue;
        // A file that shrank since it was opened ends a read early.
        if (got <= 0) fail("IMG read failed");
        out += got;
        offset += uint64_t(got);
        length -= uint64_t(got);
    }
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
        // With 512-byte blocks, 100 bytes from position 500 take 12 from the first block, then 88
        // from the start of the second.
        uint64_t chunk = std::min(length - done, blockSize - within);
        file->read(fileOffset, buffer.data() + done, chunk);
        pos += chunk;
        done += chunk;
    }
    return buffer;
}

std::vector<uint8_t> View::get(uint64_t offset, uint64_t length) const
{
    if (!part) fail("Missing section");
    // Only the subfile's size bounds this read; keeping within the section is up to the caller.
    return part->get(base + offset, length);
}
