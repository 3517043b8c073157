// The POI override rules file, then the rules applied.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.hpp"
#include "vector/curation/poi_overrides.hpp"
#include "vector/tags/tags.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzz::scratchPath("rules.csv");
    fuzz::writeScratch(path, data, size);
    vector_export::overrides.clear();
    if (!fuzz::completes([&] { vector_export::loadOverrides(path); })) return 0;
    for (const auto& [code, rules] : vector_export::overrides)
        for (const auto& rule : rules)
            if (auto tags = vector_export::configuredPoi(vector_export::Curation{}, code, rule.nameContains))
                // The tags are the body of an element in the OSM file.
                fuzz::requireWellFormedXml("<node>" + vector_export::makeTags(*tags) + "</node>");
    return 0;
}
