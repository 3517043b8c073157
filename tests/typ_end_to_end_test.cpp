#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "img/map.hpp"
#include "img/styles.hpp"
#include "support/command.hpp"
#include "support/img_builder.hpp"

// Defined with the icon export tests.
std::string pngLayout(const std::string& path);
std::vector<uint8_t> pngPixels(const std::string& path);

namespace {

// ---- The TYP text the test map was compiled from ----------------------------------

struct TextIcon {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // transparent pixels as four zero bytes
};

std::string unquoted(const std::string& line)
{
    size_t first = line.find('"');
    size_t last = line.rfind('"');
    return first == std::string::npos || last == first ? "" : line.substr(first + 1, last - first - 1);
}

// The day bitmaps of the [_point] sections of typ/fixture.txt, by code.
std::map<int, TextIcon> textIcons()
{
    std::ifstream in(std::string(VEXTREL_DATA) + "/typ/fixture.txt");
    std::map<int, TextIcon> icons;
    std::string line;
    bool point = false;
    int code = -1;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') point = line == "[_point]";
        if (!point) continue;
        if (line.rfind("Type=", 0) == 0) code = std::stoi(line.substr(5), nullptr, 16);
        if (line.rfind("DayXpm=", 0) != 0) continue;
        int colours = 0;
        TextIcon icon;
        std::istringstream(unquoted(line)) >> icon.width >> icon.height >> colours;
        std::map<char, std::vector<uint8_t>> palette;
        for (int i = 0; i < colours && std::getline(in, line); ++i) {
            const std::string entry = unquoted(line);  // "k c #rrggbb" or "k c none"
            const std::string value = entry.substr(4);
            if (value == "none") {
                palette[entry[0]] = {0, 0, 0, 0};
            } else {
                const unsigned long rgb = std::stoul(value.substr(1), nullptr, 16);
                palette[entry[0]] = {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255};
            }
        }
        for (int y = 0; y < icon.height && std::getline(in, line); ++y)
            for (char pixel : unquoted(line)) {
                const std::vector<uint8_t>& rgba = palette.at(pixel);
                icon.rgba.insert(icon.rgba.end(), rgba.begin(), rgba.end());
            }
        icons[code] = icon;
    }
    return icons;
}

std::vector<std::string> filesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string hexName(int code)
{
    char name[24];
    std::snprintf(name, sizeof name, "0x%x.png", unsigned(code));
    return name;
}

} // namespace

