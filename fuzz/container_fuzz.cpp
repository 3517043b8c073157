// The container header, the directory and every map's section headers.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.hpp"
#include "img/map.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzz::scratchPath("container.img");
    fuzz::writeScratch(path, data, size);
    MapSet set;
    set.open(path);
    fuzz::completes([&] { set.parse(); });
    return 0;
}
