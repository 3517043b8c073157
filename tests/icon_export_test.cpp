#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/command.hpp"
#include "vector/curation/icon_export.hpp"
#include "vector/tags/styles.hpp"

using namespace vector_export;

// PNG readers shared with the end-to-end tests of the TYP map.

// The header fields and chunk sequence of a PNG file, e.g.
// "12x10 depth 8 colour 6 interlace 0: IHDR IDAT IEND" (runs of IDAT as one).
std::string pngLayout(const std::string& path)
{
    const std::string bytes = readFile(path);
    if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return "not a PNG";
    auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
               uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
    };
    std::ostringstream layout;
    std::string chunks, last;
    for (size_t at = 8; at + 12 <= bytes.size();) {
        const uint32_t length = be32(at);
        const std::string type = bytes.substr(at + 4, 4);
        if (type == "IHDR" && length == 13)
            layout << be32(at + 8) << "x" << be32(at + 12) << " depth " << int(uint8_t(bytes[at + 16])) << " colour "
                   << int(uint8_t(bytes[at + 17])) << " interlace " << int(uint8_t(bytes[at + 20]));
        if (type != last || type != "IDAT") chunks += " " + type;
        last = type;
        at += 12 + size_t(length);
    }
    return layout.str() + ":" + chunks;
}

// The pixels of a PNG file as 8-bit RGBA, top row first; empty when libpng
// cannot read it.
std::vector<uint8_t> pngPixels(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    return pixels;
}

namespace {

// Gives a test its own styles and puts the global ones back afterwards;
// collects what saveIcons writes to std::cerr.
class IconExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = gStyles;
        gStyles = Styles{};
        previous = std::cerr.rdbuf(captured.rdbuf());
    }
    void TearDown() override
    {
        std::cerr.rdbuf(previous);
        gStyles = saved;
    }
    std::string err() const { return captured.str(); }

    TempDir temp;
    Styles saved;
    std::ostringstream captured;
    std::streambuf* previous = nullptr;
};

// A 4x4 icon: opaque red, a transparent pixel, then colours that tell every
// channel apart, and a half-transparent pixel.
Icon sampleIcon()
{
    Icon icon;
    icon.width = 4;
    icon.height = 4;
    icon.pixels = {0xFF0000FF, 0x00000000, 0x123456FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFFFF, 0x01020304, 0x80808080,
                   0xA0B0C0FF, 0x000000FF, 0x00000000, 0x11223344, 0xFEDCBAFF, 0x0F0F0FFF, 0xF0F0F0FF, 0x00000001};
    return icon;
}

std::vector<uint8_t> rgbaOf(const Icon& icon)
{
    std::vector<uint8_t> bytes;
    for (uint32_t pixel : icon.pixels)
        for (int shift : {24, 16, 8, 0}) bytes.push_back(uint8_t(pixel >> shift));
    return bytes;
}

std::string errorOf(const std::string& dir)
{
    try {
        saveIcons(dir);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

} // namespace

TEST_F(IconExportTest, EmptyDirectoryDoesNothing)
{
    gStyles.icons[0x2F06] = sampleIcon();
    saveIcons("");
    EXPECT_EQ(err(), "");
}

TEST_F(IconExportTest, WritesOneRgbaPngPerCode)
{
    const Icon icon = sampleIcon();
    Icon tall;
    tall.width = 5;
    tall.height = 40;
    for (int i = 0; i < 200; ++i) tall.pixels.push_back(uint32_t(i) << 24 | uint32_t(199 - i) << 8 | 0xFF);
    gStyles.icons[0x2F06] = icon;
    gStyles.icons[0x11602] = tall;
    gStyles.icons[0] = icon;
    gStyles.iconsLoaded = 7;

    // Missing parents are created too.
    const std::string dir = temp / "a/b/icons";
    saveIcons(dir);
    EXPECT_EQ(err(), "Exported 3 TYP icons to " + dir + "\n");

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"0x0.png", "0x11602.png", "0x2f06.png"}));

    EXPECT_EQ(pngLayout(dir + "/0x2f06.png"), "4x4 depth 8 colour 6 interlace 0: IHDR IDAT IEND");
    EXPECT_EQ(pngPixels(dir + "/0x2f06.png"), rgbaOf(icon));
    EXPECT_EQ(pngLayout(dir + "/0x11602.png"), "5x40 depth 8 colour 6 interlace 0: IHDR IDAT IEND");
    EXPECT_EQ(pngPixels(dir + "/0x11602.png"), rgbaOf(tall));
    // Opaque red and the transparent pixel, byte for byte.
    const std::vector<uint8_t> pixels = pngPixels(dir + "/0x2f06.png");
    ASSERT_GE(pixels.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 8), (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 0, 0}));
}

