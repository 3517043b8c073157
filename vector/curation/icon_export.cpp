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

// Appends what libpng writes to the byte vector it was given.
void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + length);
}

void flushNothing(png_structp) {}

// Encodes the icon as an RGBA PNG into `bytes`; false when libpng fails.
bool encodePng(const Icon& icon, std::vector<uint8_t>& bytes)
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

    png_set_write_fn(writer.png, &bytes, appendBytes, flushNothing);
    return writeImage(writer.png, writer.info, png_uint_32(icon.width), png_uint_32(icon.height), rows.data());
}

void saveIcon(const std::string& path, const Icon& icon)
{
    FileHandle file(std::fopen(path.c_str(), "wb"));
    if (!file) fail("Cannot open icon " + path);
    std::vector<uint8_t> bytes;
    if (!encodePng(icon, bytes) || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        fail("PNG write failed: " + path);
    // An icon is smaller than the stream buffer, so its bytes reach the disk
    // only here: a full disk shows at the close, not at the write.
    if (std::fclose(file.release()) != 0) fail("PNG write failed: " + path);
}

} // namespace

std::vector<uint8_t> pngBytes(const Icon& icon)
{
    std::vector<uint8_t> bytes;
    if (!encodePng(icon, bytes)) fail("PNG write failed");
    return bytes;
}

void saveIcons(const std::string& dir, const std::function<void(const std::string&)>& creating)
{
    if (dir.empty()) return;
    auto create = [&creating](const std::string& path) {
        std::error_code ignored;
        if (creating && !std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) creating(path);
    };
    create(dir);
    std::filesystem::create_directories(dir);
    for (const auto& [code, icon] : gStyles.icons) {
        char name[24];
        std::snprintf(name, sizeof name, "0x%x.png", static_cast<unsigned>(code));
        const std::string path = (std::filesystem::path(dir) / name).string();
        create(path);
        saveIcon(path, icon);
    }
    std::cerr << "Exported " << gStyles.icons.size() << " TYP icons to " << dir << "\n";
}

} // namespace vector_export
