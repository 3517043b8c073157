/*
 * Puts a buffer in front of standard error that forwards what it receives and collects finished
 * warning lines under a lock, until the destructor restores the former buffer.
 */
#include "vector/warning_log.hpp"

namespace vector_export {

// The tee must take the current buffer before std::cerr is switched to it, or it would forward to
// itself.
WarningLog::WarningLog() : tee(std::cerr.rdbuf()), previous(std::cerr.rdbuf(&tee)) {}

WarningLog::~WarningLog() { std::cerr.rdbuf(previous); }

std::vector<std::string> WarningLog::warnings() const { return tee.kept(); }

std::vector<std::string> WarningLog::Tee::kept() const
{
    std::lock_guard<std::mutex> hold(lock);
    return lines;
}

int WarningLog::Tee::overflow(int c)
{
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    const char byte = char(c);
    std::lock_guard<std::mutex> hold(lock);
    take(&byte, 1);
    return target->sputc(byte);
}

std::streamsize WarningLog::Tee::xsputn(const char* text, std::streamsize count)
{
    std::lock_guard<std::mutex> hold(lock);
    take(text, size_t(count));
    return target->sputn(text, count);
}

int WarningLog::Tee::sync() { return target->pubsync(); }

void WarningLog::Tee::take(const char* text, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (text[i] != '\n') {
            // An unfinished line waits here for later writes.
            line += text[i];
            continue;
        }
        // A line drawn over the progress line starts by clearing it.
        size_t start = line.rfind("\r\x1b[K");
        // The clearing sequence is four characters long.
        start = start == std::string::npos ? 0 : start + 4;
        if (line.compare(start, 9, "Warning: ") == 0) lines.push_back(line.substr(start));
        line.clear();
    }
}

} // namespace vector_export
