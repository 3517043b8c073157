/*
 * Gives positions ascending ids and finds them again while holding only part of them in memory.
 * add puts a position into a hash table of recent ones; at the limit, flush sorts the table and
 * appends it as a run to a temporary file, keeping samples and the run's bounding box. find asks
 * the table first, then the runs entered in the position's grid cell, then the runs too wide for
 * the grid. add does not look for duplicates, so a caller has to call find first. Ids go on
 * counting through flush and clear.
 */
#include "vector/stage/node_ids.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include <unistd.h>

#include "vector/common/e7.hpp"
#include "vector/common/fail.hpp"

namespace vector_export {

namespace {

// Every 256th position of a run stays in memory, so that a search in a run
// reads one block of 2 KiB of the file.
constexpr size_t sampleStep = 256;
// Grid cells of 2^20 E7 units, about 0.1 degrees: a tile of a compiled map
// reaches a few of them. A box of more cells than this is tried for every
// position rather than entered in each of its cells.
constexpr int cellBits = 20;
constexpr uint64_t maxCellsOfRun = 4096;
// A power of two, as slotOf needs. The table is kept at most half full, so this size holds 8192
// positions before it grows.
constexpr size_t firstSlots = size_t(1) << 14;

// Shifts the signed range to start at 0, in 64 bits to avoid overflow: 0 gives 2048, the largest
// coordinate 4095.
uint32_t cellCoordinate(int32_t e7) { return uint32_t((int64_t(e7) + (int64_t(1) << 31)) >> cellBits); }

// Coordinates stay below 4096, so no key equals UINT64_MAX, which lastCell uses for no cell.
uint64_t cellKey(uint32_t x, uint32_t y) { return uint64_t(x) << 32 | y; }

struct RecentEntry {
    uint64_t position;
    uint32_t offset;
};

// Sorts by position, a byte at a time from the lowest (radix sort): a
// flush sorts every map's new positions, several times faster so than by
// comparisons. Bytes that all positions share, as the high bytes of the
// positions of one tile, take no pass.
void sortByPosition(std::vector<RecentEntry>& entries)
{
    size_t counts[8][256] = {};
    for (const RecentEntry& entry : entries)
        for (int byte = 0; byte < 8; ++byte) ++counts[byte][(entry.position >> (8 * byte)) & 0xff];
    std::vector<RecentEntry> sorted(entries.size());
    for (int byte = 0; byte < 8; ++byte) {
        size_t* count = counts[byte];
        if (std::find(count, count + 256, entries.size()) != count + 256) continue;
        size_t start = 0;
        // Turns counts into start positions: 3, 0, 2 become 0, 3, 3. Filling each range from its
        // front keeps entries with equal bytes in order, which preserves the sorting by the lower
        // bytes.
        for (int digit = 0; digit < 256; ++digit) start += std::exchange(count[digit], start);
        for (const RecentEntry& entry : entries) sorted[count[(entry.position >> (8 * byte)) & 0xff]++] = entry;
        entries.swap(sorted);
    }
}

// `slots` must be a power of two, or the mask would leave slots unreachable.
size_t slotOf(uint64_t position, size_t slots)
{
    return size_t((position * 0x9E3779B97F4A7C15ull) >> 32) & (slots - 1);
}

} // namespace

// The upper bound of 2^30 positions keeps offsets within 32 bits and the table, at most half full,
// within 2^31 slots.
NodeIds::NodeIds(std::string runFilePrefix, size_t recentLimit)
    : prefix(std::move(runFilePrefix)), limit(std::clamp<size_t>(recentLimit, 1, size_t(1) << 30))
{
}

// Returns 0 for an unknown position.
int64_t NodeIds::find(uint64_t position)
{
    if (recentCount > 0) {
        // The probe ends at the first free slot, which exists because the table is at most half
        // full. Stored offsets start at 1, so that 0 can mean free; offset 1 stands for
        // firstRecentId.
        const size_t mask = keys.size() - 1;
        for (size_t slot = slotOf(position, keys.size());; slot = (slot + 1) & mask) {
            if (offsets[slot] == 0) break;
            if (keys[slot] == position) return firstRecentId + offsets[slot] - 1;
        }
    }
    if (runs.empty()) return 0;
    const int32_t lon = lonOf(position), lat = latOf(position);
    auto tryRuns = [&](const std::vector<uint32_t>& indexes) -> int64_t {
        for (uint32_t index : indexes) {
            const Run& run = runs[index];
            if (lon < run.west || lon > run.east || lat < run.south || lat > run.north) continue;
            if (int64_t id = findInRun(run, position)) return id;
        }
        return 0;
    };
    if (const std::vector<uint32_t>* cell = cellRuns(cellKey(cellCoordinate(lon), cellCoordinate(lat))))
        if (int64_t id = tryRuns(*cell)) return id;
    return tryRuns(wideRuns);
}

void NodeIds::prefetch(uint64_t position) const
{
    if (recentCount == 0) return;
    const size_t slot = slotOf(position, keys.size());
    __builtin_prefetch(&offsets[slot]);
    __builtin_prefetch(&keys[slot]);
}

// Null when no run reaches the cell, and that is remembered too. The pointer leads into the grid,
// so flush and clear reset lastCell when they change it.
const std::vector<uint32_t>* NodeIds::cellRuns(uint64_t cell)
{
    // The positions of a way come one after the other: most share a cell.
    if (cell != lastCell) {
        const auto found = grid.find(cell);
        lastCell = cell;
        lastCellRuns = found == grid.end() ? nullptr : &found->second;
    }
    return lastCellRuns;
}

int64_t NodeIds::findInRun(const Run& run, uint64_t position)
{
    const uint64_t* first = samples.data() + run.firstSample;
    const uint64_t* last = first + (run.count + sampleStep - 1) / sampleStep;
    // Only the block before the first larger sample can hold the position. A run of 600 has
    // samples of entries 0, 256 and 512; if the one of 512 is the first larger, entries 256 to 511
    // are searched.
    const uint64_t* after = std::upper_bound(first, last, position);
    if (after == first) return 0;
    const size_t begin = size_t(after - first - 1) * sampleStep;
    const size_t end = std::min<size_t>(begin + sampleStep, run.count);

    const uint64_t runEnd = run.fileOffset + uint64_t(run.count) * 12;
    // Runs are only appended, so a mapping serves until a run ends beyond it. The old one is
    // dropped before the new one is made, so that both do not take up address space at once.
    if (!mapping || runEnd > mapping->size()) {
        try {
            mapping.reset();
            mapping.emplace(size_t(fileSize), osmium::util::MemoryMapping::mapping_mode::readonly, file.fd());
        } catch (const std::system_error& error) {
            fail(std::string("Unable to map temporary file of a worker: ") + error.what());
        }
    }
    const char* base = mapping->get_addr<char>() + run.fileOffset;
    const uint64_t* positions = reinterpret_cast<const uint64_t*>(base);
    const uint64_t* found = std::lower_bound(positions + begin, positions + end, position);
    if (found == positions + end || *found != position) return 0;
    // The id offsets follow all positions: in a run of 600 they start at byte 4800, and entry 10
    // has its own at 4840.
    uint32_t offset;
    std::memcpy(&offset, base + uint64_t(run.count) * 8 + uint64_t(found - positions) * 4, sizeof offset);
    return run.firstId + offset;
}

int64_t NodeIds::add(uint64_t position)
{
    if (recentCount >= limit) flush();
    if (2 * (recentCount + 1) > keys.size()) grow();
    const size_t mask = keys.size() - 1;
    size_t slot = slotOf(position, keys.size());
    while (offsets[slot] != 0) slot = (slot + 1) & mask;
    ++lastId;
    keys[slot] = position;
    offsets[slot] = uint32_t(lastId - firstRecentId + 1);
    ++recentCount;
    return lastId;
}

void NodeIds::grow()
{
    std::vector<uint64_t> oldKeys = std::exchange(keys, std::vector<uint64_t>(std::max(firstSlots, 2 * keys.size())));
    std::vector<uint32_t> oldOffsets = std::exchange(offsets, std::vector<uint32_t>(keys.size()));
    const size_t mask = keys.size() - 1;
    for (size_t i = 0; i < oldKeys.size(); ++i) {
        if (oldOffsets[i] == 0) continue;
        size_t slot = slotOf(oldKeys[i], keys.size());
        while (offsets[slot] != 0) slot = (slot + 1) & mask;
        keys[slot] = oldKeys[i];
        offsets[slot] = oldOffsets[i];
    }
}

void NodeIds::flush()
{
    if (recentCount == 0) return;
    std::vector<RecentEntry> entries;
    entries.reserve(recentCount);
    for (size_t i = 0; i < keys.size(); ++i)
        if (offsets[i] != 0) entries.push_back({keys[i], offsets[i] - 1});
    sortByPosition(entries);

    Run run{};
    run.west = run.south = INT32_MAX;
    run.east = run.north = INT32_MIN;
    run.firstSample = samples.size();
    std::vector<uint64_t> positions;
    std::vector<uint32_t> idOffsets;
    positions.reserve(entries.size());
    idOffsets.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto [position, offset] = entries[i];
        run.west = std::min(run.west, lonOf(position));
        run.east = std::max(run.east, lonOf(position));
        run.south = std::min(run.south, latOf(position));
        run.north = std::max(run.north, latOf(position));
        if (i % sampleStep == 0) samples.push_back(position);
        positions.push_back(position);
        idOffsets.push_back(offset);
    }
    run.count = uint32_t(entries.size());
    run.firstId = firstRecentId;
    run.fileOffset = (fileSize + 7) / 8 * 8;  // the positions stay aligned in the mapping
    // Written before the run is listed, so that find does not meet a run whose bytes failed to
    // reach the file.
    writeRun(positions, idOffsets, run.fileOffset);
    fileSize = run.fileOffset + uint64_t(run.count) * 12;

