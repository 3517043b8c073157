/*
 * Converts the selected maps on one or more workers, which draw map indexes from a shared counter
 * and write to their own stage, manifest and statistics. A worker finishes its stage once the
 * counter runs out. Exceptions are held in the pool until the workers have ended, then the first
 * is thrown again.
 */
#include "vector/workers.hpp"

#include <fstream>
#include <memory>

#include "vector/common/fail.hpp"
#include "vector/common/threads.hpp"
#include "vector/progress.hpp"
#include "vector/stage/store.hpp"
#include "vector/walk/map_walker.hpp"

namespace vector_export {

void runWorker(WorkerPool& pool, size_t index)
{
    try {
        std::unique_ptr<Store> store;
        if (pool.hasOutput) {
            store = std::make_unique<Store>(pool.stagePaths[index], pool.options.rebuild);
            if (pool.options.routing) store->addRelations();
        }
        std::ofstream manifest;
        const std::string& manifestPath = pool.manifestPaths[index];
        if (!manifestPath.empty()) {
            manifest.open(manifestPath, std::ios::binary | std::ios::trunc);
            if (!manifest.is_open()) fail("Cannot write POI manifest");
        }
        for (;;) {
            // The atomic step gives each index to one worker. The counter runs on past the last
            // map, hence the test with >=.
            uint64_t k = pool.nextMap.fetch_add(1);
            if (k >= pool.selection.size()) break;
            // A reference, so the sum after processMap sees the new counts: 100 before and 130
            // after add 30 to the progress.
            const Stats& stats = pool.stats[index];
            const uint64_t before = stats.lines + stats.areas + stats.rawPOIs;
            if (store) store->origin.map = uint32_t(k);
            const bool sliced = manifest.is_open() && !pool.manifestSlices.empty();
            const uint64_t begin = sliced ? uint64_t(manifest.tellp()) : 0;
            processMap(*pool.selection[k], store.get(), pool.stats[index], pool.options, pool.curation,
                       manifest.is_open() ? &manifest : nullptr);
            // Stored by map index, so the rows can be put in map order whichever worker wrote
            // them.
            if (sliced) pool.manifestSlices[k] = ManifestSlice{index, begin, uint64_t(manifest.tellp())};
            pool.featuresDone += stats.lines + stats.areas + stats.rawPOIs - before;
            ++pool.mapsDone;
        }
        // The index of positions is built only for a stage that outlives the
        // run or that the rebuild reads by position, to find what several
        // stages share: the merge reads nodes in id order and removes the
        // stage.
        const bool indexed = pool.options.keepTemp || (pool.options.rebuild && pool.stagePaths.size() > 1);
        if (store) store->finish(indexed, pool.workersDone.load());
        // Raised only after finish, so a worker does not count itself among those done.
        ++pool.workersDone;
        if (manifest.is_open()) {
            manifest.close();
            // Closing flushes the buffer, so the test comes afterwards to catch late write errors
            // too.
            if (manifest.fail()) fail("Cannot write POI manifest");
        }
    } catch (...) {
        std::lock_guard<std::mutex> hold(pool.errorLock);
        if (!pool.firstError) pool.firstError = std::current_exception();
    }
}

void runWorkers(WorkerPool& pool)
{
    size_t count = pool.stagePaths.size();
    {
        // The inner block ends the progress line before an error is thrown again.
        ProgressLine progress(pool);
        if (count == 1) {
            runWorker(pool, 0);
        } else {
            // Workers that are already running take no further map.
            runThreads(count, [&pool](size_t i) { runWorker(pool, i); },
                       [&pool] { pool.nextMap = pool.selection.size(); });
        }
    }
    if (pool.firstError) std::rethrow_exception(pool.firstError);
}

} // namespace vector_export
