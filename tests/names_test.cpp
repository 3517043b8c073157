// Road numbers out of line labels, and tidied names.
#include <gtest/gtest.h>

#include "vector/tags/names.hpp"

using namespace vector_export;

namespace {

// Each row runs one label through roadNumber, which must accept a label only if it starts with a
// complete shield code and some text follows. The code's hex digits may be in either case: 2a and
// 2F both pass, while 00, 07 and 30 are refused. "~[0x04]A1 Main Road " splits at the first space
// into ref "A1" and rest "Main Road", with the outer blanks dropped.
TEST(RoadNumbers, FromLabelsThatBeginWithAShieldCode)
{
    struct Case {
        std::string label;
        bool found;
        std::string ref, rest;
    } cases[] = {
        {"~[0x06]D41", true, "D41", ""},
        {"~[0x04]A1 Main Road ", true, "A1", "Main Road"},
        {"~[0x01] 95", true, "95", ""},
        {"~[0x2a]I-5 North", true, "I-5", "North"},
        {"~[0x2F]7", true, "7", ""},
        {"~[0x07]B2", false, "", ""},
        {"~[0x00]B2", false, "", ""},
        {"~[0x30]B2", false, "", ""},
        {"~[0x04]", false, "", ""},
        {"~[0x04", false, "", ""},
        {"Main Road ~[0x04]A1", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RoadNumber number;
        ASSERT_EQ(roadNumber(c.label, number), c.found);
        // A refused label makes no promise about what number holds, so its fields go unchecked.
        if (!c.found) continue;
        EXPECT_EQ(number.ref, c.ref);
        EXPECT_EQ(number.rest, c.rest);
    }
}

// With numbers on, refs and names are gathered in label order: the first name becomes the name and
// later ones join altName with semicolons. "~[0x05]B2 Old Road" therefore gives B2 to the refs and
// Old Road to altName, ahead of Mill Lane. With numbers off, the first label that isn't empty is
// taken unchanged.
TEST(RoadNumbers, LineNamesFromTheLabelsOfARoad)
{
    struct Case {
        const char* name;
        std::vector<std::string> labels;
        bool numbers;
        std::string result;  // name|ref|alt_name
    } cases[] = {
        {"no labels", {}, true, "||"},
        {"plain: the first label", {"", "Main Road", "Old Road"}, false, "Main Road||"},
        {"plain: a number stays text", {"~[0x06]D41"}, false, "~[0x06]D41||"},
        {"a number alone", {"~[0x06]D41"}, true, "|D41|"},
        {"a number, then a name", {"~[0x04]A1", "Main Road"}, true, "Main Road|A1|"},
        {"names and numbers", {"Main Road", "~[0x04]A1", "~[0x05]B2 Old Road", "Mill Lane"}, true,
         "Main Road|A1;B2|Old Road;Mill Lane"},
        {"a number spelt out is no name", {"~[0x02]US26", "US 26", "Main Road (US 26)"}, true,
         "Main Road (US 26)|US26|"},
        {"repeats once", {"Main Road", "~[0x04]A1 Main Road", "~[0x04]A1"}, true, "Main Road|A1|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LineName line = lineName(c.labels, c.numbers);
        EXPECT_EQ(line.name + "|" + line.ref + "|" + line.altName, c.result);
    }
}

TEST(RoadNumbers, OtherNamesFollowTheName)
{
    // The initializer order is name, altName, ref, unlike the name|ref|alt_name strings of the
    // test above.
    const LineName line{"Main Road", "Old Road", "A1"};
    Tags named{{"garmin:type", "0x1"}, {"garmin:feature", "polyline"}, {"name", "Main Road"}, {"highway", "motorway"}};
    addOtherNames(named, line);
    EXPECT_EQ(named, (Tags{{"garmin:type", "0x1"},
                           {"garmin:feature", "polyline"},
                           {"name", "Main Road"},
                           {"ref", "A1"},
                           {"alt_name", "Old Road"},
                           {"highway", "motorway"}}));
    // Without a name tag, ref still goes after the garmin: tags and before highway; the empty
    // altName adds no tag.
    Tags unnamed{{"garmin:type", "0x1"}, {"garmin:feature", "polyline"}, {"highway", "motorway"}};
    addOtherNames(unnamed, LineName{"", "", "A1"});
    EXPECT_EQ(unnamed,
              (Tags{{"garmin:type", "0x1"}, {"garmin:feature", "polyline"}, {"ref", "A1"}, {"highway", "motorway"}}));
    Tags bare;
    addOtherNames(bare, LineName{"", "", "A1"});
    EXPECT_EQ(bare, (Tags{{"ref", "A1"}}));
}

// A mixed run such as tab, newline and space becomes one space, and a name of blanks alone becomes
// empty.
TEST(TidyNames, TrimsAndCollapsesWhiteSpace)
{
    struct Case {
        std::string name, tidy;
    } cases[] = {
        {"Café Roma ", "Café Roma"},
        {"  Café   Roma", "Café Roma"},
        {"Café\t\n Roma", "Café Roma"},
        {"   ", ""},
        {"", ""},
        {"Caf\xC3\xA9\xC2\xA0Roma", "Caf\xC3\xA9\xC2\xA0Roma"},  // a no-break space is kept
    };
    for (const Case& c : cases) EXPECT_EQ(tidyName(c.name), c.tidy) << c.name;
}

} // namespace