TEST_F(IconExportTest, OverwritesEarlierFilesAndKeepsTheDirectory)
{
    const std::string dir = temp / "icons";
    std::filesystem::create_directory(dir);
    writeFile(dir + "/0x2f06.png", std::string(5000, 'x'));
    writeFile(dir + "/other.txt", "kept");
    gStyles.icons[0x2F06] = sampleIcon();
    saveIcons(dir);
    saveIcons(dir);
    EXPECT_EQ(pngPixels(dir + "/0x2f06.png"), rgbaOf(sampleIcon()));
    EXPECT_EQ(readFile(dir + "/other.txt"), "kept");
    EXPECT_EQ(err(), "Exported 1 TYP icons to " + dir + "\nExported 1 TYP icons to " + dir + "\n");
}

TEST_F(IconExportTest, NoIconsStillCreatesTheDirectoryAndReports)
{
    // The path is printed as given, trailing separator included.
    const std::string dir = temp / "x/y/";
    saveIcons(dir);
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_EQ(err(), "Exported 0 TYP icons to " + dir + "\n");
}

TEST_F(IconExportTest, DirectoryThatCannotBeCreated)
{
    const std::string file = temp / "file";
    writeFile(file, "not a directory");
    for (const std::string& dir : {file, file + "/icons"}) {
        SCOPED_TRACE(dir);
        // The file system's own message, whatever the library words it.
        const std::string expected = ::errorOf([&] { std::filesystem::create_directories(dir); });
        ASSERT_NE(expected, "");
        EXPECT_EQ(errorOf(dir), expected);
    }
    EXPECT_EQ(err(), "");
}

TEST_F(IconExportTest, IconFileThatCannotBeOpened)
{
    gStyles.icons[0x2F06] = sampleIcon();
    // A directory in the way of the icon file; with and without a trailing
    // separator on the directory, one separator joins the two.
    for (const std::string& dir : {temp / "icons", temp / "icons/"}) {
        SCOPED_TRACE(dir);
        std::filesystem::create_directories(temp / "icons/0x2f06.png");
        EXPECT_EQ(errorOf(dir), "Cannot open icon " + temp / "icons/0x2f06.png");
    }
    EXPECT_EQ(err(), "");
}

TEST_F(IconExportTest, FullDiskEndsTheExport)
{
    // The icon's bytes only leave the stream buffer when the file is closed.
    gStyles.icons[0x2F06] = sampleIcon();
    const std::string dir = temp / "icons";
    std::filesystem::create_directories(dir);
    std::filesystem::create_symlink("/dev/full", dir + "/0x2f06.png");
    EXPECT_EQ(errorOf(dir), "PNG write failed: " + dir + "/0x2f06.png");
    EXPECT_EQ(err().find("Exported"), std::string::npos);
}

TEST_F(IconExportTest, LibpngErrorEndsTheExport)
{
    // libpng refuses a zero width in the header.
    Icon empty;
    empty.width = 0;
    empty.height = 4;
    gStyles.icons[0x10E00] = empty;
    const std::string dir = temp / "icons";
    EXPECT_EQ(errorOf(dir), "PNG write failed: " + dir + "/0x10e00.png");
    // The partly written file stays; no summary line.
    EXPECT_TRUE(fileExists(dir + "/0x10e00.png"));
    EXPECT_EQ(err().find("Exported"), std::string::npos);
}
