/*
 * Owns file descriptors, closing each one once, and makes temporary files that live only as long
 * as their descriptor.
 */
#include "vector/common/temp_file.hpp"

#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "vector/common/fail.hpp"

namespace vector_export {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    if (this != &other) {
        if (handle >= 0) ::close(handle);
        handle = std::exchange(other.handle, -1);
    }
    return *this;
}

FileHandle::~FileHandle()
{
    if (handle >= 0) ::close(handle);
}

FileHandle temporaryFile(const std::string& prefix)
{
    std::string name = prefix + "-XXXXXX";
    // mkstemp writes the unique ending over the X's in place, so it gets a writable copy; name
    // keeps the pattern for the message.
    std::vector<char> path(name.begin(), name.end());
    path.push_back('\0');
    FileHandle file(::mkstemp(path.data()));
    if (!file.open()) fail("Unable to create temporary file: " + name);
    ::unlink(path.data());
    return file;
}

} // namespace vector_export
