/*
 * Quotes a text as one CSV field on one line; a"b becomes "a""b".
 */
#include "vector/csv.hpp"

namespace vector_export {

std::string csvQuote(const std::string& field)
{
    std::string out = "\"";
    for (char c : field) {
        if (c == '"') out += "\"\"";
        else if (c == '\r' || c == '\n') out += ' ';
        else out += c;
    }
    out += '"';
    return out;
}

} // namespace vector_export
