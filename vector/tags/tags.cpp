#include "vector/tags/tags.hpp"

#include "img/text.hpp"

namespace vector_export {

void tag(Tags& tags, const std::string& key, const std::string& value)
{
    if (!value.empty()) tags.emplace_back(key, value);
}

namespace {

// Appends `text` escaped for an XML attribute. Names reach this point from
// maps, name fixes, override rules and additions files, any of which may hold
// bytes that are not UTF-8. The file is declared UTF-8, so those become
// U+FFFD here, as do the two noncharacters XML 1.0 excludes; one bad name
// must not make the whole file unreadable.
void appendEscaped(std::string& out, const std::string& text)
{
    static const char replacement[] = "\xEF\xBF\xBD";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        // The run of bytes that are copied as they are.
        size_t plain = i;
        while (plain < size && bytes[plain] >= 0x20 && bytes[plain] < 0x80 && bytes[plain] != '"' &&
               bytes[plain] != '&' && bytes[plain] != '\'' && bytes[plain] != '<' && bytes[plain] != '>')
            ++plain;
        out.append(text, i, plain - i);
        i = plain;
        if (i == size) break;

        const unsigned char byte = bytes[i];
        if (byte >= 0x80) {
            int length = utf8Sequence(bytes + i, size - i);
            if (length < 0) {
                out += replacement;
                i += size_t(-length);
            } else if (length == 3 && byte == 0xEF && bytes[i + 1] == 0xBF && (bytes[i + 2] & 0xFE) == 0xBE) {
                out += replacement;  // U+FFFE, U+FFFF
                i += 3;
            } else {
                out.append(text, i, size_t(length));
                i += size_t(length);
            }
            continue;
        }
        switch (byte) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\t':
        case '\n':
        case '\r': out += char(byte); break;
        default: break;  // control bytes XML 1.0 cannot hold
        }
        ++i;
    }
}

} // namespace

std::string xmlEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    appendEscaped(out, text);
    return out;
}

std::string makeTags(const Tags& tags)
{
    std::string out;
    for (const auto& [key, value] : tags) {
        out += "<tag k=\"";
        appendEscaped(out, key);
        out += "\" v=\"";
        appendEscaped(out, value);
        out += "\"/>";
    }
    return out;
}

std::string semanticText(const Tags& tags)
{
    std::string text;
    for (const auto& [key, value] : tags) {
        if (key == "garmin:type" || key == "garmin:feature" || key == "name") continue;
        if (!text.empty()) text += ';';
        text += key;
        text += '=';
        text += value;
    }
    return text;
}

} // namespace vector_export
