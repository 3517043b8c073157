// The additions file injected into a staging database, then the merged OSM
// file, which must be well-formed whatever the file held.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.hpp"
#include "vector/curation/manual_pois.hpp"
#include "vector/merge/merge.hpp"
#include "vector/stage/store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzz::scratchPath("additions.csv");
    static const std::string stage = fuzz::scratchPath("additions.sqlite");
    static const std::string osm = fuzz::scratchPath("additions.osm");
    fuzz::writeScratch(path, data, size);
    fuzz::removeScratch(stage);
    fuzz::removeScratch(osm);
    bool converted = fuzz::completes([&] {
        {
            vector_export::Store store(stage);
            store.sql("COMMIT");
        }
        vector_export::injectManualPois(path, stage);
        vector_export::outputStages(osm, {stage});
    });
    if (!converted) return 0;
    fuzz::requireWellFormedXml(fuzz::readScratch(osm));
    return 0;
}
