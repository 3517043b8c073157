#include "vector/curation/icon_export.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>

#include "vector/common/fail.hpp"
#include "vector/tags/styles.hpp"

namespace vector_export {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// A libpng write structure with its info structure, destroyed together.
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;

    PngWriter() = default;
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
    ~PngWriter()
    {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

// Writes header, image and end through libpng. A libpng error long-jumps
// back here; nothing in this frame needs destroying, so the jump skips no
// destructor. Returns false after such an error.
bool writeImage(png_structp png, png_infop info, png_uint_32 width, png_uint_32 height, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

// Writes the icon as an RGBA PNG into `out`; the png structures are
// destroyed before the caller closes the file.
void writePng(std::FILE* out, const std::string& path, const Icon& icon)
{
    PngWriter writer;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!writer.png) fail("PNG alloc failed");
    writer.info = png_create_info_struct(writer.png);
    if (!writer.info) fail("PNG alloc failed");

    // RGBA bytes, top row first; a transparent pixel (0) gives four zeros.
    const size_t width = icon.width > 0 ? size_t(icon.width) : 0;
    const size_t height = icon.height > 0 ? size_t(icon.height) : 0;
    std::vector<png_byte> image(width * height * 4, 0);
    for (size_t i = 0; i < width * height && i < icon.pixels.size(); ++i) {
        const uint32_t pixel = icon.pixels[i];
        image[4 * i] = png_byte(pixel >> 24);
        image[4 * i + 1] = png_byte(pixel >> 16);
        image[4 * i + 2] = png_byte(pixel >> 8);
        image[4 * i + 3] = png_byte(pixel);
    }
    std::vector<png_bytep> rows(height);
    for (size_t r = 0; r < height; ++r) rows[r] = image.data() + r * width * 4;

    png_init_io(writer.png, out);
    if (!writeImage(writer.png, writer.info, png_uint_32(icon.width), png_uint_32(icon.height), rows.data()))
        fail("PNG write failed: " + path);
}

void saveIcon(const std::string& path, const Icon& icon)
{
    FileHandle file(std::fopen(path.c_str(), "wb"));
    if (!file) fail("Cannot open icon " + path);
    writePng(file.get(), path, icon);
    // An icon is smaller than the stream buffer, so its bytes reach the disk
    // only here: a full disk shows at the close, not while libpng writes.
    if (std::fclose(file.release()) != 0) fail("PNG write failed: " + path);
}

} // namespace

void saveIcons(const std::string& dir)
{
    if (dir.empty()) return;
    std::filesystem::create_directories(dir);
    for (const auto& [code, icon] : gStyles.icons) {
        char name[24];
        std::snprintf(name, sizeof name, "0x%x.png", static_cast<unsigned>(code));
        saveIcon((std::filesystem::path(dir) / name).string(), icon);
    }
    std::cerr << "Exported " << gStyles.icons.size() << " TYP icons to " << dir << "\n";
}

} // namespace vector_export
