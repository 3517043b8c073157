#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class Part;

// A point type's bitmap from the TYP subfile, decoded to packed colours
// (red in bits 24-31, green 16-23, blue 8-15, alpha 0-7; 0 is transparent).
struct Icon {
    int32_t width = 0;
    int32_t height = 0;
    // width * height pixels, rows from the top, each row left to right.
    std::vector<uint32_t> pixels;
};

// Which point bitmaps a load decodes. `plain`: 4 to 40 pixels a side, 1 to
// 128 opaque table colours with at most a transparent index, as the icon
// export has always taken them. `all`: every bitmap the format holds, from 1
// to 255 pixels a side: tables of up to 256 colours, tables whose colours
// carry an alpha value, and true colour with and without alpha.
enum class IconKinds { plain, all };

// A line type's drawing style; only the first colour is kept.
struct Style {
    uint32_t colour = 0;
};

// A label the TYP gives a type, in one language.
struct TypLabel {
    uint8_t language = 0;  // the TYP's language code
    std::string text;      // UTF-8, decoded from the TYP's code page
};

// What the TYP says of one type, for the curator: its labels in the order
// the record holds them, and its day colours (a line's colours by day, a
// polygon's fill colours by day; none for a point).
struct TypeDescription {
    std::vector<TypLabel> labels;
    std::vector<uint32_t> dayColours;
};

// The custom drawing styles of one TYP subfile, keyed by type code.
class Styles {
public:
    std::unordered_map<int, Icon> icons;
    std::unordered_map<int, Style> lines;
    // Every point, line and polygon record's labels and day colours, keyed
    // by the code the map's features carry: points as the icons, lines as
    // the line styles, polygons as the map's polygon codes (the bare type for
    // a classic one, 0x10000 + type * 256 + subtype for an extended one).
    // A record is described when its colours and images fit within it,
    // whatever icon kinds are loaded; a label only when its block fits too
    // and its text decodes whole from the TYP's code page (see
    // img/typ_types.cpp).
    std::unordered_map<int, TypeDescription> pointTypes, lineTypes, polygonTypes;
    // Icons stored by load; replacing an icon of the same code counts again.
    int32_t iconsLoaded = 0;

    // Reads a TYP subfile into the tables, point bitmaps of the given kinds.
    // Content that fails its checks is skipped silently, and what lies
    // beyond the limits on icon pixels and label bytes with one warning
    // each; only reading the subfile itself can throw.
    void load(const Part& part, IconKinds kinds = IconKinds::plain);
};
