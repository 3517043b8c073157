#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace vector_export {

// Splits one line (without its line feed) into fields. The comma separates,
// the double quote quotes anywhere in a field, and two double quotes inside
// quotes stand for one. Nothing is trimmed. Fails with "Unterminated CSV
// quotation" when the line leaves a quotation open.
std::vector<std::string> csvParse(const std::string& line);

// A CSV field in double quotes, inner quotes doubled, line breaks as spaces.
std::string csvQuote(const std::string& field);

// A Garmin type code written the way strtol reads it with base 0 ("0x" hex,
// "0b" binary, leading "0" octal, else decimal; leading white space and a
// sign allowed). No digits or a value beyond int fails with "stoi"; trailing
// characters or a value above 0x1FFFF (negatives included) fail with
// "Invalid Garmin type: " and the field.
int parseType(const std::string& field);

// The line rules of the curators' CSV files: hands out the next line that
// holds data, without its line end, and false at the end of the file. Blank
// lines, lines that are blank once one trailing carriage return is gone, and
// lines starting with "#" are skipped, as is a UTF-8 byte order mark at the
// start of the first line (`number` 0), but every line read counts in
// `number`, so it is the physical line number of the line handed out. A
// stream that fails to read (a directory given as a file, an I/O error) fails
// with `unreadable` rather than passing for a short file. Once a signal has
// come, throws Interrupted at the next line.
bool nextCsvLine(std::istream& in, std::string& line, uint64_t& number, const std::string& unreadable);

} // namespace vector_export
