// The stored XML text read back for outputs that are not XML.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/command.hpp"
#include "vector/output/xml_text.hpp"
#include "vector/tags/tags.hpp"

using namespace vector_export;

namespace {

// What reading `text` gives, or the message it fails with.
template <typename Value>
struct Case {
    std::string text;
    Value expected;
    std::string error;  // when not empty, the value is not checked
};

// Reads each case into a value that holds something from before.
template <typename Value, size_t N>
void checkCases(const Case<Value> (&cases)[N], const Value& before, void (*read)(std::string_view, Value&))
{
    for (const Case<Value>& c : cases) {
        SCOPED_TRACE(c.text);
        Value value = before;
        EXPECT_EQ(errorOf([&] { read(c.text, value); }), c.error);
        if (c.error.empty()) {
            EXPECT_EQ(value, c.expected);
        }
    }
}

const Case<Tags> tagsCases[] = {
    {"", {}, ""},
    {"<tag k=\"a\" v=\"b\"/>", {{"a", "b"}}, ""},
    {"<tag k=\"name\" v=\"1\"/><tag k=\"x\" v=\"2\"/><tag k=\"name\" v=\"3\"/>",
     {{"name", "1"}, {"x", "2"}, {"name", "3"}},
     ""},
    {"<tag k=\"\" v=\"\"/>", {{"", ""}}, ""},
    // Each entity once, and only once: "&amp;amp;" is the text "&amp;".
    {"<tag k=\"&quot;&amp;&apos;&lt;&gt;\" v=\"x&amp;amp;y\"/>", {{"\"&'<>", "x&amp;y"}}, ""},
    {"<tag k=\"a>b\" v=\"c'd\"/>", {{"a>b", "c'd"}}, ""},
    // Tab, line feed and carriage return as an XML reader reads them.
    {"<tag k=\"a\tb\" v=\"1\n2\r3\r\n4\r\r\n5\n\r6\"/>", {{"a b", "1 2 3 4  5  6"}}, ""},
    {"<tag k=\"name\" v=\"Мусала \xEF\xBF\xBD \xF0\x9F\x8F\x94\"/>", {{"name", "Мусала \xEF\xBF\xBD \xF0\x9F\x8F\x94"}}, ""},
    {"<tag k=\"a\" v=\"b\">", {}, "Bad internal tags"},
    {"<tag k=\"a\" v=\"b\"/>x", {}, "Bad internal tags"},
    {" <tag k=\"a\" v=\"b\"/>", {}, "Bad internal tags"},
    {"<tag k='a' v='b'/>", {}, "Bad internal tags"},
    {"<tag v=\"b\" k=\"a\"/>", {}, "Bad internal tags"},
    {"<tag k=\"a\"  v=\"b\"/>", {}, "Bad internal tags"},
    {"<tag k=\"a&nbsp;\" v=\"b\"/>", {}, "Bad internal tags"},
    {"<tag k=\"a&#38;\" v=\"b\"/>", {}, "Bad internal tags"},
    {"<tag k=\"a&amp\" v=\"b\"/>", {}, "Bad internal tags"},
    {"<tag k=\"a<b\" v=\"c\"/>", {}, "Bad internal tags"},
    {"<tag k=\"a\" v=\"b", {}, "Bad internal tags"},
    {"<tag k=\"a\" v=\"b\"", {}, "Bad internal tags"},
    {"<nd ref=\"1\"/>", {}, "Bad internal tags"},
};

TEST(XmlText, ReadTagsTableOfCases) { checkCases(tagsCases, Tags{{"left", "over"}}, readTags); }

// Whatever the escaper writes, the reader gives back what an XML reader
// reads from the XML output.
TEST(XmlText, ReadTagsInvertsTheEscaper)
{
    const std::pair<std::string, std::string> cases[] = {
        {"A & B", "A & B"},
        {"\"quoted\" <b> 'x'", "\"quoted\" <b> 'x'"},
        {"&amp;", "&amp;"},
        {"tab\there", "tab here"},
        {"one\ntwo\rthree\r\nfour", "one two three four"},
        {std::string("nul\0x", 5), "nulx"},
        {"bell\x07\x1F.", "bell."},
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
        {"cut \xD0", "cut \xEF\xBF\xBD"},
        {"nonchar \xEF\xBF\xBE\xEF\xBF\xBF", "nonchar \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"Цар Симеон I", "Цар Симеон I"},
    };
    Tags tags;
    for (const auto& [raw, read] : cases) {
        SCOPED_TRACE(raw);
        readTags(makeTags({{raw, raw}, {"k", raw}}), tags);
        EXPECT_EQ(tags, (Tags{{read, read}, {"k", read}}));
    }
    // Fewer tags than the call before: the list shrinks.
    readTags(makeTags({{"a", "1"}}), tags);
    EXPECT_EQ(tags, (Tags{{"a", "1"}}));
}

const Case<std::vector<int64_t>> refsCases[] = {
    {"", {}, ""},
    {"<nd ref=\"1\"/><nd ref=\"10000000002\"/><nd ref=\"1\"/>", {1, 10000000002, 1}, ""},
    {"<nd ref=\"-5\"/>", {-5}, ""},
    {"<nd ref=\"9223372036854775807\"/>", {std::numeric_limits<int64_t>::max()}, ""},
    {"<nd ref=\"9223372036854775808\"/>", {}, "Bad internal way reference"},
    {"<nd ref=\"\"/>", {}, "Bad internal way reference"},
    {"<nd ref=\"x\"/>", {}, "Bad internal way reference"},
    {"<nd ref=\" 1\"/>", {}, "Bad internal way reference"},
    {"<nd ref=\"1 \"/>", {}, "Bad internal way reference"},
    {"<nd ref=\"+1\"/>", {}, "Bad internal way reference"},
    {"<nd ref=\"1\">", {}, "Bad internal way reference"},
    {"<nd ref=\"1", {}, "Bad internal way reference"},
    {"<nd ref=\"1\"/>junk", {}, "Bad internal way reference"},
    {"x<nd ref=\"1\"/>", {}, "Bad internal way reference"},
    {"<tag k=\"a\" v=\"b\"/>", {}, "Bad internal way reference"},
};

TEST(XmlText, ReadRefsTableOfCases) { checkCases(refsCases, std::vector<int64_t>{7, 8}, readRefs); }

} // namespace
