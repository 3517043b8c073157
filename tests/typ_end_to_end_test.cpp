/*
 * Tests TYP styles and icons from the compiled subfile to the exported PNG files, the way colours
 * and the POI catalog. Expected icons come from the TYP source texts, read by a separate text
 * reader, so the decoder is not measured against itself. Some tests load the styles in process,
 * others run the binary and compare its standard error and files. Images built in memory cover
 * what the compiled test maps do not: several TYP subfiles in one image, and damaged records.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "img/map.hpp"
#include "img/styles.hpp"
#include "support/command.hpp"
#include "support/img_builder.hpp"
#include "support/typ_text.hpp"
#include "vector/curation/csv.hpp"

// Defined with the icon export tests.
std::string pngLayout(const std::string& path);
// Gives the pixels as RGBA bytes, in the same order as TextIcon::rgba.
std::vector<uint8_t> pngPixels(const std::string& path);

namespace {

std::map<int, TextIcon> fixtureIcons() { return textIcons(std::string(VEXTREL_DATA) + "/typ/fixture.txt"); }

// The styles of the first TYP subfile of a test map.
Styles typStyles(const std::string& map, IconKinds kinds = IconKinds::plain)
{
    MapSet mapSet;
    mapSet.open(testMap(map));
    mapSet.parse();
    // Takes the first part that has a TYP subfile and ignores later ones.
    for (const auto& [name, types] : mapSet.parts) {
        auto typ = types.find("TYP");
        if (typ == types.end()) continue;
        Styles styles;
        styles.load(typ->second, kinds);
        return styles;
    }
    throw std::runtime_error(map + " has no TYP subfile");
}

std::vector<uint8_t> rgbaOf(const Icon& icon)
{
    std::vector<uint8_t> rgba;
    // A pixel is packed with red in the top byte and alpha in the lowest: 0xFF0000FF gives 255, 0,
    // 0, 255.
    for (uint32_t pixel : icon.pixels)
        for (int shift : {24, 16, 8, 0}) rgba.push_back(uint8_t(pixel >> shift));
    return rgba;
}

std::vector<std::string> filesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    // Directory iteration has no fixed order, so names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
}

std::string hexName(int code)
{
    char name[24];
    std::snprintf(name, sizeof name, "0x%x.png", unsigned(code));
    return name;
}

// The styles hold exactly these icons.
void expectIcons(const Styles& styles, const std::map<int, TextIcon>& expected)
{
    // Equal counts, with every expected code found below, mean that no other code is present. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(styles.icons.size(), expected.size());
    for (const auto& [code, text] : expected) {
        SCOPED_TRACE(hexName(code));
        ASSERT_EQ(styles.icons.count(code), 1u);
        const Icon& icon = styles.icons.at(code);
        EXPECT_EQ(icon.width, text.width);
        EXPECT_EQ(icon.height, text.height);
        EXPECT_EQ(rgbaOf(icon), text.rgba);
    }
}

// `dir` holds one RGBA PNG file per icon, named after its code, with the
// icon's size and pixels, and nothing else.
void expectIconFiles(const std::string& dir, const std::map<int, TextIcon>& expected)
{
    std::vector<std::string> names;
    for (const auto& [code, text] : expected) names.push_back(hexName(code));
    // The map is in numeric order but filesIn sorts as text, where "0x10e00.png" comes before
    // "0x2a00.png".
    std::sort(names.begin(), names.end());
    EXPECT_EQ(filesIn(dir), names);
    for (const auto& [code, text] : expected) {
        SCOPED_TRACE(hexName(code));
        const std::string path = dir + "/" + hexName(code);
        // Colour type 6 is RGBA in PNG, so alpha is stored per pixel and not in a separate chunk.
        EXPECT_EQ(pngLayout(path), std::to_string(text.width) + "x" + std::to_string(text.height) +
                                       " depth 8 colour 6 interlace 0: IHDR IDAT IEND");
        EXPECT_EQ(pngPixels(path), text.rgba);
    }
}

} // namespace

TEST(TypMap, StylesOfTheCompiledTypSubfile)
{
    const std::map<int, TextIcon> expected = fixtureIcons();
    // Guards the expectation itself: a text reader that found no icons would otherwise agree with
    // a decoder that found none.
    ASSERT_EQ(expected.size(), 4u);

    const Styles styles = typStyles("typ.img");
    EXPECT_EQ(styles.iconsLoaded, 4);
    expectIcons(styles, expected);
    // The classic street has a style too; the yellow trail has none.
    const std::map<int, uint32_t> lines = {{0x06, 0x808080FF}, {0x10E00, 0xFF0000FF}, {0x10E01, 0x0000FFFF}};
    EXPECT_EQ(styles.lines.size(), lines.size());
    for (const auto& [code, colour] : lines) {
        ASSERT_EQ(styles.lines.count(code), 1u) << std::hex << code;
        EXPECT_EQ(styles.lines.at(code).colour, colour) << std::hex << code;
    }
}

TEST(TypMap, IconsDirGetsOnePngPerCodeWithTheTextPixels)
{
    const std::map<int, TextIcon> expected = fixtureIcons();
    TempDir temp;
    const std::string dir = temp / "out/icons";
    // A stale file of an earlier run is written over.
    std::filesystem::create_directories(dir);
    // 0x6616 is one of the icon codes, so the export has to replace this file for the comparison
    // of pixels to pass.
    writeFile(dir + "/0x6616.png", "stale");

    // The second run meets a directory full of its own files and must leave the same result.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        CommandResult result = runVextrel({"--input", testMap("typ.img"), "--inspect", "--icons-dir", dir});
        ASSERT_EQ(result.status, 0) << result.err;
        // Searched for rather than compared whole, because an inspecting run writes more lines
        // after these.
        EXPECT_NE(result.err.find("Maps=1 TYP icons=4 jobs=1\nExported 4 TYP icons to " + dir + "\n"),
                  std::string::npos)
            << result.err;
        expectIconFiles(dir, expected);
    }
}

TEST(TypMap, ExtendedLinesWithAStyleEndInTheirColour)
{
    TempDir temp;
    const std::string osm = temp / "typ.osm";
    CommandResult result = runVextrel({"--input", testMap("typ.img"), "--output", osm});
    ASSERT_EQ(result.status, 0) << result.err;

    // Every way by its type code: the text of its last tag, and whether any
    // tag is a colour.
    std::map<std::string, std::string> lastTag;
    std::map<std::string, bool> coloured;
    std::istringstream lines(readFile(osm));
    std::string line;
    const std::regex typeTag("<tag k=\"garmin:type\" v=\"([^\"]*)\"/>");
    while (std::getline(lines, line)) {
        // Relies on the converter writing a way with all its tags on one line, from the first
        // column.
        if (line.rfind("<way ", 0) != 0) continue;
        std::smatch type;
        ASSERT_TRUE(std::regex_search(line, type, typeTag)) << line;
        size_t last = line.rfind("<tag ");
        // Cuts from the last tag's start through its "/>", the 2 being the length of that ending.
        // Of several ways with one type, the last one read stays.
        lastTag[type[1]] = line.substr(last, line.find("/>", last) + 2 - last);
        // Once true for a type it stays true, so a single coloured way is enough to fail a type
        // that must have no colour.
        coloured[type[1]] = coloured[type[1]] || line.find("<tag k=\"colour\"") != std::string::npos;
    }
    // The style's colour 0xFF0000FF appears without its alpha byte. Were there no way of this
    // type, the lookup would give an empty text and the check would fail.
    EXPECT_EQ(lastTag["0x10e00"], "<tag k=\"colour\" v=\"#ff0000\"/>");
    EXPECT_EQ(lastTag["0x10e01"], "<tag k=\"colour\" v=\"#0000ff\"/>");
    // No style for the yellow trail; the classic street has one but never
    // shows it.
    EXPECT_EQ(lastTag["0x10e02"], "<tag k=\"garmin:route_overlay\" v=\"yes\"/>");
    // Without a street in the output the loop below would pass without having tested one.
    ASSERT_TRUE(coloured.count("0x6"));
    for (const auto& [code, hasColour] : coloured)
        EXPECT_EQ(hasColour, code == "0x10e00" || code == "0x10e01") << code;
}

TEST(TypMap, IconFailuresEndTheRun)
{
    TempDir temp;
    const std::string file = temp / "file";
    writeFile(file, "in the way");

    // The directory: the file system's own message.
    const std::string dir = file + "/icons";
    // The same call is made here to get the message, because its wording depends on the platform.
    // It fails because `file` is a regular file and cannot contain a directory.
    const std::string expected = errorOf([&] { std::filesystem::create_directories(dir); });
    ASSERT_NE(expected, "");
    CommandResult result = runVextrel({"--input", testMap("typ.img"), "--inspect", "--icons-dir", dir});
    EXPECT_EQ(result.status, 1);
    // Compared whole: the styles are loaded and counted before the directory is made, and nothing
    // follows the error.
    EXPECT_EQ(result.err, "Maps=1 TYP icons=4 jobs=1\nERROR: " + expected + "\n");

    // One icon file: a directory stands in its place.
    const std::string icons = temp / "icons";
    // A directory cannot be opened for writing as a file, which makes just this icon fail while
    // the icon directory itself is usable.
    std::filesystem::create_directories(icons + "/0x6616.png");
    result = runVextrel({"--input", testMap("typ.img"), "--inspect", "--icons-dir", icons});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.substr(result.err.find("ERROR")), "ERROR: Cannot open icon " + icons + "/0x6616.png\n");
    // The success line must not appear when an icon could not be written.
    EXPECT_EQ(result.err.find("Exported"), std::string::npos);
}

TEST(TypMap, OnlyTheFirstTypByNameIsRead)
{
    using namespace imgtest;
    // A TYP subfile with one 4x4 solid icon under each code word given.
    auto typWith = [](std::vector<uint16_t> words) {
        // The header is zero except for the signature and the fields set below. The index follows
        // it and the icon data follows the index, so both offsets are known only once the bytes
        // before them are in place.
        Bytes typ(91, 0);
        putText(typ, 2, "GARMIN TYP");
        const size_t index = typ.size();
        for (uint16_t word : words) put32(typ, typ.size(), word);  // code word, record offset 0
        const size_t data = typ.size();
        // The single colour is stored blue first: 00 00 FF is the red expected at the end. The
        // four zero bytes after it are the pixels, all of them index 0.
        const Bytes record = {0, 4, 4, 1, 0x00, 0x00, 0x00, 0xFF, 0, 0, 0, 0};
        typ.insert(typ.end(), record.begin(), record.end());
        put32(typ, 0x17, uint32_t(data));
        put32(typ, 0x33, uint32_t(index));
        put16(typ, 0x37, 4);
        // Length of the index in bytes, at four bytes for each code word.
        put32(typ, 0x39, uint32_t(4 * words.size()));
        return typ;
    };
    // The subfile added first has the name that sorts last, so file order and name order give
    // different answers. The three TYPs hold 3, 1 and 2 icons, so the count alone tells which was
    // read. Part 00000001 has a map but no TYP and must be passed over.
    ImgBuilder img;
    img.add("ZZZZZZZZ", "TYP", typWith({0x0520, 0x0521, 0x0522}));
    img.addMap("00000001", {});
    img.add("00000002", "TYP", typWith({0x05E6}));
    img.add("00000003", "TYP", typWith({0x0540, 0x0541}));
    TempDir temp;
    const std::string path = temp / "two-typ.img";
    const Bytes bytes = img.image();
    writeFile(path, std::string(bytes.begin(), bytes.end()));

    const std::string dir = temp / "icons";
    CommandResult result = runVextrel({"--input", path, "--inspect", "--icons-dir", dir});
    ASSERT_EQ(result.status, 0) << result.err;
    // Keeps the text up to the end of the "Exported" line; the lines on the map and the totals are
    // not part of this test.
    EXPECT_EQ(result.err.substr(0, result.err.find("\n", result.err.find("Exported")) + 1),
              "Maps=1 TYP icons=1 jobs=1\nExported 1 TYP icons to " + dir + "\n");
    // Code word 0x05E6 becomes 0x2f06: the bits above the low five give 0x2F, the low five give 6.
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"0x2f06.png"});
    std::vector<uint8_t> red;
    // 4 x 4 pixels of opaque red.
    for (int i = 0; i < 16; ++i) red.insert(red.end(), {255, 0, 0, 255});
    EXPECT_EQ(pngPixels(dir + "/0x2f06.png"), red);
}

// ---- Every icon kind (--all-icons) ----------------------------------------------------

namespace {

// The icons of icons.img, from the TYP text it was compiled from: colours
// exactly, alpha values as the nearest of the 16 steps the format holds.
std::map<int, TextIcon> kindIcons() { return textIcons(std::string(VEXTREL_MAPS) + "/icons.txt"); }

// The icons of icons.img the plain kinds take: tables of up to 128 opaque
// colours and a transparent index, 4 to 40 pixels a side.
const std::vector<std::string> plainIconFiles = {"0x2a00.png", "0x2a01.png", "0x6500.png", "0x6501.png"};

// Standard error of a run on icons.img that exports `count` icons into
// `dir`, without its Finished line.
std::string iconsRunStart(int count, const std::string& dir)
{
    // The same count appears as loaded and as exported, so a run that loses an icon between the
    // two does not match.
    return "Maps=1 TYP icons=" + std::to_string(count) + " jobs=1\nExported " + std::to_string(count) +
           " TYP icons to " + dir + "\n  map 80000001 finest=24 extended-route-bpc=24 24:0KiB \n";
}

} // namespace

TEST(TypIconKinds, EveryKindDecodesToTheTextPixels)
{
    const std::map<int, TextIcon> expected = kindIcons();
    ASSERT_EQ(expected.size(), 16u);

    const Styles all = typStyles("icons.img", IconKinds::all);
    EXPECT_EQ(all.iconsLoaded, 16);
    expectIcons(all, expected);

    // The plain kinds take only their own icons, with the same pixels.
    const Styles plain = typStyles("icons.img");
    // Four of the sixteen; the other twelve need IconKinds::all.
    EXPECT_EQ(plain.iconsLoaded, 4);
    std::vector<std::string> names;
    for (const auto& [code, icon] : plain.icons) {
        names.push_back(hexName(code));
        // at() throws if a plain icon is missing from the full set, so this also checks that the
        // plain icons are a subset.
        EXPECT_EQ(icon.pixels, all.icons.at(code).pixels) << hexName(code);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, plainIconFiles);
}

TEST(TypIconKinds, TheFlagAddsIconsAndLeavesThePlainOnesByteForByte)
{
    const std::map<int, TextIcon> expected = kindIcons();
    TempDir temp;
    // Separate directories, so that files from one run cannot hide what the other failed to write.
    const std::string allDir = temp / "all", plainDir = temp / "plain";
    const CommandResult all =
        runVextrel({"--input", testMap("icons.img"), "--inspect", "--all-icons", "--icons-dir", allDir});
    const CommandResult plain = runVextrel({"--input", testMap("icons.img"), "--inspect", "--icons-dir", plainDir});
    ASSERT_EQ(all.status, 0) << all.err;
    ASSERT_EQ(plain.status, 0) << plain.err;
    // Shared by both runs: the flag may change the icon counts but none of the map's totals.
    const std::string finished = "Finished 1 maps; lines=3 areas=2 rawPOIs=2 uniquePOItypes=2 parseStops=0 "
                                 "extendedOutsideBounds=0\n";
    EXPECT_EQ(all.err, iconsRunStart(16, allDir) + finished);
    EXPECT_EQ(plain.err, iconsRunStart(4, plainDir) + finished);

    expectIconFiles(allDir, expected);
    // The pixels of these files need no check of their own, since they are compared byte for byte
    // with files whose pixels were just checked.
    EXPECT_EQ(filesIn(plainDir), plainIconFiles);
    for (const std::string& name : plainIconFiles)
        EXPECT_EQ(readFile(plainDir + "/" + name), readFile(allDir + "/" + name)) << name;
}

TEST(TypIconKinds, CatalogColumnFollowsTheExportedIcons)
{
    // The church (0x2c0b) has an icon with alpha values, the inn (0x6501)
    // one the plain kinds take.
    TempDir temp;
    std::map<std::string, std::vector<std::vector<std::string>>> rows;
    // Both runs write to the same path, so each file is read before the next run replaces it.
    for (const bool flag : {false, true}) {
        std::vector<std::string> args = {"--input", testMap("icons.img"), "--inspect", "--poi-types-out",
                                         temp / "types.csv"};
        if (flag) args.push_back("--all-icons");
        const CommandResult result = runVextrel(args);
        ASSERT_EQ(result.status, 0) << result.err;
        for (const std::string& line : splitLines(readFile(temp / "types.csv")))
            rows[flag ? "all" : "plain"].push_back(vector_export::csvParse(line));
    }
    // A header row and one row for each of the two POI types.
    ASSERT_EQ(rows["plain"].size(), 3u);
    ASSERT_EQ(rows["all"].size(), 3u);
    std::map<std::string, std::string> plainIcon, allIcon;
    // Starts after the header. Column 0 is the type code and column 5 tells whether the type has
    // an icon. That column is collected by code, then blanked in both tables so that the rest can
    // be compared whole.
    for (size_t i = 1; i < 3; ++i) {
        plainIcon[rows["plain"][i][0]] = rows["plain"][i][5];
        allIcon[rows["all"][i][0]] = rows["all"][i][5];
        // Nothing else differs.
        rows["plain"][i][5] = rows["all"][i][5] = "";
    }
    EXPECT_EQ(plainIcon, (std::map<std::string, std::string>{{"0x2c0b", "no"}, {"0x6501", "yes"}}));
    EXPECT_EQ(allIcon, (std::map<std::string, std::string>{{"0x2c0b", "yes"}, {"0x6501", "yes"}}));
    // Includes the header and the order of the rows.
    EXPECT_EQ(rows["plain"], rows["all"]);
}

TEST(TypIconKinds, DamagedIconsOfEveryKindAreSkipped)
{
    using namespace imgtest;
    // 2x1, one colour with alpha (#123456, opaque) at one bit per pixel.
    const Bytes good = {0x01, 2, 1, 1, 0x20, 0x56, 0x34, 0x12, 0x00, 0x00};
    // Appends `bytes` filler bytes to a record's head. The cases count from the image size: 255
    // colours at 3 bytes are 765, plus 8 x 8 one-byte pixels, less one, gives 63 after the table.
    // True colour of 16 x 16 needs 768 bytes. With alpha a pixel takes three and a half bytes, so
    // 5 x 5 needs 87.5, rounded up to 88.
    auto record = [](Bytes head, size_t bytes, uint8_t fill = 0x11) {
        head.resize(head.size() + bytes, fill);
        return head;
    };
    // The damaged record ends the subfile; `missing` bytes more make it
    // whole (0: nothing does).
    struct Case {
        const char* what;
        Bytes damaged;
        size_t missing;
    } cases[] = {
        {"alpha table longer than the TYP", record({0x01, 8, 8, 200, 0x20}, 100), 700 + 512 - 100},
        {"255-colour table, pixels one byte short", record({0x01, 8, 8, 255, 0x00}, 765 + 63), 1},
        {"count 0, one byte short of true colour", record({0x01, 16, 16, 0, 0x00}, 767), 1},
        {"true colour with alpha one byte short", record({0x01, 5, 5, 0, 0x20}, 87), 1},
        {"true colour with a clear colour one byte short", record({0x01, 4, 4, 0, 0x10, 1, 2, 3}, 47), 1},
        {"zero width", record({0x01, 0, 8, 0, 0x00}, 300), 0},
        {"zero height", record({0x01, 8, 0, 1, 0x20}, 300), 0},
        {"every table colour clear", {0x01, 4, 4, 2, 0x20, 0, 0, 0, 0x0F, 0, 0, 0xF0, 0x44, 0x44, 0x44, 0x44}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TypContent content;
        // The intact icon comes first, at offset 0, and the damaged one starts right behind it, so
        // that anything cut off lies past the end of the data.
        content.points = {{0x05E6, 0}, {0x05E7, uint32_t(good.size())}};
        content.pointData = good;
        content.pointData.insert(content.pointData.end(), c.damaged.begin(), c.damaged.end());
        ImgBuilder img;
        img.addMap("00000001", {});
        img.add("00000001", "TYP", buildTyp(content));
        TempDir temp;
        const std::string path = temp / "damaged.img";
        const Bytes bytes = img.image();
        writeFile(path, std::string(bytes.begin(), bytes.end()));

        const std::string dir = temp / "icons";
        const CommandResult result = runVextrel({"--input", path, "--inspect", "--all-icons", "--icons-dir", dir});
        // A damaged icon is no error: the run succeeds, counts and exports the intact one and says
        // nothing of the other.
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "Maps=1 TYP icons=1 jobs=1\nExported 1 TYP icons to " + dir +
                                  "\n  map 00000001 finest=24 extended-route-bpc=24 \nFinished 1 maps; lines=0 "
                                  "areas=0 rawPOIs=0 uniquePOItypes=0 parseStops=0 extendedOutsideBounds=0\n");
        EXPECT_EQ(filesIn(dir), std::vector<std::string>{"0x2f06.png"});
        // Both pixels of the 2x1 icon, in RGBA order and fully opaque.
        EXPECT_EQ(pngPixels(dir + "/0x2f06.png"), (std::vector<uint8_t>{0x12, 0x34, 0x56, 255, 0x12, 0x34, 0x56, 255}));

        // Made whole, the record loads: the bound is exact.
        if (c.missing == 0) continue;
        // The damaged record is the last in the point data, so growing the data lengthens that
        // record and leaves the offsets unchanged.
        content.pointData.resize(content.pointData.size() + c.missing, 0x11);
        ImgBuilder whole;
        whole.addMap("00000001", {});
        whole.add("00000001", "TYP", buildTyp(content));
        const std::unique_ptr<MapSet> mapSet = whole.open();
        mapSet->parse();
        Styles styles;
        styles.load(mapSet->parts.at("00000001").at("TYP"), IconKinds::all);
        // The intact icon and the completed one, loaded in process this time without running the
        // binary.
        EXPECT_EQ(styles.iconsLoaded, 2);
    }
}
