#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Turns the bytes read at a label's start (at most one read window) into
// UTF-8 text; `codepage` is the map's.
using LabelDecoder = std::string (*)(const uint8_t* bytes, size_t length, int codepage);

// LBL encodings: 6-bit codes, 8-bit bytes in the map's code page, and the
// 8-bit form that Unicode and multi-byte code pages use.
constexpr int32_t labelEncoding6Bit = 6;
constexpr int32_t labelEncoding8Bit = 9;
constexpr int32_t labelEncodingMultiByte = 10;

// The decoder of a map's LBL encoding, null when its labels are not read:
// only 8-bit labels are, unless `allEncodings` adds 6-bit and multi-byte ones.
LabelDecoder labelDecoder(int32_t encoding, bool allEncodings);

// Text ends at a zero byte; 0x1B to 0x1F separate words (a space, never
// leading) and 0x01 to 0x1A mark road shields (dropped).
std::string decode8BitLabel(const uint8_t* bytes, size_t length, int codepage);
// Four 6-bit codes in three bytes, most significant bit first: letters,
// digits and space, with shift codes for symbols and lower case. ASCII, so
// the code page plays no part.
std::string decode6BitLabel(const uint8_t* bytes, size_t length, int codepage);
