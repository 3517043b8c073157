#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "img/map.hpp"
#include "vector/common/options.hpp"
#include "vector/curation/poi_overrides.hpp"
#include "vector/walk/stats.hpp"

namespace vector_export {

// The bytes that map k left in a worker's manifest temp file.
struct ManifestSlice {
    size_t worker = 0;
    uint64_t begin = 0;
    uint64_t end = 0;
};

// What the workers share. Each worker i writes only stagePaths[i],
// manifestPaths[i] and stats[i], and the slices of the maps it converts;
// maps are handed out one at a time.
struct WorkerPool {
    bool hasOutput = false;
    std::vector<std::string> stagePaths;
    std::vector<std::string> manifestPaths;  // empty strings without a manifest
    // One per selected map when the manifest follows map order rather than
    // worker order (--rebuild), else empty.
    std::vector<ManifestSlice> manifestSlices;
    std::atomic<uint64_t> nextMap{0};
    // For the progress line: maps converted and their features so far.
    std::atomic<uint64_t> mapsDone{0};
    std::atomic<uint64_t> featuresDone{0};
    // Workers that have finished their stage: a worker finishing its own
    // sorts on that many threads more.
    std::atomic<unsigned> workersDone{0};
    std::vector<const Map*> selection;
    std::vector<Stats> stats;
    const Options& options;
    const Curation& curation;
    std::mutex errorLock;
    std::exception_ptr firstError;

    WorkerPool(const Options& options, const Curation& curation) : options(options), curation(curation) {}
};

// One worker: converts maps until none is left. Never throws; a failure is
// recorded in the pool's first-error slot.
void runWorker(WorkerPool& pool, size_t index);

// Runs one worker per stage path (on the calling thread when there is only
// one) and throws the first recorded error once all have ended.
void runWorkers(WorkerPool& pool);

} // namespace vector_export
