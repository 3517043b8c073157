/*
 * Turns the container's directory into maps. Directory entries are first gathered into block
 * chains per subfile, and chains that cover their declared size become parts, while the rest are
 * recorded as losses. Parts of one name are then grouped into the sections of a map, directly or
 * through the offsets in a GMP, and parseMap() decodes them. A map that fails is skipped with a
 * warning and the others go on; parse() itself fails when the container is unusable or no map is
 * left. Section views point into `parts`, so that table must stay in place while the maps are
 * used.
 */
#include <algorithm>
#include <cstring>
#include <iostream>
#include <new>
#include <stdexcept>

#include "img/bytes.hpp"
#include "img/fail.hpp"
#include "img/map.hpp"

namespace {

// The scan ends after maxEmptyRun entries in a row that are not in use, whether unused or
// unreadable.
constexpr uint64_t directoryStart = 0x600;
constexpr uint64_t entrySize = 512;
constexpr int maxEmptyRun = 25;

// trim() turns a blank name into an empty one, so both the empty and the space-led name are
// refused here.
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

// The pointer refers to the entry inside `sections` and is valid as long as that entry exists.
const View* Map::section(const std::string& type) const
{
    auto found = sections.find(type);
    return found == sections.end() ? nullptr : &found->second;
}

void MapSet::parse()
{
    // 2048 bytes are the 0x600-byte header plus one directory entry of 512.
    if (size < 2048) fail("IMG too small");
    uint8_t header[0x600];
    read(0, header, sizeof header);
    if (header[0] != 0) fail("XOR-obfuscated IMG: unsupported (no unlocking/decryption)");
    if (std::memcmp(header + 0x10, "DSKIMG", 6) != 0 || std::memcmp(header + 0x41, "GARMIN", 6) != 0)
        fail("Not a Garmin DSKIMG container");
    // The block size is a power of two whose exponent is the sum of two bytes: 9 and 2 give 2^11,
    // or 2048 bytes. The accepted range runs from 512 bytes to 4 MiB.
    int exponent = header[0x61] + header[0x62];
    if (exponent < 9 || exponent > 22) fail("Invalid block size in Garmin header");
    blockSize = uint64_t(1) << exponent;
    // The directory end is capped at the file size, so that no entry is read past it. When none is
    // declared, the scan covers at most the first 16 MiB.
    uint64_t declaredEnd = u32(header + 0x40C);
    uint64_t limit = declaredEnd != 0 ? std::min(declaredEnd, size) : std::min<uint64_t>(size, 0x1000000);

    std::map<Key, uint64_t> sizes;
    // The inner map is sorted by part number, so the pieces of a subfile join in the right order
    // even if their entries are listed in another.
    std::map<Key, std::map<uint16_t, std::vector<uint32_t>>> chains;
    // Of each subfile, the bytes its blocks hold before the first block
    // that lies past the end of the file, once one does.
    std::map<Key, uint64_t> cutAt;
    int emptyRun = 0;
    // Entries that are neither unused nor readable, counted as damage once
    // a readable one follows: past the last entry the directory may run on
    // into data.
    int unreadable = 0;
    for (uint64_t at = directoryStart; at + entrySize <= limit; at += entrySize) {
        uint8_t entry[entrySize];
        read(at, entry, entrySize);
        if (entry[0] != 1) {
            if (entry[0] != 0) ++unreadable;
            if (++emptyRun >= maxEmptyRun) break;
            continue;
        }
        emptyRun = 0;
        damagedEntries += unreadable;
        unreadable = 0;
        Key key{trim(entry + 1, 8), trim(entry + 9, 3)};
        if (skippedName(key.first) || key.second.empty()) continue;
        uint32_t entryBytes = u32(entry + 0x0C);
        uint16_t partNumber = u16(entry + 0x10);
        // The size comes from part 0 when that entry gives one; until then the first non-zero size
        // stands in. Zero never counts as a size.
        if (entryBytes != 0 && (sizes.count(key) == 0 || partNumber == 0)) sizes[key] = entryBytes;
        std::vector<uint32_t>& chain = chains[key][partNumber];
        // The 240 block numbers of 2 bytes fill the entry from 0x20 to its end at 512; 0xFFFF ends
        // a shorter list.
        for (int i = 0; i < 240; ++i) {
            uint16_t block = u16(entry + 0x20 + 2 * i);
            if (block == 0xFFFF) break;
            if (uint64_t(block) * blockSize >= size) {
                // Just the first block past the end sets the count. If three blocks of 2048 bytes
                // were listed before it, 6144 is kept for the warning.
                if (cutAt.count(key) == 0) {
                    uint64_t there = 0;
                    for (const auto& piece : chains[key]) there += uint64_t(piece.second.size()) * blockSize;
                    cutAt[key] = there;
                }
                continue;
            }
            chain.push_back(block);
        }
    }

    if (damagedEntries > 0)
        std::cerr << "Warning: directory damaged: " << damagedEntries
                  << " entries unreadable; the subfiles they list are lost\n";
    // Keys are visited in ascending order, which puts all losses of one name next to each other in
    // `losses`. The loops below that compare neighbouring names depend on this.
    for (const auto& [key, pieces] : chains) {
        auto known = sizes.find(key);
        uint64_t blocks = 0;
        for (const auto& piece : pieces) blocks += piece.second.size();
        // An empty subfile lists no block and loses nothing.
        if (known == sizes.end() && blocks == 0) continue;
        listed.insert(key);
        if (known == sizes.end()) {
            lose(key, "no size in the directory");
            continue;
        }
        Part part;
        // The part refers back to this object, so the MapSet must stay at its address while its
        // parts are in use.
        part.file = this;
        part.size = known->second;
        part.blockSize = blockSize;
        for (const auto& piece : pieces) part.blocks.insert(part.blocks.end(), piece.second.begin(), piece.second.end());
        // The last block may be partly unused, but the blocks together must cover the size: 5000
        // bytes in blocks of 2048 need three. With two, the subfile is left out as a loss.
        if (part.blocks.empty() || uint64_t(part.blocks.size()) * blockSize < part.size) {
            auto cut = cutAt.find(key);
            if (cut != cutAt.end())
                lose(key, std::to_string(std::min(cut->second, part.size)) + " of " + std::to_string(part.size) +
                              " bytes before the end of the file");
            else
                lose(key, std::to_string(std::min(uint64_t(part.blocks.size()) * blockSize, part.size)) + " of " +
                              std::to_string(part.size) + " bytes in the directory");
            continue;
        }
        parts[key.first][key.second] = std::move(part);
    }
    // The failure below ends parse() before the later loops could report the losses, so they are
    // printed here, one line per name.
    if (parts.empty()) {
        for (size_t i = 0; i < losses.size(); ++i)
            if (i == 0 || losses[i - 1].name != losses[i].name) warnLost(losses[i].name);
        fail("No usable Garmin FAT subfiles found");
    }

    for (const auto& [name, types] : parts) {
        Map map;
        map.name = name;
        map.allEncodings = allEncodings;
        for (const Loss& loss : losses)
            if (loss.name == name) map.lost.push_back(loss.type);
        auto gmp = types.find("GMP");
        std::string outside;  // the GMP's sections whose headers lie past its end
        // When a name has a GMP, its sections come from that subfile alone.
        if (gmp != types.end()) {
            const Part& combined = gmp->second;
            std::vector<uint8_t> head = combined.get(0, std::min<uint64_t>(64, combined.size));
            if (head.size() < 49 || std::memcmp(head.data() + 2, "GARMIN GMP", 10) != 0) {
                skipMap(name, "no GMP signature");
                continue;
            }
            const char* kinds[] = {"TRE", "RGN", "LBL", "NET", "NOD"};
            for (int k = 0; k < 5; ++k) {
                uint64_t at = u32(head.data() + 0x19 + 4 * k);
                if (at == 0) continue;
                // The base stays 0 while the header position is `at`, because offsets inside a
                // GMP's headers count from the start of the GMP and not from each header.
                if (at + 21 <= combined.size) map.sections[kinds[k]] = View{&combined, at, 0};
                else outside += std::string(outside.empty() ? "" : ", ") + kinds[k];
            }
        } else {
            for (const auto& [type, part] : types) map.sections[type] = View{&part, 0, 0};
        }
        // The reasons are tried from the most specific: lost from the directory, header outside
        // the GMP, then simply absent while the other one exists. A name with neither goes to
        // warnLost(), which stays silent if nothing was lost.
        if (!map.section("TRE") || !map.section("RGN")) {
            // A name without either that lost nothing is no map (a TYP, an
            // address index); one that lost them was.
            const char* missing = !map.section("TRE") ? "TRE" : "RGN";
            if (std::find(map.lost.begin(), map.lost.end(), missing) != map.lost.end())
                skipMap(name, lostText(name));
            else if (!outside.empty())
                skipMap(name, "its GMP ends before the header of its " + outside);
            else if (map.section("TRE") || map.section("RGN"))
                skipMap(name, std::string("no ") + missing);
            else
                warnLost(name);
            continue;
        }
        // Losing an optional subfile such as NET does not stop the map; it is reported and the map
        // is still decoded.
        warnLost(name);
        try {
            parseMap(map);
        } catch (const std::bad_alloc&) {
            throw;  // not the map's fault: the others would not fare better
        } catch (const std::exception& error) {
            skipMap(name, error.what());
            continue;
        }
        if (map.subdivisions.empty()) continue;
        // Moving the map leaves its views valid, as they point to the parts and not into the map.
        maps.push_back(std::move(map));
    }
    // The names all of whose subfiles were lost.
    for (size_t i = 0; i < losses.size(); ++i) {
        const Loss& loss = losses[i];
        // Names with at least one usable part were dealt with above, and a repeated name was
        // handled at its first loss.
        if (parts.count(loss.name) != 0 || (i > 0 && losses[i - 1].name == loss.name)) continue;
        bool map = false;
        for (size_t j = i; j < losses.size() && losses[j].name == loss.name; ++j)
            map = map || losses[j].type == "TRE" || losses[j].type == "RGN";
        if (map) skipMap(loss.name, lostText(loss.name));
        else warnLost(loss.name);
    }
    if (maps.empty())
        fail("No readable unlocked TRE/RGN maps found. May be unsupported NT variant, locked, or malformed IMG.");
}

void MapSet::lose(const Key& key, const std::string& what) { losses.push_back({key.first, key.second, what}); }

std::string MapSet::lostText(const std::string& name) const
{
    std::string text;
    for (const Loss& loss : losses) {
        if (loss.name != name) continue;
        text += text.empty() ? "lost " : ", ";
        text += loss.type + " (" + loss.what + ")";
    }
    return text;
}

void MapSet::warnLost(const std::string& name) const
{
    const std::string text = lostText(name);
    if (text.empty()) return;
    auto kept = parts.find(name);
    // The word "map" is added only when a TRE or RGN of that name was kept, so other subfiles are
    // not called maps.
    const bool map = kept != parts.end() && (kept->second.count("TRE") != 0 || kept->second.count("RGN") != 0);
    std::cerr << "Warning: " << (map ? "map " : "") << name << ": " << text << "\n";
}

void MapSet::skipMap(const std::string& name, const std::string& why)
{
    skipped.push_back(name);
    std::cerr << "Warning: skip map " << name << ": " << why << "\n";
}
