#include "vector/curation/text_fold.hpp"

#include <cstdint>

namespace vector_export {

namespace {

// U+00C0 to U+00FF, each its folded letter; '*' where the fold is longer
// than one letter or the character is no letter (× and ÷ stay).
constexpr std::string_view latin1 = "aaaaaa*ceeeeiiiidnooooo*ouuuuy**"
                                    "aaaaaa*ceeeeiiiidnooooo*ouuuuy*y";
// U+0100 to U+017F in the same way.
constexpr std::string_view latinA = "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii**jjkkk"
                                    "lllllllllln"
                                    "nnnnnnnnoooooo**rrrrrrsssssssstttttt"
                                    "uuuuuuuuuuuuwwyyyzzzzzzs";

void append(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xf0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3f));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
}

// The letters of Latin-1 and Latin Extended-A that fold to more than one.
std::string_view ligature(uint32_t c)
{
    switch (c) {
    case 0xc6: case 0xe6: return "ae";
    case 0xde: case 0xfe: return "th";
    case 0xdf: return "ss";
    case 0x132: case 0x133: return "ij";
    case 0x152: case 0x153: return "oe";
    default: return {};
    }
}

// Greek: the accented vowels to their plain lower-case letters.
uint32_t foldGreek(uint32_t c)
{
    switch (c) {
    case 0x386: case 0x3ac: return 0x3b1;  // α
    case 0x388: case 0x3ad: return 0x3b5;  // ε
    case 0x389: case 0x3ae: return 0x3b7;  // η
    case 0x38a: case 0x3af: case 0x390: case 0x3aa: case 0x3ca: return 0x3b9;  // ι
    case 0x38c: case 0x3cc: return 0x3bf;  // ο
    case 0x38e: case 0x3cd: case 0x3b0: case 0x3ab: case 0x3cb: return 0x3c5;  // υ
    case 0x38f: case 0x3ce: return 0x3c9;  // ω
    case 0x3c2: return 0x3c3;  // final sigma
    default: return c >= 0x391 && c <= 0x3a9 ? c + 0x20 : c;
    }
}

// Cyrillic: upper to lower case; ё and ѐ to е, ѝ to и (й, ї and the
// other letters of their own stay).
uint32_t foldCyrillic(uint32_t c)
{
    if (c >= 0x410 && c <= 0x42f) c += 0x20;
    else if (c >= 0x400 && c <= 0x40f) c += 0x50;
    switch (c) {
    case 0x450: case 0x451: return 0x435;
    case 0x45d: return 0x438;
    default: return c;
    }
}

void appendFolded(std::string& out, uint32_t c)
{
    if (c >= 0x300 && c <= 0x36f) return;  // combining marks
    if (c >= 'A' && c <= 'Z') {
        out += char(c - 'A' + 'a');
    } else if ((c >= 0xc0 && c <= 0xff) || (c >= 0x100 && c <= 0x17f)) {
        const char letter = c <= 0xff ? latin1[c - 0xc0] : latinA[c - 0x100];
        if (letter != '*') out += letter;
        else if (std::string_view more = ligature(c); !more.empty()) out += more;
        else append(out, c);
    } else if (c >= 0x218 && c <= 0x21b) {
        out += c < 0x21a ? 's' : 't';  // Romanian comma-below letters
    } else if (c >= 0x370 && c <= 0x3ff) {
        append(out, foldGreek(c));
    } else if (c >= 0x400 && c <= 0x4ff) {
        append(out, foldCyrillic(c));
    } else {
        append(out, c);
    }
}

// The code point at text[at], moving at past it; a byte that does not
// start a well-formed sequence comes back as itself with invalid set.
uint32_t next(std::string_view text, size_t& at, bool& invalid)
{
    const auto byte = [&](size_t i) { return uint8_t(text[i]); };
    const uint8_t first = byte(at);
    invalid = false;
    const size_t length = first < 0x80 ? 1 : (first >> 5) == 6 ? 2 : (first >> 4) == 14 ? 3 : (first >> 3) == 30 ? 4 : 0;
    if (length == 0 || at + length > text.size()) {
        invalid = first >= 0x80;
        ++at;
        return first;
    }
    uint32_t c = length == 1 ? first : first & (0x7f >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) >> 6) != 2) {
            invalid = true;
            ++at;
            return first;
        }
        c = (c << 6) | (byte(at + i) & 0x3f);
    }
    at += length;
    return c;
}

} // namespace

std::string foldText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool space = false;
    for (size_t at = 0; at < text.size();) {
        bool invalid = false;
        const uint32_t c = next(text, at, invalid);
        if (invalid) {
            out += char(c);
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xa0) {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        appendFolded(out, c);
    }
    return out;
}

} // namespace vector_export