    const uint32_t index = uint32_t(runs.size());
    runs.push_back(run);
    const uint32_t x0 = cellCoordinate(run.west), x1 = cellCoordinate(run.east);
    const uint32_t y0 = cellCoordinate(run.south), y1 = cellCoordinate(run.north);
    // 64 by 64 cells are 4096 and still go into the grid; 64 by 65 make the run a wide one.
    if (uint64_t(x1 - x0 + 1) * (y1 - y0 + 1) > maxCellsOfRun) {
        wideRuns.push_back(index);
    } else {
        for (uint32_t x = x0; x <= x1; ++x)
            for (uint32_t y = y0; y <= y1; ++y) grid[cellKey(x, y)].push_back(index);
    }
    lastCell = UINT64_MAX;

    // Room for as many positions as this flush had: a table grown by one
    // large map is not cleared at the end of every small one after it.
    size_t slots = firstSlots;
    while (slots < 2 * recentCount) slots *= 2;
    if (keys.size() > slots) {
        keys = std::vector<uint64_t>(slots);
        offsets = std::vector<uint32_t>(slots);
    } else {
        // A key counts only where its offset is not 0, so clearing the offsets alone empties the
        // table.
        std::fill(offsets.begin(), offsets.end(), 0);
    }
    recentCount = 0;
    firstRecentId = lastId + 1;
}

