#pragma once

#include <iconv.h>

#include <cstddef>
#include <string>

// iconv's name of a code page number: WINDOWS-1250 to WINDOWS-1258, else
// CPnnn.
std::string codePageCharset(int codepage);

// One iconv descriptor from `charset` to UTF-8, closed when its owner ends.
class Utf8Converter {
public:
    explicit Utf8Converter(const std::string& charset);
    ~Utf8Converter();
    Utf8Converter(const Utf8Converter&) = delete;
    Utf8Converter& operator=(const Utf8Converter&) = delete;

    // Whether iconv knows the charset.
    bool valid() const;
    // The whole text as UTF-8, or false when any byte does not convert; a
    // converter may convert any number of texts, each on its own.
    bool convert(const char* bytes, size_t length, std::string& out);

private:
    iconv_t handle;
};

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
