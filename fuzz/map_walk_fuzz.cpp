// Whole conversions: every map of the image walked into a staging database,
// with a manifest, then merged into an OSM file that an XML parser must take,
// into a PBF file, which reads back all the stored text, and rebuilt (one
// node per position, lines joined) into another XML file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "img/map.hpp"
#include "vector/merge/merge.hpp"
#include "vector/rebuild/writer.hpp"
#include "vector/stage/store.hpp"
#include "vector/walk/map_walker.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzz::scratchPath("walk.img");
    static const std::string stage = fuzz::scratchPath("walk.sqlite");
    static const std::string osm = fuzz::scratchPath("walk.osm");
    static const std::string pbf = fuzz::scratchPath("walk.osm.pbf");
    static const std::string rebuilt = fuzz::scratchPath("rebuilt.osm");
    fuzz::writeScratch(path, data, size);
    fuzz::removeScratch(stage);
    fuzz::removeScratch(osm);
    fuzz::removeScratch(pbf);
    fuzz::removeScratch(rebuilt);

    MapSet set;
    set.open(path);
    // Every label decoder: 8-bit labels read the same with the flag as
    // without it, so this loses nothing.
    set.allEncodings = true;
    if (!fuzz::completes([&] { set.parse(); })) return 0;
    vector_export::Options options;
    options.allLevels = options.contours = true;
    // The length of the input picks the optional paths, so that both sides
    // of each get fuzzed; make_seeds writes every map seed at four lengths
    // in a row.
    options.details = size & 1;
    options.routing = size & 2;
    vector_export::Stats stats;
    std::ostringstream manifest;
    bool converted = fuzz::completes([&] {
        {
            // The stage keeps where its rows come from, for the rebuild; the
            // plain merge reads past that.
            vector_export::Store store(stage, true);
            if (options.routing) store.addRelations();
            const vector_export::Curation curation;
            for (size_t i = 0; i < set.maps.size(); ++i) {
                store.origin.map = uint32_t(i);
                vector_export::processMap(set.maps[i], &store, stats, options, curation, &manifest);
            }
            store.finish(true);
        }
        vector_export::outputStages(osm, {stage});
    });
    if (!converted) return 0;
    // The manifest is CSV and carries map names as the directory has them;
    // only the OSM files have to be XML. The rebuild reads what the walk
    // stored, so it must not fail.
    fuzz::requireWellFormedXml(fuzz::readScratch(osm));
    vector_export::rebuildStages(rebuilt, {stage}, {}, vector_export::OutputFormat::xml, 1);
    fuzz::requireWellFormedXml(fuzz::readScratch(rebuilt));
    // Whatever the escaper wrote reads back; only a tag longer than PBF
    // allows may stop the PBF.
    try {
        vector_export::outputStages(pbf, {stage}, vector_export::OutputFormat::pbf);
    } catch (const std::runtime_error& error) {
        if (std::string(error.what()).rfind("Tag too long for PBF", 0) != 0) std::abort();
    }
    return 0;
}
