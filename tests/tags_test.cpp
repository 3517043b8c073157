#include <gtest/gtest.h>

#include <string>

#include "vector/tags.hpp"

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
    // control bytes XML 1.0 forbids disappear, everything else is copied.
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
            expected = dropped ? "" : in;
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

TEST(MakeTags, RendersPairsInOrderWithNothingBetween)
{
    EXPECT_EQ(makeTags({}), "");
    Tags tags{{"name", "Fish & <Chips>"}, {"it's", "a\tb\x01"}, {"name", "Second"}};
    EXPECT_EQ(makeTags(tags),
              "<tag k=\"name\" v=\"Fish &amp; &lt;Chips&gt;\"/>"
              "<tag k=\"it&apos;s\" v=\"a\tb\"/>"
              "<tag k=\"name\" v=\"Second\"/>");
}
