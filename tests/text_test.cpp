/*
 * Table tests for turning label bytes into valid UTF-8. One table covers the repair of text that
 * should already be UTF-8, the other the conversion from a map's code page. The second builds on
 * the first: where a code page is unknown or a label does not convert as a whole, the expected
 * text is that of the repaired input bytes.
 */
#include <gtest/gtest.h>

#include "img/text.hpp"

namespace {

// U+FFFD, the replacement character, in UTF-8.
const std::string bad = "\xEF\xBF\xBD";

TEST(RepairUtf8, OneReplacementPerMaximalInvalidSubsequence)
{
    // A cut sequence that began validly counts as one error, so E2 82 gives one replacement. Where
    // the second byte is already impossible, as in E0 9F 80, every byte counts by itself and gives
    // three. Some literals are split in two because a hex escape would otherwise take the
    // following letter as a digit.
    struct Case {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"empty", "", ""},
        {"ascii and 2-byte", "abc \xC3\xA9", "abc \xC3\xA9"},
        {"valid 3-byte", "\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"valid 4-byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"last before surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
        {"embedded NUL", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"overlong C0 80", "\xC0\x80", bad + bad},
        {"overlong C1 BF", "\xC1\xBF", bad + bad},
        {"overlong E0 9F 80", "\xE0\x9F\x80", bad + bad + bad},
        {"overlong F0 8F 80 80", "\xF0\x8F\x80\x80", bad + bad + bad + bad},
        {"surrogate ED A0 80", "\xED\xA0\x80", bad + bad + bad},
        {"truncated E2 82 at end", "\xE2\x82", bad},
        {"truncated E2 82 before ascii", "\xE2\x82" "A", bad + "A"},
        {"truncated F0 9F 98 before 2-byte", "\xF0\x9F\x98\xC3\xA9", bad + "\xC3\xA9"},
        {"lone continuation bytes", "a\x80\xBF" "b", "a" + bad + bad + "b"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", bad + bad + bad + bad},
        {"F5 and FF", "\xF5\xFF", bad + bad},
        {"latin-1 text", "Caf\xE9 cr\xE8me", "Caf" + bad + " cr" + bad + "me"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(repairUtf8(c.in), c.out);
    }
}

TEST(LabelToUtf8, ConvertsKnownCodePagesWhole)
{
    // Byte E9 shows that the code page matters: 1252 makes it C3 A9, 437 makes it CE 98. In "E9 20
    // 81" the first byte alone would convert under 1252, yet it too becomes a replacement.
    struct Case {
        int codepage;
        std::string in, out;
    } cases[] = {
        {1251, "\xC0", "\xD0\x90"},
        {1250, "\x8A", "\xC5\xA0"},
        {1252, "\xE9", "\xC3\xA9"},
        {1253, "\xC1", "\xCE\x91"},
        // Composing converters hold the last character back until flushed.
        {1258, "\xC3", "\xC4\x82"},
        {1258, "Ha N\xF4i", "Ha N\xC3\xB4i"},
        {1255, "\xE0\xE1", "\xD7\x90\xD7\x91"},
        {437, "\xE9", "\xCE\x98"},
        {932, "\x82\xA0", "\xE3\x81\x82"},
        {932, "A\x82", "A" + bad},  // incomplete double-byte character: nothing converts
        {1252, "\xE9 \x81", bad + " " + bad},  // 0x81 has no character: nothing converts
        {65001, "\xC3\xA9\xE9", "\xC3\xA9" + bad},
        {0, "\xC0", bad},
        {-1, "\xC0", bad},
        {12345, "\xC0", bad},
        {1251, "", ""},
        {1251, "plain", "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codepage);
        EXPECT_EQ(labelToUtf8(c.in, c.codepage), c.out);
    }
}

} // namespace
