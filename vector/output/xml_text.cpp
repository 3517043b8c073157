#include "vector/output/xml_text.hpp"

#include <charconv>
#include <cstring>

#include "vector/common/fail.hpp"

namespace vector_export {

namespace {

// Whether `text` continues at `pos` (at most its size) with `word`; if so,
// moves past it. Inlined, with the word's length known, the comparison is a
// load or two: PBF output makes this call twice for every way node
// reference, millions of times in a country.
inline bool skip(std::string_view text, size_t& pos, std::string_view word)
{
    if (text.size() - pos < word.size() || std::memcmp(text.data() + pos, word.data(), word.size()) != 0)
        return false;
    pos += word.size();
    return true;
}

// The bytes that end a run of bytes copied as they are, as a table: the
// test runs for every byte of every tag.
struct SpecialBytes {
    bool table[256] = {};
    constexpr SpecialBytes()
    {
        for (unsigned char byte : {'"', '&', '<', '\t', '\n', '\r'}) table[byte] = true;
    }
};
constexpr SpecialBytes specialBytes;

bool special(char byte) { return specialBytes.table[static_cast<unsigned char>(byte)]; }

// Reads an attribute value from `pos` up to its closing double quote, which
// `pos` is left on.
void readValue(std::string_view text, size_t& pos, std::string& out)
{
    static constexpr struct {
        std::string_view entity;
        char character;
    } entities[] = {{"&quot;", '"'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}};
    out.clear();
    for (;;) {
        size_t plain = pos;
        while (plain < text.size() && !special(text[plain])) ++plain;
        if (plain == text.size()) fail("Bad internal tags");
        out.append(text.substr(pos, plain - pos));
        pos = plain;
        switch (text[pos]) {
        case '"': return;
        case '&': {
            bool known = false;
            for (const auto& [entity, character] : entities) {
                if (skip(text, pos, entity)) {
                    out += character;
                    known = true;
                    break;
                }
            }
            if (!known) fail("Bad internal tags");
            break;
        }
        case '<': fail("Bad internal tags");
        case '\r':
            out += ' ';
            ++pos;
            skip(text, pos, "\n");
            break;
        default:  // tab, line feed
            out += ' ';
            ++pos;
            break;
        }
    }
}

} // namespace

void readTags(std::string_view text, Tags& tags)
{
    size_t count = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        if (!skip(text, pos, "<tag k=\"")) fail("Bad internal tags");
        // The pairs of the previous call are reused, sparing their strings'
        // allocations.
        if (count == tags.size()) tags.emplace_back();
        auto& [key, value] = tags[count++];
        readValue(text, pos, key);
        if (!skip(text, pos, "\" v=\"")) fail("Bad internal tags");
        readValue(text, pos, value);
        if (!skip(text, pos, "\"/>")) fail("Bad internal tags");
    }
    tags.resize(count);
}

void readRefs(std::string_view text, std::vector<int64_t>& ids)
{
    ids.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        if (!skip(text, pos, "<nd ref=\"")) fail("Bad internal way reference");
        int64_t id = 0;
        const char* first = text.data() + pos;
        auto [end, error] = std::from_chars(first, text.data() + text.size(), id);
        if (error != std::errc() || end == first) fail("Bad internal way reference");
        pos += size_t(end - first);
        if (!skip(text, pos, "\"/>")) fail("Bad internal way reference");
        ids.push_back(id);
    }
}

} // namespace vector_export
