#pragma once

#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <vector>

namespace vector_export {

// While it lives, whatever goes to standard error still goes there, and the
// lines that begin with "Warning: " are also kept, for the report of the
// run. Whoever prints a warning (the container reader, a worker, the
// rebuild) prints it as before. Lines may come from several threads.
class WarningLog {
public:
    WarningLog();
    ~WarningLog();
    WarningLog(const WarningLog&) = delete;
    WarningLog& operator=(const WarningLog&) = delete;

    // The warnings so far, each without its line feed, in the order printed.
    std::vector<std::string> warnings() const;

private:
    class Tee : public std::streambuf {
    public:
        explicit Tee(std::streambuf* target) : target(target) {}
        std::vector<std::string> kept() const;

    protected:
        int overflow(int c) override;
        std::streamsize xsputn(const char* text, std::streamsize count) override;
        int sync() override;

    private:
        void take(const char* text, size_t count);

        std::streambuf* target;
        mutable std::mutex lock;
        std::string line;
        std::vector<std::string> lines;
    };

    Tee tee;
    std::streambuf* previous;
};

} // namespace vector_export
