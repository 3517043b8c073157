// The TYP loader over a subfile of arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.hpp"
#include "img/file.hpp"
#include "img/styles.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzz::scratchPath("styles.typ");
    fuzz::writeScratch(path, data, size);
    File file;
    file.open(path);
    // The bytes as one subfile in consecutive 512-byte blocks.
    Part part;
    part.file = &file;
    part.size = size;
    part.blockSize = 512;
    for (uint32_t block = 0; uint64_t(block) * 512 < size; ++block) part.blocks.push_back(block);
    // Both kinds of point bitmaps: the plain ones and every kind the
    // format holds (--all-icons).
    for (IconKinds kinds : {IconKinds::plain, IconKinds::all}) {
        Styles styles;
        if (!fuzz::completes([&] { styles.load(part, kinds); })) return 0;
        for (const auto& [code, icon] : styles.icons)
            if (icon.width <= 0 || icon.height <= 0 ||
                icon.pixels.size() != size_t(icon.width) * size_t(icon.height))
                __builtin_trap();
    }
    return 0;
}
