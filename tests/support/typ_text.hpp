#pragma once

// The point icons of a TYP text file as mkgmap compiles it, for comparing
// with what the converter decodes from the compiled TYP subfile.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct TextIcon {
    int width = 0;
    int height = 0;
    // 8-bit RGBA, top row first. A colour's alpha is the nearest of the 16
    // steps the format holds (0, 17, ..., 255); a clear pixel ("none", or
    // an alpha that comes to 0) is four zero bytes.
    std::vector<uint8_t> rgba;
};

// The day bitmaps of the [_point] sections, by type code: XPM tables of
// "#rrggbb", "#rrggbbaa" and "none" with one or more characters a pixel,
// and true colour ("W H 0 0") with one or more colours a line.
std::map<int, TextIcon> textIcons(const std::string& path);
