#pragma once

// What a TYP record says of its type besides how it is drawn: its labels,
// in every language it holds, and its day colours. The layout is written
// out in typ_types.cpp.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "img/point_bitmaps.hpp"
#include "img/styles.hpp"
#include "img/text.hpp"

// Label text in the TYP's code page (the u16 at header offset 0x15) to
// UTF-8, through one iconv descriptor for all the labels of a subfile.
// Strict: a label with a byte its code page does not define is not
// decoded, so every text it gives is valid UTF-8 and means what the TYP
// meant. Code page 0 is ASCII, 65001 UTF-8.
class TypTextDecoder {
public:
    explicit TypTextDecoder(int codepage);

    // The text as UTF-8; false when the code page is unknown to iconv or a
    // byte does not decode.
    bool decode(const uint8_t* bytes, size_t length, std::string& text);

private:
    Utf8Converter converter;
};

// Label bytes one load decodes at most, and the types whose labels were
// left out beyond that.
struct LabelBudget {
    uint64_t bytesLeft = 0;
    uint32_t typesSkipped = 0;
};

// What the reader of one subfile shares across its records.
struct TypeReader {
    TypTextDecoder& decoder;
    LabelBudget& budget;
};

// One record: its first byte and the bytes from there up to its extent (the
// next record or the end of its section's data) when that is known, else up
// to the end of the subfile. Nothing past `length` is read.
struct TypRecord {
    const uint8_t* bytes = nullptr;
    uint64_t length = 0;
};

// Appends the labels of the label block at `at` that decode. A block whose
// length or whose length prefix reaches past the record, or whose prefix is
// of an unknown width, gives none; a label without its terminator ends the
// block; a label whose text does not decode is left out alone.
void readLabels(const TypRecord& record, uint64_t at, TypeReader& reader, std::vector<TypLabel>& labels);

// A point record's labels (a point has no day colours); false, with
// `description` left as it was, when its images cannot be placed or reach
// past its extent.
bool readPointType(const PointRecord& record, TypeReader& reader, TypeDescription& description);

// A line or polygon record's day colours and labels; false, with
// `description` left as it was, when the record is of a colour type not
// read or its colours and pattern reach past it.
bool readLineType(const TypRecord& record, TypeReader& reader, TypeDescription& description);
bool readPolygonType(const TypRecord& record, TypeReader& reader, TypeDescription& description);

// Colours a line record of colour type 0 to 7 carries.
constexpr int lineColours[8] = {2, 4, 1, 3, 1, 3, 1, 2};
