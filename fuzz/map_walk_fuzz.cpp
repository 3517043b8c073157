// Whole conversions: every map of the image walked into a staging database,
// with a manifest, then merged into an OSM file that an XML parser must take,
// and into a PBF file, which reads back all the stored text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "img/map.hpp"
#include "vector/map_walker.hpp"
#include "vector/osm_writer.hpp"
#include "vector/store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzz::scratchPath("walk.img");
    static const std::string stage = fuzz::scratchPath("walk.sqlite");
    static const std::string osm = fuzz::scratchPath("walk.osm");
    static const std::string pbf = fuzz::scratchPath("walk.osm.pbf");
    fuzz::writeScratch(path, data, size);
    fuzz::removeScratch(stage);
    fuzz::removeScratch(osm);
    fuzz::removeScratch(pbf);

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
            vector_export::Store store(stage);
            if (options.routing) store.addRelations();
            for (const Map& map : set.maps) vector_export::processMap(map, &store, stats, options, &manifest);
            store.sql("COMMIT");
        }
        vector_export::outputStages(osm, {stage});
    });
    if (!converted) return 0;
    // The manifest is CSV and carries map names as the directory has them;
    // only the OSM file has to be XML.
    fuzz::requireWellFormedXml(fuzz::readScratch(osm));
    // Whatever the escaper wrote reads back; only a tag longer than PBF
    // allows may stop the PBF.
    try {
        vector_export::outputStages(pbf, {stage}, vector_export::OutputFormat::pbf);
    } catch (const std::runtime_error& error) {
        if (std::string(error.what()).rfind("Tag too long for PBF", 0) != 0) std::abort();
    }
    return 0;
}
