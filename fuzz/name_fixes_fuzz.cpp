// The name corrections file, then every correction looked up.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.hpp"
#include "vector/curation/name_fixes.hpp"

// Loads the input as a corrections file, then traps unless each loaded key resolves to its own
// replacement. Keys hold coordinates in units of 1e-7 degree, so the lookup has to bring the
// divided values back to the same key.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzz::scratchPath("fixes.csv");
    fuzz::writeScratch(path, data, size);
    // The table is global and outlives a run; entries of an earlier input must not be checked
    // here.
    vector_export::nameFixes.clear();
    if (!fuzz::completes([&] { vector_export::loadNameFixes(path); })) return 0;
    for (const auto& [key, replacement] : vector_export::nameFixes) {
        const auto& [mapset, code, lat, lon, name] = key;
        std::string found = vector_export::resolveNameFix(mapset, code, lat / 1e7, lon / 1e7, name);
        if (found != replacement) __builtin_trap();
    }
    return 0;
}
