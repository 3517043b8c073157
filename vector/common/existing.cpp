/*
 * Turns a path that is already taken into a failure with the caller's wording.
 */
#include "vector/common/existing.hpp"

#include <filesystem>
#include <system_error>

#include "vector/common/fail.hpp"

namespace vector_export {

bool exists(const std::string& path)
{
    // A lookup that errors counts as nothing there instead of throwing.
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

void refuseExisting(const std::string& path, const std::string& wording, Naming naming)
{
    if (!exists(path)) return;
    fail(naming == Naming::withPath ? wording + ": " + path : wording);
}

} // namespace vector_export
