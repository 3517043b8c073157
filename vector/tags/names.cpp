/*
 * Turns the raw labels of a line into a name, further names and road numbers, and places them in
 * its tags. lineName passes each label through roadNumber, which recognises a leading shield code
 * and splits what follows it; the unique results are gathered in a LineName. addOtherNames then
 * writes the numbers and further names into an existing tag list, while tidyName cleans up the
 * spacing of a single name on its own.
 */
#include "vector/tags/names.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vector_export {

namespace {

constexpr const char* spaces = " \t\n\v\f\r";

// strchr also matches the terminating null, so a null byte in a name must be ruled out first.
bool isSpace(char c) { return c != 0 && std::strchr(spaces, c) != nullptr; }

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(spaces);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(spaces) + 1 - first);
}

// The length of the shield code that begins `label`, 0 when none does.
size_t shieldLength(const std::string& label)
{
    constexpr size_t length = 7;  // "~[0x01]"
    if (label.size() < length || label.compare(0, 4, "~[0x") != 0 || label[6] != ']') return 0;
    const char high = label[4];
    // Only the second digit is folded, so "~[0x2F]" and "~[0x2f]" both count, but "~[0X2f]" does
    // not.
    const char low = char(std::tolower(static_cast<unsigned char>(label[5])));
    if (high == '0' && low >= '1' && low <= '6') return length;
    if (high == '2' && low >= 'a' && low <= 'f') return length;
    return 0;
}

void addUnique(std::vector<std::string>& list, const std::string& text)
{
    if (!text.empty() && std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

std::string withoutSpaces(std::string text)
{
    text.erase(std::remove_if(text.begin(), text.end(), isSpace), text.end());
    return text;
}

std::string joined(const std::vector<std::string>& list, size_t from)
{
    std::string text;
    for (size_t i = from; i < list.size(); ++i) text += (text.empty() ? "" : ";") + list[i];
    return text;
}

} // namespace

bool roadNumber(const std::string& label, RoadNumber& number)
{
    const size_t code = shieldLength(label);
    if (code == 0) return false;
    const std::string after = trimmed(label.substr(code));
    // Without a space the search gives npos; the minimum makes the whole text the number and
    // leaves the rest empty. "~[0x01]26 Main St" splits into "26" and "Main St".
    const size_t end = std::min(after.find_first_of(spaces), after.size());
    number.ref = after.substr(0, end);
    number.rest = trimmed(after.substr(end));
    return !number.ref.empty();
}

LineName lineName(const std::vector<std::string>& labels, bool numbers)
{
    LineName line;
    if (!numbers) {
        // Without number handling the first label that is not empty wins unchanged, shield code
        // included, and the others are dropped.
        for (const std::string& label : labels)
            if (!label.empty()) return LineName{label, {}, {}};
        return line;
    }
    std::vector<std::string> names, refs;
    for (const std::string& label : labels) {
        RoadNumber number;
        if (roadNumber(label, number)) {
            addUnique(refs, number.ref);
            addUnique(names, number.rest);
        } else {
            addUnique(names, label);
        }
    }
    // A label that only spells a number out ("US 26" beside "US26", which
    // compilers write without spaces) names nothing.
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&](const std::string& name) {
                                   return std::find(refs.begin(), refs.end(), withoutSpaces(name)) != refs.end();
                               }),
                names.end());
    if (!names.empty()) line.name = names.front();
    line.altName = joined(names, 1);
    line.ref = joined(refs, 0);
    return line;
}

std::string tidyName(const std::string& name)
{
    std::string text;
    text.reserve(name.size());
    bool space = false;
    for (char c : name) {
        if (isSpace(c)) {
            space = true;
            continue;
        }
        // A run of spaces is written as one, and only once another character follows, so leading
        // and trailing spaces vanish: " A \t B " becomes "A B".
        if (space && !text.empty()) text += ' ';
        space = false;
        text += c;
    }
    return text;
}

void addOtherNames(Tags& tags, const LineName& name)
{
    Tags other;
    tag(other, "ref", name.ref);
    tag(other, "alt_name", name.altName);
    if (other.empty()) return;
    auto keyAt = [&](const char* key) {
        return std::find_if(tags.begin(), tags.end(), [&](const auto& entry) { return entry.first == key; });
    };
    auto at = keyAt("name");
    if (at == tags.end()) at = keyAt("garmin:feature");
    // The new entries go right behind the name, or behind the feature kind when the line has no
    // name. With neither key they go at the end, where stepping one further would be invalid.
    tags.insert(at == tags.end() ? at : at + 1, other.begin(), other.end());
}

} // namespace vector_export
