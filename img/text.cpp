#include "img/text.hpp"

#include <vector>

namespace {

// iconv's name of a map code page; empty when the text is taken as it is.
std::string charsetOf(int codepage)
{
    if (codepage <= 0 || codepage == 65001) return {};
    return codePageCharset(codepage);
}

} // namespace

std::string codePageCharset(int codepage)
{
    if (codepage >= 1250 && codepage <= 1258) return "WINDOWS-" + std::to_string(codepage);
    return "CP" + std::to_string(codepage);
}

Utf8Converter::Utf8Converter(const std::string& charset) : handle(iconv_open("UTF-8", charset.c_str())) {}

Utf8Converter::~Utf8Converter()
{
    if (valid()) iconv_close(handle);
}

bool Utf8Converter::valid() const { return handle != reinterpret_cast<iconv_t>(-1); }

bool Utf8Converter::convert(const char* bytes, size_t length, std::string& out)
{
    if (!valid()) return false;
    std::string input(bytes, length);
    // Four bytes of UTF-8 for each byte in: more than any code page needs.
    std::string output(4 * length + 8, '\0');
    char* in = input.data();
    size_t inLeft = input.size();
    char* at = output.data();
    size_t outLeft = output.size();
    // Back to the initial state, whatever the text before left.
    iconv(handle, nullptr, nullptr, nullptr, nullptr);
    if (iconv(handle, &in, &inLeft, &at, &outLeft) == size_t(-1)) return false;
    // Converters that compose characters (code pages 1255 and 1258) hold
    // the last one back until they are told the input has ended.
    if (iconv(handle, nullptr, nullptr, &at, &outLeft) == size_t(-1)) return false;
    output.resize(output.size() - outLeft);
    out = std::move(output);
    return true;
}

int utf8Sequence(const unsigned char* p, size_t left)
{
    unsigned char lead = p[0];
    if (lead < 0x80) return 1;
    int need;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) need = 1;
    else if (lead == 0xE0) need = 2, low = 0xA0;
    else if (lead >= 0xE1 && lead <= 0xEC) need = 2;
    else if (lead == 0xED) need = 2, high = 0x9F;
    else if (lead >= 0xEE && lead <= 0xEF) need = 2;
    else if (lead == 0xF0) need = 3, low = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3) need = 3;
    else if (lead == 0xF4) need = 3, high = 0x8F;
    else return -1;
    int taken = 1;
    for (int i = 0; i < need; ++i) {
        if (size_t(taken) >= left || p[taken] < low || p[taken] > high) return -taken;
        ++taken;
        low = 0x80, high = 0xBF;
    }
    return taken;
}

std::string repairUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0;
    while (i < text.size()) {
        int length = utf8Sequence(bytes + i, text.size() - i);
        if (length > 0) {
            out.append(text, i, size_t(length));
            i += size_t(length);
        } else {
            out += "\xEF\xBF\xBD";
            i += size_t(-length);
        }
    }
    return out;
}

std::string labelToUtf8(const std::string& text, int codepage)
{
    std::string result = text;
    std::string charset = charsetOf(codepage);
    if (!text.empty() && !charset.empty()) {
        Utf8Converter converter(charset);
        std::string converted;
        if (converter.convert(text.data(), text.size(), converted)) result = converted;
    }
    return repairUtf8(result);
}
