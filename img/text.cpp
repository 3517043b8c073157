#include "img/text.hpp"

#include <iconv.h>

#include <vector>

namespace {

// One iconv conversion descriptor, closed when the owner ends.
class Converter {
public:
    explicit Converter(const std::string& from) : handle(iconv_open("UTF-8", from.c_str())) {}
    ~Converter()
    {
        if (valid()) iconv_close(handle);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return handle != reinterpret_cast<iconv_t>(-1); }

    // The converted text, or false when any byte did not convert.
    bool convert(const std::string& text, std::string& out)
    {
        std::vector<char> input(text.begin(), text.end());
        std::vector<char> output(4 * text.size() + 8);
        char* in = input.data();
        size_t inLeft = input.size();
        char* at = output.data();
        size_t outLeft = output.size();
        if (iconv(handle, &in, &inLeft, &at, &outLeft) == size_t(-1)) return false;
        // Converters that compose characters (code pages 1255 and 1258) hold
        // the last one back until they are told the input has ended.
        if (iconv(handle, nullptr, nullptr, &at, &outLeft) == size_t(-1)) return false;
        out.assign(output.data(), at);
        return true;
    }

private:
    iconv_t handle;
};

// iconv's name of a map code page; empty when the text is taken as it is.
std::string charsetOf(int codepage)
{
    if (codepage <= 0 || codepage == 65001) return {};
    if (codepage >= 1250 && codepage <= 1258) return "WINDOWS-" + std::to_string(codepage);
    return "CP" + std::to_string(codepage);
}

} // namespace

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
        Converter converter(charset);
        std::string converted;
        if (converter.valid() && converter.convert(text, converted)) result = converted;
    }
    return repairUtf8(result);
}
