/*
 * Pins the CSV helpers down with tables of input and expected result: splitting a row into fields,
 * quoting a field, turning a type code into an int and handing out data lines from a stream. Two
 * helpers make behaviour comparable as plain values: failureOf turns an exception into its
 * message, and dataLines drains a stream into pairs of line number and text. The line reader takes
 * care of line ends, comments and the byte order mark, while the parser takes its string as it
 * stands.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "vector/curation/csv.hpp"

using vector_export::csvParse;
using vector_export::csvQuote;
using vector_export::nextCsvLine;
using vector_export::parseType;

namespace {

// Takes a plain function pointer, so the lambdas passed in must not capture anything. The fixed
// text returned when nothing is thrown differs from the expected messages, so a missing exception
// shows up as a mismatch.
std::string failureOf(void (*call)(const std::string&), const std::string& argument)
{
    try {
        call(argument);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no failure)";
}

struct ParseCase {
    std::string line;
    std::vector<std::string> fields;
};

TEST(CsvParse, SplitsQuotesAndKeepsEverythingElse)
{
    // A quotation may open and close in the middle of a field: ab"c,d"e gives abc,de because the
    // comma stands inside it. A doubled quote yields a quote only within a quotation, so x""y
    // gives xy, while """" gives a single quote.
    const ParseCase cases[] = {
        {"", {""}},
        {"a,,b", {"a", "", "b"}},
        {",", {"", ""}},
        {"a,", {"a", ""}},
        {"\"a,b\",c", {"a,b", "c"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"\"\"\"\"", {"\""}},
        {"x\"\"y", {"xy"}},
        {"ab\"c,d\"e", {"abc,de"}},
        {"\"a\" b", {"a b"}},
        {"  a  ,b", {"  a  ", "b"}},
        {"a\tb\r,\"\"", {"a\tb\r", ""}},
        {"\"\",\"\",", {"", "", ""}},
        {"Кафе \"Ёлочка\",x", {"Кафе Ёлочка", "x"}},
    };
    for (const ParseCase& c : cases) EXPECT_EQ(csvParse(c.line), c.fields) << c.line;
}

TEST(CsvParse, FailsOnAQuotationLeftOpen)
{
    // In "abc"" the last two quotes are one escaped quote, so the quotation is still open at the
    // end of the line.
    for (const char* line : {"\"abc", "\"abc\"\"", "x\"y", "a,\"b,c", "\""})
        EXPECT_EQ(failureOf([](const std::string& l) { csvParse(l); }, line), "Unterminated CSV quotation") << line;
}

TEST(CsvQuote, AlwaysQuotes)
{
    EXPECT_EQ(csvQuote(""), "\"\"");
    EXPECT_EQ(csvQuote("say \"hi\""), "\"say \"\"hi\"\"\"");
    // Carriage return and line feed each become a space, hence two spaces here, and a quoted field
    // cannot spread over two lines.
    EXPECT_EQ(csvQuote("a\r\nb"), "\"a  b\"");
    EXPECT_EQ(csvQuote("a,b\tc"), "\"a,b\tc\"");
    EXPECT_EQ(csvQuote("Мусала"), "\"Мусала\"");
    // What csvQuote writes, csvParse reads back, line breaks aside.
    for (std::string value : {"", "a,b", "\"", "x\"\"y", " lead", "Ёлочка \"2\""})
        EXPECT_EQ(csvParse(csvQuote(value) + "," + csvQuote(value)), (std::vector<std::string>{value, value}));
}

TEST(ParseType, ReadsEveryBaseLikeStrtol)
{
    // The prefix picks the base: 010 is octal and gives 8, 0b101 gives 5. 0x1FFFF, which is
    // 131071, is the largest value accepted; the table of rejected fields holds the next one,
    // 131072.
    const std::pair<const char*, int> accepted[] = {
        {"0x2f06", 0x2f06}, {"12038", 12038},  {"+0x10", 16},    {" 0x10", 16},   {"\t\n 7", 7},   {"010", 8},
        {"0b101", 5},       {"0B11", 3},       {"0X1FFFF", 0x1FFFF}, {"131071", 131071}, {"0", 0},    {"-0", 0},
        {"0x11602", 0x11602}, {"00", 0},       {"+0b1", 1},
    };
    for (const auto& [field, value] : accepted) EXPECT_EQ(parseType(field), value) << field;
}

TEST(ParseType, RejectsWithTheMessageOfTheStepThatFails)
{
    // The message shows how far the conversion came. For 08 the octal reading stops after the 0
    // and leaves the 8 over, while 99999999999x overflows before its tail matters. The bare text
    // stoi is the wording of libstdc++; another standard library may word it differently.
    const std::pair<std::string, std::string> rejected[] = {
        // Something was converted, but not all of it or too much.
        {"0x10 ", "Invalid Garmin type: 0x10 "},
        {"0x", "Invalid Garmin type: 0x"},
        {"0b", "Invalid Garmin type: 0b"},
        {"0b2", "Invalid Garmin type: 0b2"},
        {"08", "Invalid Garmin type: 08"},
        {"-1", "Invalid Garmin type: -1"},
        {"-0b1", "Invalid Garmin type: -0b1"},
        {"-2147483648", "Invalid Garmin type: -2147483648"},
        {"2147483647", "Invalid Garmin type: 2147483647"},
        {"0x20000", "Invalid Garmin type: 0x20000"},
        {"131072", "Invalid Garmin type: 131072"},
        {"12ab", "Invalid Garmin type: 12ab"},
        {"0x2f06;", "Invalid Garmin type: 0x2f06;"},
        // Nothing to convert, or beyond int.
        {"", "stoi"},
        {"abc", "stoi"},
        {" ", "stoi"},
        {"+", "stoi"},
        {"- 1", "stoi"},
        {"x10", "stoi"},
        {"99999999999", "stoi"},
        {"2147483648", "stoi"},
        {"-2147483649", "stoi"},
        {"0x100000000", "stoi"},
        {"99999999999x", "stoi"},
        {"0b" + std::string(40, '1'), "stoi"},
    };
    for (const auto& [field, message] : rejected)
        EXPECT_EQ(failureOf([](const std::string& f) { parseType(f); }, field), message) << "[" << field << "]";
}

TEST(ParseType, NoDigitsAndOverflowAreTheStandardConversionErrors)
{
    // Both errors carry the same text in the table above, so only the exception type tells them
    // apart.
    EXPECT_THROW(parseType("abc"), std::invalid_argument);
    EXPECT_THROW(parseType("99999999999"), std::out_of_range);
}

// Every data line the rules hand out, with its physical line number.
std::vector<std::pair<uint64_t, std::string>> dataLines(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::pair<uint64_t, std::string>> lines;
    std::string line;
    // Starts at zero and is handed back in on each call, so the count runs on across skipped
    // lines.
    uint64_t number = 0;
    while (nextCsvLine(in, line, number, "unreadable")) lines.emplace_back(number, line);
    return lines;
}

TEST(CsvLines, CountEveryLineAndSkipBlanksAndComments)
{
    using Lines = std::vector<std::pair<uint64_t, std::string>>;
    EXPECT_EQ(dataLines(""), Lines{});
    EXPECT_EQ(dataLines("a\n\n#c\n\r\nb\n"), (Lines{{1, "a"}, {5, "b"}}));
    // Only the very first character makes a comment.
    EXPECT_EQ(dataLines(" #x\n#y\n\t#z"), (Lines{{1, " #x"}, {3, "\t#z"}}));
    // The last line needs no line feed; an empty line at the end is skipped.
    EXPECT_EQ(dataLines("a\nb"), (Lines{{1, "a"}, {2, "b"}}));
    EXPECT_EQ(dataLines("a\n\n"), (Lines{{1, "a"}}));
    EXPECT_EQ(dataLines("a\n\r\n"), (Lines{{1, "a"}}));
}

TEST(CsvLines, RemoveOneCarriageReturnOnly)
{
    using Lines = std::vector<std::pair<uint64_t, std::string>>;
    EXPECT_EQ(dataLines("a,b\r\n#c\r\nd\r"), (Lines{{1, "a,b"}, {3, "d"}}));
    // In the second line one carriage return is left after the removal, so the line is not blank
    // and counts as data.
    EXPECT_EQ(dataLines("a\r\r\n\r\r\n"), (Lines{{1, "a\r"}, {2, "\r"}}));
    // A carriage return is no line end of its own.
    EXPECT_EQ(dataLines("a\rb\n"), (Lines{{1, "a\rb"}}));
}

TEST(CsvLines, AByteOrderMarkAtTheStartOfTheFileIsSkipped)
{
    // Spreadsheet programs write one; only the file's first bytes are one.
    const std::string bom = "\xEF\xBB\xBF";
    using Lines = std::vector<std::pair<uint64_t, std::string>>;
    // The mark goes before the comment test; otherwise the # would not be the first character and
    // the line would come out as data.
    EXPECT_EQ(dataLines(bom + "#comment\nx\n"), (Lines{{2, "x"}}));
    EXPECT_EQ(dataLines(bom + "code,a\r\n" + bom + "b\n"), (Lines{{1, "code,a"}, {2, bom + "b"}}));
    EXPECT_EQ(dataLines(bom + "\n" + bom), (Lines{{2, bom}}));
    EXPECT_EQ(dataLines(bom), Lines{});
    EXPECT_EQ(dataLines(bom.substr(0, 2) + "a\n"), (Lines{{1, bom.substr(0, 2) + "a"}}));
    EXPECT_EQ(csvParse(bom + "code,a")[0], bom + "code");
}

} // namespace
