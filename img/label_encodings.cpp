#include "img/label_encodings.hpp"

#include "img/text.hpp"

namespace {

// Longer names are cut: a label holds at most this many bytes plus one.
constexpr size_t maxLabelText = 100;

// The characters of the 6-bit symbol set, by code; 0 where a code has none.
constexpr char symbolOf(unsigned code)
{
    constexpr const char* first = "@!\"#$%&'()*+,-./";  // 0x00 to 0x0F
    constexpr const char* colon = ":;<=>?";             // 0x1A to 0x1F
    constexpr const char* bracket = "[\\]^_";           // 0x2B to 0x2F
    if (code <= 0x0F) return first[code];
    if (code >= 0x1A && code <= 0x1F) return colon[code - 0x1A];
    if (code >= 0x2B && code <= 0x2F) return bracket[code - 0x2B];
    return 0;
}

// The text form of road shield `number` (1 to 6), as map compilers read it
// in the names they are given.
std::string shieldText(unsigned number) { return "~[0x0" + std::to_string(number) + "]"; }

constexpr uint8_t lastShield8Bit = 0x06;
constexpr unsigned firstShield6Bit = 0x2A;

} // namespace

LabelDecoder labelDecoder(int32_t encoding, bool allEncodings)
{
    if (encoding == labelEncoding8Bit) return decode8BitLabel;
    if (!allEncodings) return nullptr;
    if (encoding == labelEncodingMultiByte) return decode8BitLabel;
    if (encoding == labelEncoding6Bit) return decode6BitLabel;
    return nullptr;
}

std::string decode8BitLabel(const uint8_t* bytes, size_t length, int codepage, bool shields)
{
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        uint8_t byte = bytes[i];
        if (byte == 0 || text.size() > maxLabelText) break;
        if (byte >= 0x1B && byte <= 0x1F) {
            if (!text.empty()) text += ' ';
        } else if (byte >= 0x20) {
            text += char(byte);
        } else if (shields && byte <= lastShield8Bit && text.empty()) {
            text += shieldText(byte);
        }
    }
    return labelToUtf8(text, codepage);
}

std::string decode6BitLabel(const uint8_t* bytes, size_t length, int /*codepage*/, bool shields)
{
    enum class Shift { none, symbol, lower } shift = Shift::none;
    std::string text;
    const size_t codes = length * 8 / 6;
    for (size_t i = 0; i < codes && text.size() <= maxLabelText; ++i) {
        // Code i starts at bit 6i; it lies within two adjacent bytes.
        const size_t bit = i * 6;
        const unsigned pair = unsigned(bytes[bit / 8]) << 8 | (bit / 8 + 1 < length ? bytes[bit / 8 + 1] : 0);
        const unsigned code = (pair >> (10 - bit % 8)) & 0x3F;

        if (shift == Shift::symbol) {
            shift = Shift::none;
            if (char symbol = symbolOf(code)) text += symbol;
            continue;
        }
        if (shift == Shift::lower) {
            shift = Shift::none;
            if (code >= 0x01 && code <= 0x1A) {
                text += char('a' + code - 1);
                continue;
            }
            // Anything else reads as if the shift had not come.
        }
        if (code == 0x00) text += ' ';
        else if (code <= 0x1A) text += char('A' + code - 1);
        else if (code == 0x1B) shift = Shift::lower;
        else if (code == 0x1C) shift = Shift::symbol;
        else if (code <= 0x1F) {
            if (!text.empty()) text += ' ';
        } else if (code <= 0x29) text += char('0' + code - 0x20);
        else if (code <= 0x2F) {
            if (shields && text.empty()) text += shieldText(code - firstShield6Bit + 1);
        }
        else break;                       // 0x30 to 0x3F end the label
    }
    return text;
}
