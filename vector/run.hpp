#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vector_export {

// A failure that main reports with more lines after its "ERROR: " line:
// what may help, which staging databases the run kept.
struct Failure : std::runtime_error {
    Failure(const std::string& message, std::vector<std::string> lines)
        : std::runtime_error(message), notes(std::move(lines))
    {
    }
    std::vector<std::string> notes;
};

// The whole program from the command line to the last output file. Returns
// only after a complete run; every failure leaves as an exception, once the
// files the run created are removed (but the staging databases with
// --keep-temp, unless a signal stopped it). Running out of memory leaves as
// a Failure "out of memory" with a hint, any other failure that kept
// staging databases as a Failure naming them.
void run(int argc, char** argv);

} // namespace vector_export
