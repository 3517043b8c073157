#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "img/file.hpp"

// One TRE zoom level.
struct Level {
    int32_t zoom = 0;
    int32_t bits = 0;
    int32_t count = 0;
};

// One TRE subdivision with the byte ranges of its RGN data.
struct Subdivision {
    uint32_t rgnStart = 0;
    uint32_t rgnEnd = 0;
    int32_t bits = 0;
    int32_t zoom = 0;
    int32_t lonCenter = 0;
    int32_t latCenter = 0;
    int32_t shift = 0;
    uint8_t flags = 0;
    double west = 0, south = 0, east = 0, north = 0;
    // Extended data of areas, lines and points, in that order.
    uint32_t extStart[3] = {0, 0, 0};
    uint32_t extLength[3] = {0, 0, 0};
};

enum ExtendedKind { extAreas = 0, extLines = 1, extPoints = 2 };

// One map: the subfiles sharing an 8-character name, with its decoded headers.
class Map {
public:
    std::string name;
    std::map<std::string, View> sections;
    // The subfiles (TRE, NET, ...) of this map that the directory names but
    // the container could not give whole (MapSet::losses).
    std::vector<std::string> lost;
    std::vector<Level> levels;
    std::vector<Subdivision> subdivisions;
    double west = 180, south = 90, east = -180, north = -90;
    int32_t labelEncoding = 0;
    int32_t codepage = 0;
    int32_t labelShift = 0;
    uint32_t labelOffset = 0;
    uint32_t labelLength = 0;
    uint32_t poiPropsOffset = 0;
    uint32_t poiPropsLength = 0;
    // What POI properties records refer to, from LBL headers long enough to
    // hold it: the mask of the fields a record holds unless it says
    // otherwise, and the city and postcode tables its fields index.
    uint8_t poiFieldMask = 0;
    uint32_t cityOffset = 0;
    uint32_t cityLength = 0;
    uint16_t cityRecordSize = 0;
    uint32_t postcodeOffset = 0;
    uint32_t postcodeLength = 0;
    uint16_t postcodeRecordSize = 0;
    uint32_t netOffset = 0;
    uint32_t netLength = 0;
    int32_t netShift = 0;
    // Labels in 6-bit and multi-byte encodings are read too, not only
    // 8-bit ones.
    bool allEncodings = false;
    // Filled by const lookups; a map is only ever walked by one worker.
    // Keyed by offset, and by offset + 2^32 for the text with road shields.
    mutable std::unordered_map<uint64_t, std::string> labelCache;
    // The whole label and POI properties areas, each read at its first use
    // when it is at most 16 MiB and readable: one read instead of one per
    // label. Empty with the flag set: read one label at a time.
    mutable std::vector<uint8_t> labelArea, poiPropsArea;
    mutable bool labelAreaRead = false, poiPropsAreaRead = false;
    // The city and postcode tables, read the same way.
    mutable std::vector<uint8_t> cityArea, postcodeArea;
    mutable bool cityAreaRead = false, postcodeAreaRead = false;

    // The UTF-8 text of a label offset, empty when there is none. Road
    // shield codes are dropped, unless `shields` keeps one that begins the
    // label, as "~[0x01]" to "~[0x06]".
    std::string label(uint32_t offset, bool shields = false) const;
    // The label of the POI properties record at `offset`.
    std::string poiLabel(uint32_t offset) const;
    // Empties the label cache and the areas read whole, which are read
    // again when needed.
    void releaseCaches() const;
    // The section view of `type`, or null when the map has none.
    const View* section(const std::string& type) const;
};

// A subfile the directory names that is left out: its blocks run past the
// end of the file, or the directory lacks some of them. The losses of one
// name are warned about on one line of standard error ("Warning: NAME: lost
// NET (...), NOD (...)", or the map's "Warning: skip map NAME: lost ...").
struct Loss {
    std::string name;  // of the map
    std::string type;  // "RGN", "NOD", ...
    std::string what;  // what is wrong with it
};

// The image file with its directory: every usable subfile by name and type,
// and the maps that decoded, in ascending name order. What it could not
// read it says, as "Warning: " lines on standard error: each subfile left
// out (`losses`) and each map skipped (`skipped`).
class MapSet : public File {
public:
    using Key = std::pair<std::string, std::string>;  // name, type

    uint64_t blockSize = 0;
    std::map<std::string, std::map<std::string, Part>> parts;
    std::vector<Map> maps;
    // Every subfile the directory names that holds bytes, usable or not.
    std::set<Key> listed;
    std::vector<Loss> losses;
    // Directory entries amid readable ones that are not readable.
    int damagedEntries = 0;
    // The names of the maps skipped, each warned about once.
    std::vector<std::string> skipped;
    // Set before parse: every map then reads its labels in all encodings.
    bool allEncodings = false;

    // Reads the container header and directory and decodes every map.
    void parse();
    // Decodes the TRE, RGN, LBL and NET headers of one map.
    static void parseMap(Map& map);

private:
    void lose(const Key& key, const std::string& what);
    // "lost TYPE (what), ..." of the subfiles of `name` left out, or "".
    std::string lostText(const std::string& name) const;
    void warnLost(const std::string& name) const;
    void skipMap(const std::string& name, const std::string& why);
};

// `length` bytes at `at` of the LBL area [areaOffset, areaOffset + areaLength),
// which the caller has checked to lie within it. Taken from `area`, the whole
// area read at the first call into it when that read succeeds; a damaged area
// is read piece by piece.
std::vector<uint8_t> areaBytes(const View& lbl, uint32_t areaOffset, uint32_t areaLength, std::vector<uint8_t>& area,
                               bool& read, uint64_t at, uint64_t length);

// The bytes without trailing spaces and NULs.
std::string trim(const uint8_t* bytes, size_t length);