TEST(TypMap, StylesOfTheCompiledTypSubfile)
{
    const std::map<int, TextIcon> expected = textIcons();
    ASSERT_EQ(expected.size(), 4u);

    MapSet mapSet;
    mapSet.open(testMap("typ.img"));
    mapSet.parse();
    const Part* typ = nullptr;
    for (const auto& [name, types] : mapSet.parts)
        if (!typ && types.count("TYP")) typ = &types.at("TYP");
    ASSERT_NE(typ, nullptr);
    Styles styles;
    styles.load(*typ);

    EXPECT_EQ(styles.iconsLoaded, 4);
    ASSERT_EQ(styles.icons.size(), expected.size());
    for (const auto& [code, text] : expected) {
        SCOPED_TRACE(code);
        ASSERT_EQ(styles.icons.count(code), 1u);
        const Icon& icon = styles.icons.at(code);
        EXPECT_EQ(icon.width, text.width);
        EXPECT_EQ(icon.height, text.height);
        std::vector<uint8_t> rgba;
        for (uint32_t pixel : icon.pixels)
            for (int shift : {24, 16, 8, 0}) rgba.push_back(uint8_t(pixel >> shift));
        EXPECT_EQ(rgba, text.rgba);
    }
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
    const std::map<int, TextIcon> expected = textIcons();
    TempDir temp;
    const std::string dir = temp / "out/icons";
    // A stale file of an earlier run is written over.
    std::filesystem::create_directories(dir);
    writeFile(dir + "/0x6616.png", "stale");

    std::vector<std::string> names;
    for (const auto& [code, text] : expected) names.push_back(hexName(code));
    std::sort(names.begin(), names.end());

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        CommandResult result = runVextrel({"--input", testMap("typ.img"), "--inspect", "--icons-dir", dir});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.err.find("Maps=1 TYP icons=4 jobs=1\nExported 4 TYP icons to " + dir + "\n"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(filesIn(dir), names);
        for (const auto& [code, text] : expected) {
            SCOPED_TRACE(hexName(code));
            const std::string path = dir + "/" + hexName(code);
            EXPECT_EQ(pngLayout(path), std::to_string(text.width) + "x" + std::to_string(text.height) +
                                           " depth 8 colour 6 interlace 0: IHDR IDAT IEND");
            EXPECT_EQ(pngPixels(path), text.rgba);
        }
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
        if (line.rfind("<way ", 0) != 0) continue;
        std::smatch type;
        ASSERT_TRUE(std::regex_search(line, type, typeTag)) << line;
        size_t last = line.rfind("<tag ");
        lastTag[type[1]] = line.substr(last, line.find("/>", last) + 2 - last);
        coloured[type[1]] = coloured[type[1]] || line.find("<tag k=\"colour\"") != std::string::npos;
    }
    EXPECT_EQ(lastTag["0x10e00"], "<tag k=\"colour\" v=\"#ff0000\"/>");
    EXPECT_EQ(lastTag["0x10e01"], "<tag k=\"colour\" v=\"#0000ff\"/>");
    // No style for the yellow trail; the classic street has one but never
    // shows it.
    EXPECT_EQ(lastTag["0x10e02"], "<tag k=\"garmin:route_overlay\" v=\"yes\"/>");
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
    const std::string expected = errorOf([&] { std::filesystem::create_directories(dir); });
    ASSERT_NE(expected, "");
    CommandResult result = runVextrel({"--input", testMap("typ.img"), "--inspect", "--icons-dir", dir});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Maps=1 TYP icons=4 jobs=1\nERROR: " + expected + "\n");

    // One icon file: a directory stands in its place.
    const std::string icons = temp / "icons";
    std::filesystem::create_directories(icons + "/0x6616.png");
    result = runVextrel({"--input", testMap("typ.img"), "--inspect", "--icons-dir", icons});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.substr(result.err.find("ERROR")), "ERROR: Cannot open icon " + icons + "/0x6616.png\n");
    EXPECT_EQ(result.err.find("Exported"), std::string::npos);
}

TEST(TypMap, OnlyTheFirstTypByNameIsRead)
{
    using namespace imgtest;
    // A TYP subfile with one 4x4 solid icon under each code word given.
    auto typWith = [](std::vector<uint16_t> words) {
        Bytes typ(91, 0);
        putText(typ, 2, "GARMIN TYP");
        const size_t index = typ.size();
        for (uint16_t word : words) put32(typ, typ.size(), word);  // code word, record offset 0
        const size_t data = typ.size();
        const Bytes record = {0, 4, 4, 1, 0x00, 0x00, 0x00, 0xFF, 0, 0, 0, 0};
        typ.insert(typ.end(), record.begin(), record.end());
        put32(typ, 0x17, uint32_t(data));
        put32(typ, 0x33, uint32_t(index));
        put16(typ, 0x37, 4);
        put32(typ, 0x39, uint32_t(4 * words.size()));
        return typ;
    };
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
    EXPECT_EQ(result.err.substr(0, result.err.find("\n", result.err.find("Exported")) + 1),
              "Maps=1 TYP icons=1 jobs=1\nExported 1 TYP icons to " + dir + "\n");
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"0x2f06.png"});
    std::vector<uint8_t> red;
    for (int i = 0; i < 16; ++i) red.insert(red.end(), {255, 0, 0, 255});
    EXPECT_EQ(pngPixels(dir + "/0x2f06.png"), red);
}
