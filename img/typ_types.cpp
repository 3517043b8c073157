#include "img/typ_types.hpp"

#include "img/bytes.hpp"
#include "img/point_bitmaps.hpp"

// The labels and colours of TYP records, as mkgmap (r4905) compiles them:
// read from the hex dumps of TYP texts that differ in one thing at a time.
// "Unconfirmed" marks what no such text produced.
//
// Header fields (little-endian) besides the point and line sections:
//
//   0x15  u16  code page of every label: mkgmap's --code-page (0 without
//              one, 65001 with --unicode; the text's own CodePage= plays no
//              part). A String the code page cannot hold is left out.
//   0x27  u32  polygon data offset, then u32 its length
//   0x47  u32  polygon index offset, u16 entry size, u32 index length
//
// Polygon index entries are laid out as the line ones: a code word, type
// << 5 | subtype with bit 13 (0x2000) for an extended type (0x01A0 is the
// classic 0x0d, 0x21E4 the extended 0x10f04), then the record offset from
// the data start (3-byte entries while the data fits 255 bytes, 4 after).
//
// Line record:
//
//   byte 0  colour type in bits 0-2, pattern rows (0: a solid line) above
//   byte 1  flags: 0x01 labels, 0x04 font; 0x02 is set unless the text has
//           UseOrientation=Y
//   then    the colours, 3 bytes each (blue, green, red), as many as the
//           colour type holds:
//
//     type  colours  solid line                       pattern
//     0     2        line, border                     fg, bg
//     1     4        line, border by day, by night    fg, bg by day, by night
//     3     3        line by day; line, border by     fg by day; fg, bg by
//                    night (no day border)             night (clear day bg)
//     5     3        line, border by day; line by     fg, bg by day; fg by
//                    night (no night border)          night (clear night bg)
//     6     1        line, day and night              fg, clear bg
//     7     2        line by day, by night            fg by day, by night,
//                                                     clear bg
//     2, 4  1        not read                         fg (unconfirmed)
//
//   then    a solid line: its width, one byte (types 6 and 7), or its width
//           and its width with both borders (types 0, 1, 3, 5: LineWidth=5
//           BorderWidth=1 give 5, 7); a pattern: 4 bytes a row, a bit a
//           pixel, 32 pixels wide
//   then    the label block (flag 0x01), then the font (flag 0x04)
//
// No text gave types 2 and 4, which the line styles have always taken as
// one colour; as solid lines, where their widths end is not known.
//
// The day colours are the first colour, and the second unless bit 1 of the
// type says the day has none (a clear border or background): type 7's
// second colour is the night's. mkgmap writes a solid line whose second
// colour is "none" and that has no border as type 7 with one colour only,
// and three colours with a border as type 0 with all three: records whose
// labels no reader can place, read here as their type says.
//
// Polygon record:
//
//   byte 0  colour type in bits 0-3, 0x10 labels, 0x20 font
//   then    the colours, 3 bytes each:
//
//     type  colours  what                          day colours
//     6     1        solid, day and night          1
//     7     2        solid, by day, by night       1
//     8     2        pattern fg, bg                2
//     9     4        fg, bg by day, by night       2
//     0x0B  3        fg by day; fg, bg by night    1 (clear day bg)
//     0x0D  3        fg, bg by day; fg by night    2 (clear night bg)
//     0x0E  1        fg; clear bg                  1
//     0x0F  2        fg by day, fg by night        1 (clear bg)
//
//   then    for types 8 and up a 32x32 pattern, 128 bytes, a bit a pixel;
//           then the label block (0x10), then the font (0x20)
//
//   So for a pattern bit 0 of the type gives night colours of their own and
//   bits 1 and 2 a clear day and night background. Types 0 to 5, 0x0A and
//   0x0C come from no text: not read. Like a line, a solid polygon whose
//   second colour is "none" is written as type 7 with one colour.
//
// Points hold their labels after the day and night images (point_bitmaps.cpp
// tells where these end), announced by flag 0x04, the font after them.
//
// Label block, the same in every record: the length n of the bytes that
// follow, in one byte as n << 1 | 1 (n up to 127) or in two as n << 2 | 2 (up
// to 16383); then label after label, each a language byte ("String=0x04,..."
// gives 0x04, a String without one 0x00), the text in the TYP's code page
// and a 0 byte. Beyond 16383 bytes mkgmap writes two bytes of n << 3 | 4 (a
// three-byte form, unconfirmed), and fails outright from about 17,000: a
// prefix whose low two bits are 0 is not read.
//
// The font, when there is one: a byte, the size in bits 0-2 (1 NoLabel, 2
// SmallFont, 3 NormalFont, 4 LargeFont), 0x08 and 0x10 when a day and a
// night text colour of 3 bytes follow.

