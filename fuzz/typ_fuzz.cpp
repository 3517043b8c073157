// The TYP loader over a subfile of arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "fuzz/fuzz_support.hpp"
#include "img/file.hpp"
#include "img/styles.hpp"
#include "img/text.hpp"

namespace {

// A type's labels are text a curator reads: valid UTF-8 without a NUL. Its
// day colours are opaque, at most two; a point has none.
void checkTypes(const std::unordered_map<int, TypeDescription>& types, bool points)
{
    for (const auto& [code, description] : types) {
        for (const TypLabel& label : description.labels)
            if (label.text.find('\0') != std::string::npos || repairUtf8(label.text) != label.text)
                __builtin_trap();
        if (description.dayColours.size() > (points ? 0u : 2u)) __builtin_trap();
        for (uint32_t colour : description.dayColours)
            if ((colour & 0xFF) != 0xFF) __builtin_trap();
    }
}

bool sameLabels(const std::unordered_map<int, TypeDescription>& a, const std::unordered_map<int, TypeDescription>& b)
{
    if (a.size() != b.size()) return false;
    for (const auto& [code, description] : a) {
        auto other = b.find(code);
        if (other == b.end() || other->second.dayColours != description.dayColours ||
            other->second.labels.size() != description.labels.size())
            return false;
        for (size_t i = 0; i < description.labels.size(); ++i)
            if (other->second.labels[i].language != description.labels[i].language ||
                other->second.labels[i].text != description.labels[i].text)
                return false;
    }
    return true;
}

} // namespace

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
    // format holds (--all-icons). The types' labels and colours do not
    // depend on them.
    Styles first;
    for (IconKinds kinds : {IconKinds::plain, IconKinds::all}) {
        Styles styles;
        if (!fuzz::completes([&] { styles.load(part, kinds); })) return 0;
        for (const auto& [code, icon] : styles.icons)
            if (icon.width <= 0 || icon.height <= 0 ||
                icon.pixels.size() != size_t(icon.width) * size_t(icon.height))
                __builtin_trap();
        checkTypes(styles.pointTypes, true);
        checkTypes(styles.lineTypes, false);
        checkTypes(styles.polygonTypes, false);
        if (kinds == IconKinds::plain) {
            first = std::move(styles);
        } else if (!sameLabels(first.pointTypes, styles.pointTypes) ||
                   !sameLabels(first.lineTypes, styles.lineTypes) ||
                   !sameLabels(first.polygonTypes, styles.polygonTypes)) {
            __builtin_trap();
        }
    }
    return 0;
}
