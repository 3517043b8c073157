#include "vector/rebuild/twins.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "vector/common/interrupt.hpp"
#include "vector/rebuild/duplicates.hpp"

namespace vector_export {

namespace {

using Tag = std::pair<std::string_view, std::string_view>;

// The tags of a tags text ("<tag k=\"K\" v=\"V\"/>" one after the other,
// the values escaped, so without a quote), sorted.
std::vector<Tag> parseTags(std::string_view text)
{
    std::vector<Tag> tags;
    constexpr std::string_view keyStart = "k=\"", valueStart = "\" v=\"";
    for (size_t at = text.find(keyStart); at != std::string_view::npos; at = text.find(keyStart, at)) {
        const size_t key = at + keyStart.size();
        const size_t keyEnd = text.find(valueStart, key);
        if (keyEnd == std::string_view::npos) break;
        const size_t value = keyEnd + valueStart.size();
        const size_t valueEnd = text.find('"', value);
        if (valueEnd == std::string_view::npos) break;
        tags.emplace_back(text.substr(key, keyEnd - key), text.substr(value, valueEnd - value));
        at = valueEnd;
    }
    std::sort(tags.begin(), tags.end());
    return tags;
}

// The parsed tags of the groups asked for, each parsed once.
class GroupTags {
public:
    explicit GroupTags(const RebuildInput& in) : input(in) {}

    const std::vector<Tag>& of(uint32_t group)
    {
        auto found = parsed.find(group);
        if (found == parsed.end()) found = parsed.emplace(group, parseTags(input.groups[group].tags())).first;
        return found->second;
    }

private:
    const RebuildInput& input;
    std::unordered_map<uint32_t, std::vector<Tag>> parsed;
};

// True when the pieces are one feature that `b` tags at least as fully: of
// the same kind, level and shape, every tag of `a` among those of `b`.
bool isTwinOf(const RebuildInput& input, GroupTags& tags, uint32_t a, uint32_t b)
{
    const uint32_t ga = input.pieces[a].group, gb = input.pieces[b].group;
    if (ga == gb || input.groups[ga].bits != input.groups[gb].bits) return false;
    const std::vector<Tag>& ta = tags.of(ga);
    const std::vector<Tag>& tb = tags.of(gb);
    if (ta.size() > tb.size() || !std::includes(tb.begin(), tb.end(), ta.begin(), ta.end())) return false;
    bool reversed = false;
    return sameShape(input, a, b, reversed);
}

// The twins among pieces of one shape hash, given in piece order: each
// piece that another tags as fully or more, the one of the most tags
// among those (the earliest of them) written in its place. With as many
// tags each, only the later of two is a twin.
void twinsAmong(const RebuildInput& input, GroupTags& tags, const std::vector<uint32_t>& pieces,
                std::vector<TwinPiece>& out)
{
    for (size_t i = 0; i < pieces.size(); ++i) {
        const uint32_t piece = pieces[i];
        const size_t own = tags.of(input.pieces[piece].group).size();
        std::optional<uint32_t> fuller;
        size_t most = 0;
        for (size_t j = 0; j < pieces.size(); ++j) {
            const uint32_t other = pieces[j];
            if (j == i || !isTwinOf(input, tags, piece, other)) continue;
            const size_t count = tags.of(input.pieces[other].group).size();
            if (count == own && j > i) continue;
            if (!fuller || count > most) {
                fuller = other;
                most = count;
            }
        }
        if (fuller) out.push_back(TwinPiece{piece, *fuller});
    }
}

} // namespace

std::vector<TwinPiece> findTwins(const RebuildInput& input, const std::vector<uint32_t>& leftOut)
{
    struct Hashed {
        uint64_t hash;
        uint32_t piece;
    };
    std::vector<Hashed> hashed;
    hashed.reserve(input.pieces.size() - leftOut.size());
    for (uint32_t i = 0; i < input.pieces.size(); ++i) {
        checkInterrupt();
        if (std::binary_search(leftOut.begin(), leftOut.end(), i)) continue;
        const Piece& piece = input.pieces[i];
        const WayGroup& group = input.groups[piece.group];
        const uint64_t kind = uint64_t(group.area) << 63 | uint32_t(group.bits);
        hashed.push_back(Hashed{shapeHash(input, i) ^ kind, i});
    }
    std::sort(hashed.begin(), hashed.end(),
              [](const Hashed& a, const Hashed& b) { return std::tie(a.hash, a.piece) < std::tie(b.hash, b.piece); });

    std::vector<TwinPiece> out;
    GroupTags tags(input);
    std::vector<uint32_t> alike;
    for (size_t i = 0; i < hashed.size();) {
        size_t end = i + 1;
        while (end < hashed.size() && hashed[end].hash == hashed[i].hash) ++end;
        if (end - i > 1) {
            alike.clear();
            for (size_t k = i; k < end; ++k) alike.push_back(hashed[k].piece);
            twinsAmong(input, tags, alike, out);
        }
        i = end;
    }
    std::sort(out.begin(), out.end(), [](const TwinPiece& a, const TwinPiece& b) { return a.piece < b.piece; });
    return out;
}

} // namespace vector_export
