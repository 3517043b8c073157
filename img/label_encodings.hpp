#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Turns the bytes read at a label's start (at most one read window) into
// UTF-8 text; `codepage` is the map's.
using LabelDecoder = std::string (*)(const uint8_t* bytes, size_t length, int codepage, bool shields);

// LBL encodings: 6-bit codes, 8-bit bytes in the map's code page, and the
// 8-bit form that Unicode and multi-byte code pages use.
constexpr int32_t labelEncoding6Bit = 6;
constexpr int32_t labelEncoding8Bit = 9;
constexpr int32_t labelEncodingMultiByte = 10;

// The decoder of a map's LBL encoding, null when its labels are not read:
// only 8-bit labels are, unless `allEncodings` adds 6-bit and multi-byte ones.
LabelDecoder labelDecoder(int32_t encoding, bool allEncodings);

// Text ends at a zero byte; 0x1B to 0x1F separate words (a space, never
// leading); 0x01 to 0x06 mark road shields and 0x07 to 0x1A are dropped.
// The shield codes are dropped too, unless `shields` keeps one that begins
// the label, in its text form "~[0x01]" to "~[0x06]": a road number follows.
std::string decode8BitLabel(const uint8_t* bytes, size_t length, int codepage, bool shields = false);
// Four 6-bit codes in three bytes, most significant bit first: letters,
// digits and space, with shift codes for symbols and lower case. ASCII, so
// the code page plays no part. The shield codes 0x2A to 0x2F are those
// 0x01 to 0x06 of 8-bit labels, dropped or kept in the same way.
std::string decode6BitLabel(const uint8_t* bytes, size_t length, int codepage, bool shields = false);