namespace {

// iconv's name of a TYP code page.
std::string charsetOf(int codepage)
{
    if (codepage == 0) return "ASCII";
    if (codepage == 65001) return "UTF-8";
    return codePageCharset(codepage);
}

// The day colours of `colours` colours stored from `at`, the second only
// when bit 1 of the colour type leaves the day its background.
void readDayColours(const TypRecord& record, uint64_t at, int colours, int colourType, TypeDescription& description)
{
    const int day = (colourType & 0x02) || colours < 2 ? 1 : 2;
    for (int i = 0; i < day; ++i) description.dayColours.push_back(packedColour(record.bytes + at + 3 * i));
}

} // namespace

TypTextDecoder::TypTextDecoder(int codepage) : converter(charsetOf(codepage)) {}

bool TypTextDecoder::decode(const uint8_t* bytes, size_t length, std::string& text)
{
    text.clear();
    if (length == 0) return converter.valid();
    return converter.convert(reinterpret_cast<const char*>(bytes), length, text);
}

void readLabels(const TypRecord& record, uint64_t at, TypeReader& reader, std::vector<TypLabel>& labels)
{
    if (at >= record.length) return;
    const uint8_t first = record.bytes[at];
    uint64_t length = 0;
    if (first & 1) {
        length = first >> 1;
        at += 1;
    } else if ((first & 3) == 2 && at + 2 <= record.length) {
        length = u16(record.bytes + at) >> 2;
        at += 2;
    } else {
        return;
    }
    if (length > record.length - at) return;
    if (length > reader.budget.bytesLeft) {
        ++reader.budget.typesSkipped;
        return;
    }
    reader.budget.bytesLeft -= length;

    const uint64_t end = at + length;
    while (at < end) {
        const uint8_t language = record.bytes[at++];
        uint64_t terminator = at;
        while (terminator < end && record.bytes[terminator] != 0) ++terminator;
        if (terminator == end) return;
        TypLabel label;
        label.language = language;
        if (reader.decoder.decode(record.bytes + at, size_t(terminator - at), label.text))
            labels.push_back(std::move(label));
        at = terminator + 1;
    }
}

bool readLineType(const TypRecord& record, TypeReader& reader, TypeDescription& description)
{
    if (record.length < 2) return false;
    const int colourType = record.bytes[0] & 0x07;
    const int rows = record.bytes[0] >> 3;
    const uint8_t flags = record.bytes[1];
    // Solid lines of types 2 and 4 come from no text: where their widths
    // end is not known.
    if (rows == 0 && (colourType == 2 || colourType == 4)) return false;
    const int colours = lineColours[colourType];
    const uint64_t widths = colourType >= 6 ? 1 : 2;
    const uint64_t labelsAt = 2 + 3 * uint64_t(colours) + (rows == 0 ? widths : 4 * uint64_t(rows));
    if (labelsAt > record.length) return false;

    TypeDescription read;
    readDayColours(record, 2, colours, colourType, read);
    if (flags & 0x01) readLabels(record, labelsAt, reader, read.labels);
    description = std::move(read);
    return true;
}

bool readPolygonType(const TypRecord& record, TypeReader& reader, TypeDescription& description)
{
    if (record.length < 1) return false;
    const int colourType = record.bytes[0] & 0x0F;
    const uint8_t flags = record.bytes[0];
    int colours = 0;
    switch (colourType) {
    case 0x06: case 0x0E: colours = 1; break;
    case 0x07: case 0x08: case 0x0F: colours = 2; break;
    case 0x0B: case 0x0D: colours = 3; break;
    case 0x09: colours = 4; break;
    default: return false;
    }
    const uint64_t pattern = colourType >= 0x08 ? 128 : 0;
    const uint64_t labelsAt = 1 + 3 * uint64_t(colours) + pattern;
    if (labelsAt > record.length) return false;

    TypeDescription read;
    // A solid polygon's second colour is the night's.
    readDayColours(record, 1, pattern == 0 ? 1 : colours, colourType, read);
    if (flags & 0x10) readLabels(record, labelsAt, reader, read.labels);
    description = std::move(read);
    return true;
}

bool readPointType(const PointRecord& record, TypeReader& reader, TypeDescription& description)
{
    uint64_t labelsAt = 0;
    if (!labelOffset(record, labelsAt)) return false;
    const uint64_t length = record.extent != 0 && record.extent < record.left ? record.extent : record.left;
    if (labelsAt > length) return false;

    TypeDescription read;
    if (record.bytes[0] & 0x04) readLabels(TypRecord{record.bytes, length}, labelsAt, reader, read.labels);
    description = std::move(read);
    return true;
}
