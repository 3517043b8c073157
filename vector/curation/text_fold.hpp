#pragma once

#include <string>
#include <string_view>

namespace vector_export {

// Folds UTF-8 text for matching labels against names: lower case, the
// accents of Latin, Greek and Cyrillic letters taken off ("FORÊT" and
// "Forêt" both give "foret", "Ά" gives "α", "Ё" gives "е"), the ligatures
// spelt out ("œ" gives "oe", "ß" "ss"), combining marks dropped, runs of
// white space made one space and the ends trimmed. Letters of other
// scripts stay as they are; bytes that are not UTF-8 are kept. The table
// is the program's own, so the result depends on no locale.
std::string foldText(std::string_view text);

} // namespace vector_export
