#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <osmium/util/memory_mapping.hpp>

#include "vector/common/temp_file.hpp"

namespace vector_export {

// The node id a stage has given each E7 position (packed by packPosition),
// kept beside the stage so that a way's nodes are found without asking the
// stage's index of positions. That index, kept up to date row by row, was
// what made a vertex cost more the larger the stage grew: the nodes of a
// map are spread over every part of an index in longitude order that the
// maps of its column of tiles share, so each map touched all of it. The
// stage now builds the index once at its end, in one sort.
//
// The positions given ids since the last flush are held in a hash table
// (12 bytes a slot); a flush, at the end of every map or when the table
// holds `recentLimit` positions, sorts them into a run written to a
// temporary file (12 bytes a position) and remembers the run's box. A
// position not in the table is sought only in the runs whose boxes hold it,
// found through a grid of cells: tiles meet only along their borders, so
// nearly every new position is known to be new without reading a run.
//
// Ids are handed out 1, 2, 3, ... in the order positions are added, just as
// the stage's table numbers its rows.
class NodeIds {
public:
    // Runs go to a temporary file named `runFilePrefix` and a unique end,
    // made at the first flush and removed as soon as it is open.
    explicit NodeIds(std::string runFilePrefix, size_t recentLimit = size_t(1) << 20);
    NodeIds(const NodeIds&) = delete;
    NodeIds& operator=(const NodeIds&) = delete;

    // The id of `position`, 0 when it has none yet.
    int64_t find(uint64_t position);
    // Asks the processor to fetch where find(position) will look first: a
    // way's points looked up after all of them were announced wait for
    // memory once rather than once each.
    void prefetch(uint64_t position) const;
    // Gives `position`, which has no id yet, the next id.
    int64_t add(uint64_t position);
    // Moves the positions added since the last flush into a run.
    void flush();
    // Forgets every position, giving back the memory and the runs' file
    // (the stage is complete); ids go on from last().
    void clear();
    // The last id handed out, 0 before the first.
    int64_t last() const { return lastId; }

private:
    struct Run {
        int32_t west, south, east, north;
        uint64_t fileOffset;  // positions, then the ids' offsets from firstId
        uint32_t count;
        int64_t firstId;
        size_t firstSample;  // in samples: the run's every sampleStep-th position
    };

    int64_t findInRun(const Run& run, uint64_t position);
    const std::vector<uint32_t>* cellRuns(uint64_t cell);
    void grow();
    void writeRun(const std::vector<uint64_t>& positions, const std::vector<uint32_t>& offsets, uint64_t at);

    std::string prefix;
    size_t limit;
    int64_t lastId = 0;

    // Open addressing over positions; an offset of 0 marks a free slot,
    // others are 1 + the id's distance from firstRecentId.
    std::vector<uint64_t> keys;
    std::vector<uint32_t> offsets;
    size_t recentCount = 0;
    int64_t firstRecentId = 1;

    std::vector<Run> runs;
    std::vector<uint64_t> samples;
    // Runs by the grid cells their boxes reach; boxes of too many cells are
    // tried for every position instead.
    std::unordered_map<uint64_t, std::vector<uint32_t>> grid;
    std::vector<uint32_t> wideRuns;
    uint64_t lastCell = UINT64_MAX;
    const std::vector<uint32_t>* lastCellRuns = nullptr;

    FileHandle file;
    uint64_t fileSize = 0;
    // Read-only, of the file as long as it was when a search last needed
    // more of it.
    std::optional<osmium::util::MemoryMapping> mapping;
};

} // namespace vector_export
