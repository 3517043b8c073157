/*
 * Turns the directory of an image file into subfiles and the subfiles into decoded maps. Directory
 * entries are first collected by name and type, then joined into parts, and only then grouped into
 * maps for parseMap. The views of a map point into `parts`, and each part points back to this
 * object, so both must stay in place while the maps are in use. A map that cannot be decoded is
 * skipped with a warning; parsing fails when none remains.
 */
#include <cstring>
#include <iostream>
#include <new>
#include <stdexcept>

#include "img/bytes.hpp"
#include "img/fail.hpp"
#include "img/map.hpp"

namespace {

constexpr uint64_t directoryStart = 0x600;
constexpr uint64_t entrySize = 512;
// This many unused entries in a row end the scan before its limit.
constexpr int maxEmptyRun = 25;

using Key = std::pair<std::string, std::string>;

// A leading space is tested separately because trim strips only the end of a name.
bool skippedName(const std::string& name)
{
    return name.empty() || name[0] == ' ' || name == "MAPSOURC" || name == "SENDMAP2";
}

} // namespace

std::string trim(const uint8_t* bytes, size_t length)
{
    while (length > 0 && (bytes[length - 1] == ' ' || bytes[length - 1] == 0)) --length;
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

const View* Map::section(const std::string& type) const
{
    auto found = sections.find(type);
    return found == sections.end() ? nullptr : &found->second;
}

void MapSet::parse()
{
    // 2048 bytes are the 0x600 bytes of header plus one directory entry of 512.
    if (size < 2048) fail("IMG too small");
    uint8_t header[0x600];
    read(0, header, sizeof header);
    if (header[0] != 0) fail("XOR-obfuscated IMG: unsupported (no unlocking/decryption)");
    if (std::memcmp(header + 0x10, "DSKIMG", 6) != 0 || std::memcmp(header + 0x41, "GARMIN", 6) != 0)
        fail("Not a Garmin DSKIMG container");
    int exponent = header[0x61] + header[0x62];
    if (exponent < 9 || exponent > 22) fail("Invalid block size in Garmin header");
    blockSize = uint64_t(1) << exponent;
    uint64_t declaredEnd = u32(header + 0x40C);
    // Without a declared end the directory scan stops at 16 MiB at the latest.
    uint64_t limit = declaredEnd != 0 ? std::min(declaredEnd, size) : std::min<uint64_t>(size, 0x1000000);

    std::map<Key, uint64_t> sizes;
    std::map<Key, std::map<uint16_t, std::vector<uint32_t>>> chains;
    int emptyRun = 0;
    for (uint64_t at = directoryStart; at + entrySize <= limit; at += entrySize) {
        uint8_t entry[entrySize];
        read(at, entry, entrySize);
        if (entry[0] != 1) {
            if (++emptyRun >= maxEmptyRun) break;
            continue;
        }
        emptyRun = 0;
        Key key{trim(entry + 1, 8), trim(entry + 9, 3)};
        if (skippedName(key.first) || key.second.empty()) continue;
        uint32_t entryBytes = u32(entry + 0x0C);
        uint16_t partNumber = u16(entry + 0x10);
        // The size in part 0 wins wherever it appears; a size from another part only stands in
        // until then.
        if (entryBytes != 0 && (sizes.count(key) == 0 || partNumber == 0)) sizes[key] = entryBytes;
        // Keyed by part number, so the blocks join in the right order even when the entries are
        // shuffled.
        std::vector<uint32_t>& chain = chains[key][partNumber];
        for (int i = 0; i < 240; ++i) {
            uint16_t block = u16(entry + 0x20 + 2 * i);
            if (block == 0xFFFF) break;
            // Blocks that start past the end of the file are dropped; a subfile left too short by
            // this fails the size check below.
            if (uint64_t(block) * blockSize >= size) continue;
            chain.push_back(block);
        }
    }

    for (const auto& [key, pieces] : chains) {
        auto known = sizes.find(key);
        if (known == sizes.end()) continue;
        Part part;
        part.file = this;
        part.size = known->second;
        part.blockSize = blockSize;
        for (const auto& piece : pieces) part.blocks.insert(part.blocks.end(), piece.second.begin(), piece.second.end());
        // Three blocks of 16384 bytes hold 49152, enough for a size of 40000 but not for 50000.
        if (part.blocks.empty() || uint64_t(part.blocks.size()) * blockSize < part.size) continue;
        parts[key.first][key.second] = std::move(part);
    }
    if (parts.empty()) fail("No usable Garmin FAT subfiles found");

    for (const auto& [name, types] : parts) {
        Map map;
        map.name = name;
        map.allEncodings = allEncodings;
        auto gmp = types.find("GMP");
        // A GMP subfile holds all sections in one part, so it takes precedence over separate
        // subfiles of the same name.
        if (gmp != types.end()) {
            const Part& combined = gmp->second;
            std::vector<uint8_t> head = combined.get(0, std::min<uint64_t>(64, combined.size));
            if (head.size() < 49 || std::memcmp(head.data() + 2, "GARMIN GMP", 10) != 0) continue;
            const char* kinds[] = {"TRE", "RGN", "LBL", "NET", "NOD"};
            for (int k = 0; k < 5; ++k) {
                uint64_t at = u32(head.data() + 0x19 + 4 * k);
                // Zero marks an absent section; the 21 bytes are those before the first
                // type-specific field at 0x15.
                if (at != 0 && at + 21 <= combined.size) map.sections[kinds[k]] = View{&combined, at, 0};
            }
        } else {
            for (const auto& [type, part] : types) map.sections[type] = View{&part, 0, 0};
        }
        // parseMap dereferences both sections without a test.
        if (!map.section("TRE") || !map.section("RGN")) continue;
        try {
            parseMap(map);
        } catch (const std::bad_alloc&) {
            throw;  // not the map's fault: the others would not fare better
        } catch (const std::exception& error) {
            std::cerr << "Warning: skip map " << name << ": " << error.what() << "\n";
            continue;
        }
        if (map.subdivisions.empty()) continue;
        maps.push_back(std::move(map));
    }
    if (maps.empty())
        fail("No readable unlocked TRE/RGN maps found. May be unsupported NT variant, locked, or malformed IMG.");
}
