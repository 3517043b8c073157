#pragma once

#include <string>
#include <utility>

namespace vector_export {

// An open file that is closed when it goes.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : handle(fd) {}
    FileHandle(FileHandle&& other) noexcept : handle(std::exchange(other.handle, -1)) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    int fd() const { return handle; }
    bool open() const { return handle >= 0; }

private:
    int handle = -1;
};

// A new temporary file named `prefix` and a unique end, removed from its
// folder as soon as it is open, so that nothing is left behind whatever ends
// the run. Fails with "Unable to create temporary file: PATTERN".
FileHandle temporaryFile(const std::string& prefix);

} // namespace vector_export
