#include "vector/curation/csv.hpp"

#include <cctype>
#include <cstdint>
#include <stdexcept>

#include "vector/common/fail.hpp"
#include "vector/common/interrupt.hpp"

namespace vector_export {

std::vector<std::string> csvParse(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            if (!quoted) {
                quoted = true;
            } else if (i + 1 == line.size()) {
                quoted = false;
            } else if (line[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == ',' && !quoted) {
            fields.push_back(std::move(field));
            field.clear();
        } else {
            field += c;
        }
    }
    if (quoted) fail("Unterminated CSV quotation");
    fields.push_back(std::move(field));
    return fields;
}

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

namespace {

int digitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

} // namespace

// Written out by hand because not every C library reads the "0b" prefix yet,
// and type codes must read the same everywhere.
int parseType(const std::string& field)
{
    size_t at = 0;
    while (at < field.size() && std::isspace(static_cast<unsigned char>(field[at]))) ++at;
    bool negative = false;
    if (at < field.size() && (field[at] == '+' || field[at] == '-')) negative = field[at++] == '-';
    int base = 10;
    if (at < field.size() && field[at] == '0') {
        // A prefix counts only when a digit of its base follows; "0x" alone
        // is the number 0 followed by "x".
        char prefix = at + 1 < field.size() ? field[at + 1] : '\0';
        char first = at + 2 < field.size() ? field[at + 2] : '\0';
        if ((prefix == 'x' || prefix == 'X') && digitValue(first) < 16) base = 16, at += 2;
        else if ((prefix == 'b' || prefix == 'B') && digitValue(first) < 2) base = 2, at += 2;
        else base = 8;
    }
    // The magnitude stops growing just past the int range, so the loop reads
    // any number of digits without overflow.
    const uint64_t limit = negative ? uint64_t(1) << 31 : (uint64_t(1) << 31) - 1;
    uint64_t magnitude = 0;
    size_t digits = at;
    while (at < field.size() && digitValue(field[at]) < base) {
        if (magnitude <= limit) magnitude = magnitude * uint64_t(base) + uint64_t(digitValue(field[at]));
        ++at;
    }
    if (at == digits) throw std::invalid_argument("stoi");
    if (magnitude > limit) throw std::out_of_range("stoi");
    int64_t value = negative ? -int64_t(magnitude) : int64_t(magnitude);
    if (at != field.size() || uint32_t(value) > 0x1FFFF) fail("Invalid Garmin type: " + field);
    return int(value);
}

bool nextCsvLine(std::istream& in, std::string& line, uint64_t& number, const std::string& unreadable)
{
    while (std::getline(in, line)) {
        // A curated file may be large: a signal stops its reading.
        checkInterrupt();
        // Spreadsheet programs begin their CSV files with a byte order mark.
        static const std::string byteOrderMark = "\xEF\xBB\xBF";
        if (number == 0 && line.compare(0, byteOrderMark.size(), byteOrderMark) == 0)
            line.erase(0, byteOrderMark.size());
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        return true;
    }
    if (in.bad()) fail(unreadable);
    return false;
}

} // namespace vector_export
