#include <gtest/gtest.h>

#include <string>

#include "vector/tags/tags.hpp"

using namespace vector_export;

TEST(Tag, AppendsOnlyNonEmptyValuesAndKeepsDuplicates)
{
    Tags tags;
    tag(tags, "name", "");
    EXPECT_TRUE(tags.empty());
    tag(tags, "name", " ");
    tag(tags, "name", "B");
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0], (std::pair<std::string, std::string>{"name", " "}));
    EXPECT_EQ(tags[1], (std::pair<std::string, std::string>{"name", "B"}));
}

TEST(XmlEscape, EveryByte)
{
    // Each byte on its own: the five markup characters become entities, the
    // control bytes XML 1.0 forbids disappear, a lone byte of 0x80 or more is
    // no UTF-8 and becomes U+FFFD, everything else is copied.
    for (int byte = 0; byte < 256; ++byte) {
        std::string in(1, static_cast<char>(byte));
        std::string expected;
        switch (byte) {
        case '"': expected = "&quot;"; break;
        case '&': expected = "&amp;"; break;
        case '\'': expected = "&apos;"; break;
        case '<': expected = "&lt;"; break;
        case '>': expected = "&gt;"; break;
        default:
            bool dropped = byte <= 0x08 || byte == 0x0B || byte == 0x0C || (byte >= 0x0E && byte <= 0x1F);
            expected = dropped ? "" : byte >= 0x80 ? "\xEF\xBF\xBD" : in;
        }
        EXPECT_EQ(xmlEscape(in), expected) << "byte " << byte;
    }
}

TEST(XmlEscape, MixedText)
{
    EXPECT_EQ(xmlEscape(std::string("A & <B>\t\x01\"x\"\n\xC3\xA9\r", 16)),
              "A &amp; &lt;B&gt;\t&quot;x&quot;\n\xC3\xA9\r");
    EXPECT_EQ(xmlEscape(std::string("a\0b", 3)), "ab");
}

TEST(XmlEscape, WhatXmlCannotHoldBecomesReplacementCharacters)
{
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    } cases[] = {
        {"caf\xE9 <1>", "caf" + fffd + " &lt;1&gt;"},                 // latin1 byte in a UTF-8 file
        {"\xC3", fffd},                                              // cut sequence
        {"\xE2\x82\xAC\xE2\x82", "\xE2\x82\xAC" + fffd},              // euro, then a cut one
        {"\xED\xA0\x80", fffd + fffd + fffd},                         // encoded surrogate
        {"\xEF\xBF\xBE|\xEF\xBF\xBF|\xEF\xBF\xBD", fffd + "|" + fffd + "|" + fffd},
        {"\xF0\x9F\x98\x80\x1F\"", "\xF0\x9F\x98\x80&quot;"},        // 4 bytes kept, control dropped
    };
    for (const Case& c : cases) EXPECT_EQ(xmlEscape(c.in), c.out) << c.in;
}

TEST(MakeTags, RendersPairsInOrderWithNothingBetween)
{
    EXPECT_EQ(makeTags({}), "");
    Tags tags{{"name", "Fish & <Chips>"}, {"it's", "a\tb\x01"}, {"name", "Second"}};
    EXPECT_EQ(makeTags(tags),
              "<tag k=\"name\" v=\"Fish &amp; &lt;Chips&gt;\"/>"
              "<tag k=\"it&apos;s\" v=\"a\tb\"/>"
              "<tag k=\"name\" v=\"Second\"/>");
}