// lastId stays, so later positions get new ids. The next add allocates the table again, and the
// next flush opens a new file.
void NodeIds::clear()
{
    keys = {};
    offsets = {};
    recentCount = 0;
    firstRecentId = lastId + 1;
    runs = {};
    samples = {};
    grid = {};
    wideRuns = {};
    lastCell = UINT64_MAX;
    lastCellRuns = nullptr;
    mapping.reset();
    file = FileHandle();
    fileSize = 0;
}

void NodeIds::writeRun(const std::vector<uint64_t>& positions, const std::vector<uint32_t>& idOffsets, uint64_t at)
{
    if (!file.open()) file = temporaryFile(prefix);
    // Moves `at` along, so the second call goes on where the first ended, and repeats after a
    // short or interrupted write. A write of 0 bytes is reported as a full disk.
    auto write = [&](const void* data, size_t bytes) {
        const char* next = static_cast<const char*>(data);
        while (bytes > 0) {
            const ssize_t written = ::pwrite(file.fd(), next, bytes, off_t(at));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0)
                fail(std::string("Unable to write temporary file of a worker: ") +
                     std::strerror(written < 0 ? errno : ENOSPC));
            next += written;
            at += uint64_t(written);
            bytes -= size_t(written);
        }
    };
    write(positions.data(), positions.size() * sizeof(uint64_t));
    write(idOffsets.data(), idOffsets.size() * sizeof(uint32_t));
}

} // namespace vector_export
