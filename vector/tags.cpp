#include "vector/tags.hpp"

#include "img/text.hpp"

namespace vector_export {

void tag(Tags& tags, const std::string& key, const std::string& value)
{
    if (!value.empty()) tags.emplace_back(key, value);
}

std::string xmlEscape(const std::string& text)
{
    // Names reach this point from maps, name fixes, override rules and
    // additions files, any of which may hold bytes that are not UTF-8. The
    // file is declared UTF-8, so those become U+FFFD here, as do the two
    // noncharacters XML 1.0 excludes; one bad name must not make the whole
    // file unreadable.
    bool plain = true;
    for (char c : text) plain = plain && static_cast<unsigned char>(c) < 0x80;
    const std::string repaired = plain ? std::string() : repairUtf8(text);
    const std::string& in = plain ? text : repaired;

    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case 0xEF:
            // U+FFFE and U+FFFF: EF BF BE and EF BF BF.
            if (i + 2 < in.size() && static_cast<unsigned char>(in[i + 1]) == 0xBF &&
                (static_cast<unsigned char>(in[i + 2]) & 0xFE) == 0xBE) {
                out += "\xEF\xBF\xBD";
                i += 2;
                break;
            }
            out += c;
            break;
        default:
            if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') break;
            out += c;
        }
    }
    return out;
}

std::string makeTags(const Tags& tags)
{
    std::string out;
    for (const auto& [key, value] : tags) {
        out += "<tag k=\"";
        out += xmlEscape(key);
        out += "\" v=\"";
        out += xmlEscape(value);
        out += "\"/>";
    }
    return out;
}

} // namespace vector_export
