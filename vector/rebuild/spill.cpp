/*
 * Counts the bytes that arrays may still hold in memory and makes the mappings they live in,
 * anonymous or backed by a temporary file. An array asks take() first; when refused, it gets a
 * file from spillFile(), maps it with mapArray(), copies its values and hands back its old bytes
 * with give(). One mutex guards the byte and file counts.
 */
#include "vector/rebuild/spill.hpp"

#include <new>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vector/common/fail.hpp"

namespace vector_export {

MemoryBudget::MemoryBudget(uint64_t bytes, std::string spillPrefix) : left(bytes), prefix(std::move(spillPrefix)) {}

bool MemoryBudget::take(size_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Compared before subtracting, so `left` cannot wrap: with 100 left, 101 is refused.
    if (bytes > left) return false;
    left -= bytes;
    return true;
}

void MemoryBudget::give(size_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Stops at UINT64_MAX, the no-limit value, instead of wrapping to a small one.
    left = left > UINT64_MAX - bytes ? UINT64_MAX : left + bytes;
}

FileHandle MemoryBudget::spillFile()
{
    FileHandle file = temporaryFile(prefix + ".spill");
    std::lock_guard<std::mutex> lock(mutex);
    ++files;
    return file;
}

unsigned MemoryBudget::spilled() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return files;
}

uint64_t defaultRebuildMemory(uint64_t physicalBytes) { return physicalBytes / 4; }

uint64_t physicalMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return UINT64_MAX;
    return uint64_t(pages) * uint64_t(pageSize);
}

namespace detail {

namespace {

void allocateFile(const FileHandle& file, size_t bytes)
{
    if (!file.open()) return;
    // Returns the error number rather than setting errno.
    const int error = ::posix_fallocate(file.fd(), 0, off_t(bytes));
    if (error != 0)
        fail("Unable to extend temporary file of the rebuild: " + std::system_category().message(error));
}

} // namespace

osmium::util::MemoryMapping mapArray(const FileHandle& file, size_t bytes)
{
    allocateFile(file, bytes);
    try {
        if (!file.open()) return osmium::util::MemoryMapping(bytes, osmium::util::MemoryMapping::mapping_mode::write_private);
        // Shared, so changes reach the file and the kernel can write pages out there.
        return osmium::util::MemoryMapping(bytes, osmium::util::MemoryMapping::mapping_mode::write_shared, file.fd());
    } catch (const std::system_error& error) {
        if (!file.open()) throw std::bad_alloc();
        fail(std::string("Unable to map temporary file of the rebuild: ") + error.what());
    }
}

void resizeArray(osmium::util::MemoryMapping& mapping, const FileHandle& file, size_t bytes)
{
    // The file grows before the mapping, since touching a mapped page past the file's end raises
    // SIGBUS.
    allocateFile(file, bytes);
    try {
        mapping.resize(bytes);
    } catch (const std::system_error& error) {
        if (!file.open()) throw std::bad_alloc();
        fail(std::string("Unable to map temporary file of the rebuild: ") + error.what());
    }
}

} // namespace detail

} // namespace vector_export
