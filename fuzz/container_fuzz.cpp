// The container header, the directory and every map's section headers; and
// that the reader reports what it cannot read: every subfile the directory
// names is usable or reported lost, never both, and every map that has its
// TRE and RGN decodes or is reported skipped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "img/map.hpp"

namespace {

bool usable(const MapSet& set, const MapSet::Key& key)
{
    auto name = set.parts.find(key.first);
    return name != set.parts.end() && name->second.count(key.second) != 0;
}

bool lost(const MapSet& set, const MapSet::Key& key)
{
    return std::any_of(set.losses.begin(), set.losses.end(),
                       [&](const Loss& loss) { return loss.name == key.first && loss.type == key.second; });
}

bool decoded(const MapSet& set, const std::string& name)
{
    return std::any_of(set.maps.begin(), set.maps.end(), [&](const Map& map) { return map.name == name; }) ||
           std::find(set.skipped.begin(), set.skipped.end(), name) != set.skipped.end();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzz::scratchPath("container.img");
    fuzz::writeScratch(path, data, size);
    fuzz::silenceStderr();
    MapSet set;
    set.open(path);
    // Whether the parse looked at every map: it completed, or found no map
    // once it had.
    bool everyMap = true;
    try {
        set.parse();
    } catch (const std::runtime_error& error) {
        everyMap = std::string(error.what()).rfind("No readable", 0) == 0;
    }
    for (const MapSet::Key& key : set.listed)
        if (usable(set, key) == lost(set, key)) std::abort();
    for (const Loss& loss : set.losses)
        if (set.listed.count({loss.name, loss.type}) == 0) std::abort();
    if (everyMap)
        for (const auto& [name, types] : set.parts)
            if (types.count("TRE") != 0 && types.count("RGN") != 0 && !decoded(set, name)) std::abort();
    return 0;
}
