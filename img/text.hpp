#pragma once

#include <cstddef>
#include <string>

// Label text in a map's code page as UTF-8. Code pages the platform converter
// knows are converted whole (or not at all when the conversion fails); then
// whatever is still not valid UTF-8 becomes U+FFFD, so the OSM file, which is
// declared UTF-8, always parses.
std::string labelToUtf8(const std::string& text, int codepage);

// The length of the valid UTF-8 sequence at `p` (`left` > 0 bytes
// available), or the negative length of the maximal subpart of an invalid
// one, which is replaced as a whole.
int utf8Sequence(const unsigned char* p, size_t left);

// Replaces every maximal invalid subsequence with one U+FFFD.
std::string repairUtf8(const std::string& text);
