#pragma once

#include <string>

namespace vector_export {

// Anything at the path counts, a directory too; a broken symbolic link does not.
bool exists(const std::string& path);

// How a refusal names the file it will not overwrite.
enum class Naming { withPath, withoutPath };

// Fails with `wording`, followed by ": PATH" unless `naming` leaves the path
// out, when something is at `path`: a run never overwrites a file of the
// user's or a temporary file another run may still own.
void refuseExisting(const std::string& path, const std::string& wording, Naming naming = Naming::withPath);

} // namespace vector_export
