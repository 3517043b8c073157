#include "vector/tags.hpp"

namespace vector_export {

void tag(Tags& tags, const std::string& key, const std::string& value)
{
    if (!value.empty()) tags.emplace_back(key, value);
}

std::string xmlEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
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
