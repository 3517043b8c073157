/*
 * Opens a path, or takes standard output, and wraps the descriptor in an osmium compressor that
 * writes to it.
 */
#include "vector/output/sink.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <exception>
#include <new>

#include "vector/common/fail.hpp"
#include "vector/common/output_format.hpp"

namespace vector_export {

std::unique_ptr<osmium::io::Compressor> openSink(const std::string& path, int flags,
                                                 osmium::io::file_compression compression)
{
    const bool toStandardOutput = isStandardOutput(path);
    // The flags act on a named file only: O_TRUNC or O_APPEND changes nothing on standard output.
    int fd = toStandardOutput ? STDOUT_FILENO : ::open(path.c_str(), flags, 0666);
    if (fd < 0) fail("Cannot open " + path);
    try {
        // The compressor owns the descriptor from here on; osmium's
        // compressors leave standard output open.
        return osmium::io::CompressionFactory::instance().create_compressor(compression, fd, osmium::io::fsync::no);
    } catch (const std::bad_alloc&) {
        if (!toStandardOutput) ::close(fd);
        // Being a std::exception too, std::bad_alloc would end as "Cannot open" if the handler
        // below came first.
        throw;
    } catch (const std::exception&) {
        if (!toStandardOutput) ::close(fd);
        fail("Cannot open " + path);
    }
}

} // namespace vector_export
