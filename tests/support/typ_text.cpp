/*
 * Reads the day bitmaps of point icons from a TYP source text and expands them to RGBA bytes. One
 * loop goes through the lines and remembers the section and the last type code; on a bitmap header
 * it reads the bitmap's own lines from the same stream. Every colour passes through the same
 * rounding of alpha, so the result can be compared with decoded icons.
 */
#include "support/typ_text.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::string unquoted(const std::string& line)
{
    // A line with no quote or just one gives an empty text.
    const size_t first = line.find('"');
    const size_t last = line.rfind('"');
    return first == std::string::npos || last == first ? "" : line.substr(first + 1, last - first - 1);
}

// "#rrggbb", "#rrggbbaa" or "none" as stored: alpha to its nearest step.
std::vector<uint8_t> rgbaOf(const std::string& colour)
{
    if (colour == "none") return {0, 0, 0, 0};
    if (colour.size() != 7 && colour.size() != 9) throw std::runtime_error("bad colour " + colour);
    const unsigned long value = std::stoul(colour.substr(1), nullptr, 16);
    const unsigned long rgb = colour.size() == 9 ? value >> 8 : value;
    const unsigned alpha = colour.size() == 9 ? unsigned(value & 0xFF) : 255;
    // Steps are 17 apart and adding 8 rounds to the nearest: 128 gives 136 / 17 = 8, stored as
    // 136, while 8 gives 0 and 9 gives 17.
    const unsigned stored = (alpha + 8) / 17 * 17;
    // A clear pixel drops its colour too, so that all clear pixels compare equal.
    if (stored == 0) return {0, 0, 0, 0};
    return {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), uint8_t(stored)};
}

} // namespace

std::map<int, TextIcon> textIcons(const std::string& path)
{
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::map<int, TextIcon> icons;
    std::string line;
    bool point = false;
    int code = -1;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') point = line == "[_point]";
        if (!point) continue;
        // Stays in force until the next Type line, so it has to come before the bitmap it names.
        if (line.rfind("Type=", 0) == 0) code = std::stoi(line.substr(5), nullptr, 16);
        if (line.rfind("DayXpm=", 0) != 0) continue;
        int colours = 0, perPixel = 0;
        TextIcon icon;
        std::istringstream(unquoted(line)) >> icon.width >> icon.height >> colours >> perPixel;
        if (colours == 0) {
            // True colour: the pixels' own colours, as many a line as given.
            std::string colour;
            // The size is tested before reading, or the line after a finished bitmap would be
            // swallowed.
            while (int(icon.rgba.size()) < 4 * icon.width * icon.height && std::getline(in, line)) {
                std::istringstream values(unquoted(line));
                while (values >> colour) {
                    const std::vector<uint8_t> rgba = rgbaOf(colour);
                    icon.rgba.insert(icon.rgba.end(), rgba.begin(), rgba.end());
                }
            }
        } else {
            // "symbol c colour", the symbol `perPixel` characters long.
            std::map<std::string, std::vector<uint8_t>> palette;
            for (int i = 0; i < colours && std::getline(in, line); ++i) {
                const std::string entry = unquoted(line);
                // The colour starts after the symbol and " c ": with one character a pixel, "a c
                // #ff0000" is cut at 4.
                palette[entry.substr(0, size_t(perPixel))] = rgbaOf(entry.substr(size_t(perPixel) + 3));
            }
            for (int y = 0; y < icon.height && std::getline(in, line); ++y) {
                const std::string row = unquoted(line);
                for (size_t at = 0; at + size_t(perPixel) <= row.size(); at += size_t(perPixel)) {
                    // A symbol missing from the palette throws from at().
                    const std::vector<uint8_t>& rgba = palette.at(row.substr(at, size_t(perPixel)));
                    icon.rgba.insert(icon.rgba.end(), rgba.begin(), rgba.end());
                }
            }
        }
        // Catches rows that are too long as well as a file that ends early.
        if (icon.rgba.size() != 4 * size_t(icon.width) * size_t(icon.height))
            throw std::runtime_error("short bitmap in " + path);
        icons[code] = icon;
    }
    return icons;
}
