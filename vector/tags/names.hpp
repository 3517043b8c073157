#pragma once

#include <string>
#include <vector>

#include "vector/tags/tags.hpp"

namespace vector_export {

// What the labels of a line say of it: its name, its other names and its
// road numbers, the last two joined by ";" when there are several.
struct LineName {
    std::string name;
    std::string altName;
    std::string ref;
};

// A label that begins with a road shield code: the number that follows it
// and the rest of the label (trimmed, maybe empty).
struct RoadNumber {
    std::string ref;
    std::string rest;
};

// The road number of a label that begins with a shield code, in the text
// form the label decoder gives it or a compiler left in the name:
// "~[0x01]" to "~[0x06]", or the 6-bit forms "~[0x2a]" to "~[0x2f]". The
// number runs up to the first space. False when there is none.
bool roadNumber(const std::string& label, RoadNumber& number);

// The name of a line from its labels in record order. Without `numbers`,
// the first label that is not empty, as it is; with them, each label that
// begins with a shield code gives a road number ("ref") and, in the rest,
// maybe a name; the first name is "name" and the others "alt_name". A
// name that is one of the numbers with spaces ("US 26" beside "US26") is
// left out, and so is a repeat.
LineName lineName(const std::vector<std::string>& labels, bool numbers);

// `name` without white space at either end, each inner run of it one space.
std::string tidyName(const std::string& name);

// Puts "ref" and "alt_name" after the tags' "name", else after their
// "garmin:feature", else last: before the tags the details add later.
void addOtherNames(Tags& tags, const LineName& name);

} // namespace vector_export
