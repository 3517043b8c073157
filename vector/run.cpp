#include "vector/run.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "img/map.hpp"
#include "vector/common/e7.hpp"
#include "vector/common/existing.hpp"
#include "vector/common/fail.hpp"
#include "vector/common/interrupt.hpp"
#include "vector/common/options.hpp"
#include "vector/curation/icon_export.hpp"
#include "vector/curation/manual_pois.hpp"
#include "vector/curation/name_fixes.hpp"
#include "vector/curation/poi_overrides.hpp"
#include "vector/curation/poi_types.hpp"
#include "vector/curation/report.hpp"
#include "vector/curation/standard_tags.hpp"
#include "vector/curation/suggest.hpp"
#include "vector/curation/type_catalog.hpp"
#include "vector/merge/merge.hpp"
#include "vector/rebuild/repair_report.hpp"
#include "vector/rebuild/spill.hpp"
#include "vector/rebuild/writer.hpp"
#include "vector/stage/sqlite.hpp"
#include "vector/tags/styles.hpp"
#include "vector/warning_log.hpp"
#include "vector/workers.hpp"

namespace vector_export {

namespace {

void loadTypStyles(const MapSet& mapSet, IconKinds kinds)
{
    for (const auto& [name, types] : mapSet.parts) {
        auto typ = types.find("TYP");
        if (typ == types.end()) continue;
        gStyles.load(typ->second, kinds);
        return;
    }
}

// Strict comparisons keep maps that merely touch the box. The limit counts only maps that passed
// the box: with a limit of 2 and only the first of five maps outside, the second and third are
// chosen. A limit of 0 or less means none. The result points into mapSet, which must outlive it.
std::vector<const Map*> selectMaps(const MapSet& mapSet, const Options& options)
{
    std::vector<const Map*> selection;
    for (const Map& map : mapSet.maps) {
        if (options.hasBbox && (map.west > options.east || options.west > map.east || map.south > options.north ||
                                options.south > map.north))
            continue;
        if (options.limitMaps > 0 && selection.size() >= size_t(options.limitMaps)) break;
        selection.push_back(&map);
    }
    return selection;
}

// The box the output's header names: the boxes of the maps converted,
// together, within --bbox when there is one. None without maps.
std::optional<Bounds> outputBounds(const std::vector<const Map*>& selection, const Options& options)
{
    if (selection.empty()) return std::nullopt;
    double west = 180, south = 90, east = -180, north = -90;
    for (const Map* map : selection) {
        west = std::min(west, map->west);
        south = std::min(south, map->south);
        east = std::max(east, map->east);
        north = std::max(north, map->north);
    }
    if (options.hasBbox) {
        west = std::max(west, options.west);
        south = std::max(south, options.south);
        east = std::min(east, options.east);
        north = std::min(north, options.north);
    }
    return Bounds{toE7(south), toE7(west), toE7(north), toE7(east)};
}

// Copies bytes [begin, end) of `in` to `out`.
void copyBytes(std::ifstream& in, uint64_t begin, uint64_t end, std::ofstream& out, const std::string& path)
{
    // A stream with a failure left from earlier would not seek. A part that never opened is caught
    // by the read below.
    in.clear();
    in.seekg(std::streamoff(begin));
    std::string chunk;
    for (uint64_t left = end - begin; left > 0;) {
        checkInterrupt();
        // At most 1 MiB at a time, so that an interrupt can act in between: 2.5 MiB take reads of
        // 1, 1 and 0.5 MiB.
        chunk.resize(size_t(std::min<uint64_t>(left, uint64_t(1) << 20)));
        if (!in.read(chunk.data(), std::streamsize(chunk.size()))) fail("Cannot read " + path);
        out.write(chunk.data(), std::streamsize(chunk.size()));
        left -= chunk.size();
    }
}

// The workers' temp files follow each other in worker order; with slices,
// the maps' rows follow each other in map order, whichever worker wrote
// them.
void assembleManifest(const std::string& path, const std::vector<std::string>& parts,
                      const std::vector<ManifestSlice>& slices, CreatedFiles& created)
{
    refuseExisting(path, "Manifest exists; refuse overwrite", Naming::withoutPath);
    std::ofstream out(path, std::ios::binary);
    if (!out.is_open()) fail("Cannot write " + path);
    created.add(path);
    out << "mapset,kind,code,lat,lon,name\n";
    if (slices.empty()) {
        for (const std::string& part : parts) {
            checkInterrupt();
            std::ifstream in(part, std::ios::binary);
            if (in.is_open() && in.peek() != std::ifstream::traits_type::eof()) out << in.rdbuf();
        }
    } else {
        std::vector<std::ifstream> ins;
        for (const std::string& part : parts) ins.emplace_back(part, std::ios::binary);
        for (const ManifestSlice& slice : slices)
            if (slice.end > slice.begin)
                copyBytes(ins.at(slice.worker), slice.begin, slice.end, out, parts[slice.worker]);
    }
    for (const std::string& part : parts) {
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
    }
    out.close();
    if (out.fail()) fail("Cannot write " + path);
}

// Adds a worker's counts and examples of each type into the run's.
void mergeCatalog(PoiCatalog& into, const PoiCatalog& from, int examples)
{
    for (const auto& [type, info] : from) {
        PoiTypeInfo& merged = into[type];
        merged.count += info.count;
        merged.named += info.named;
        merged.written += info.written;
        merged.untagged += info.untagged;
        merged.collapsed += info.collapsed;
        mergeNameWords(merged, info);
        for (const Sample& sample : info.samples) addSample(merged, sample, examples);
    }
}

// What helps a run that ran out of memory, for the line after the error.
std::string memoryHint(const Options& options)
{
    std::string hint = "Hint: ";
    if (options.jobs > 1) hint += "fewer --jobs need less memory";
    if (options.rebuild) {
        if (options.jobs > 1) hint += "; ";
        hint += "--rebuild holds 8 bytes for each distinct position of all maps, 4 for each way vertex and "
                "about 110 for each vertex of the areas it dissolves at once; a lower --rebuild-memory moves "
                "positions and vertices to a temporary file (see MEMORY in vextrel(1))";
    }
    if (options.jobs == 1 && !options.rebuild) hint += "--jobs 1 without --rebuild needs the least memory";
    return hint;
}

// Writes an inventory that is complete once written (a catalog, the icons)
// through `write(creating)`, which tells `creating` each path it is about to
// create. Those files go when the writing fails half way, and stay
// whatever fails later.
template <typename Write>
void writeInventory(CreatedFiles& created, Write write)
{
    std::vector<std::string> made;
    write([&](const std::string& path) {
        created.add(path);
        made.push_back(path);
    });
    for (const std::string& path : made) created.keep(path);
}

// The same for a catalog at `path`, written by `write()`; an empty path
// asks for none.
template <typename Write>
void writeCatalog(CreatedFiles& created, const std::string& path, Write write)
{
    writeInventory(created, [&](const auto& creating) {
        if (!path.empty() && !exists(path)) creating(path);
        write();
    });
}

// The curated tables the workers read, all loaded before the first starts:
// the POI rules and name fixes into their own tables, the rest into the
// value returned, which the driver hands down.
Curation loadCuration(const Options& options)
{
    Curation curation;
    if (options.standardTags) loadStandardTags(curation);
    loadOverrides(options.poiOverrides);
    loadOverrides(options.lineOverrides, curation.lineOverrides, "line");
    loadOverrides(options.areaOverrides, curation.areaOverrides, "area");
    loadNameFixes(options.poiNameFixes);
    return curation;
}

// Reads the container's directory, its maps' headers and its TYP.
void parseContainer(MapSet& mapSet, const Options& options)
{
    mapSet.open(options.input);
    mapSet.allEncodings = options.allEncodings;
    mapSet.parse();
    loadTypStyles(mapSet, options.allIcons ? IconKinds::all : IconKinds::plain);
    std::cerr << "Maps=" << mapSet.maps.size() << " TYP icons=" << gStyles.iconsLoaded << " jobs=" << options.jobs
              << "\n";
}

void exportIcons(const Options& options, CreatedFiles& created)
{
    writeInventory(created, [&](const auto& creating) { saveIcons(options.iconsDir, creating); });
}

// Everything the run writes that the user named. Refused before the
// conversion, so that an existing file does not cost a whole conversion.
void refuseExistingFiles(const Options& options, bool hasOutput)
{
    if (hasOutput && !isStandardOutput(options.output))
        refuseExisting(options.output, "Output already exists; refuse overwrite");
    refuseExisting(options.poiManifest, "Manifest exists; refuse overwrite", Naming::withoutPath);
    refuseExisting(options.report, "Report exists; refuse overwrite");
    refuseExisting(options.rebuildReport, "Rebuild report exists; refuse overwrite");
    if (!options.suggestRules.empty())
        for (const std::string& path : suggestedRulePaths(options.suggestRules))
            refuseExisting(path, "Suggested rules exist; refuse overwrite");
}

// Names each worker's stage and manifest temp file, refusing those that
// exist; `created` removes them should the run fail.
void nameStages(WorkerPool& pool, const Options& options, CreatedFiles& created)
{
    const size_t workers = std::max<size_t>(1, std::min(size_t(options.jobs), pool.selection.size()));
    const std::string stageBase = !options.temp.empty()     ? options.temp
                                  : !options.output.empty() ? temporaryBase(options.output) + ".stage.sqlite"
                                                            : options.input + ".stage.sqlite";
    for (size_t i = 0; i < workers; ++i) {
        std::string stage = stageBase + ".worker" + std::to_string(i) + ".sqlite";
        if (pool.hasOutput) refuseExisting(stage, "Stage exists");
        std::string manifest;
        if (!options.poiManifest.empty()) {
            manifest = options.poiManifest + ".worker" + std::to_string(i) + ".tmp";
            refuseExisting(manifest, "Manifest temp exists");
        }
        pool.stagePaths.push_back(stage);
        pool.manifestPaths.push_back(manifest);
        // The workers create them.
        if (pool.hasOutput) created.addStage(stage);
        if (!manifest.empty()) created.add(manifest);
    }
}

void convertMaps(WorkerPool& pool, const Options& options)
{
    checkInterrupt();
    pool.stats.resize(pool.stagePaths.size());
    if (options.rebuild && !options.poiManifest.empty()) pool.manifestSlices.resize(pool.selection.size());
    runWorkers(pool);
}

// The workers' counters and catalogs, added up.
struct Counts {
    Stats total;
    TypeCatalog types;
};

Counts sumCounters(const WorkerPool& pool, const Options& options)
{
    Counts counts;
    Stats& total = counts.total;
    TypeCatalog& types = counts.types;
    for (const Stats& stats : pool.stats) {
        total.lines += stats.lines;
        total.areas += stats.areas;
        total.rawPOIs += stats.rawPOIs;
        total.parseStops += stats.parseStops;
        total.extendedOutsideBounds += stats.extendedOutsideBounds;
        mergeCatalog(types.pois, stats.poiTypes, options.poiExamples);
        mergeCatalog(types.lines, stats.lineTypes, options.poiExamples);
        mergeCatalog(types.areas, stats.areaTypes, options.poiExamples);
    }
    return counts;
}

// The suggested rules, the POI catalog and the type catalog, each as asked.
void writeCatalogs(const Options& options, const Curation& curation, TypeCatalog& types, CreatedFiles& created)
{
    writeInventory(created, [&](const auto& creating) {
        writeSuggestedRules(options.suggestRules, types, curation, creating);
    });
    writeCatalog(created, options.poiTypesOut,
                 [&] { writePoiTypes(options.poiTypesOut, types.pois, curation, options.poiExamples); });
    writeCatalog(created, options.typesOut,
                 [&] { writeTypeCatalog(options.typesOut, types, curation, options.poiExamples); });
}

// Tells the counts of the conversion (the "Finished" line, and the note of
// what never reached the output) and returns the report's account of it.
ReportRun finishConversion(const Options& options, const WorkerPool& pool, const Counts& counts)
{
    const Stats& total = counts.total;
    std::ostringstream finished;
    finished << pool.selection.size() << " maps; lines=" << total.lines << " areas=" << total.areas
             << " rawPOIs=" << total.rawPOIs << " uniquePOItypes=" << counts.types.pois.size()
             << " parseStops=" << total.parseStops << " extendedOutsideBounds=" << total.extendedOutsideBounds;
    std::cerr << "Finished " << finished.str() << "\n";
    ReportRun report{options.input, options.output, pool.selection, finished.str(), "", {}};
    // Unnamed polygons of codes no table or rule gives a tag never reach the
    // output, nor do lines and areas that collapse to too few positions; a
    // curator who asked for the catalog or rules is told so.
    const std::string leftOutText = leftOutLine(leftOut(counts.types));
    if ((!options.typesOut.empty() || !options.lineOverrides.empty() || !options.areaOverrides.empty()) &&
        !leftOutText.empty())
        std::cerr << leftOutText << "\n";
    return report;
}

// Rebuilds the stages into the output, and writes the repair report when
// asked; the report of the run gets the summary line.
void rebuildOutput(const Options& options, const WorkerPool& pool, ReportRun& report, CreatedFiles& created)
{
    std::vector<std::string> mapNames;
    for (const Map* map : pool.selection) mapNames.push_back(map->name);
    const uint64_t memory = options.rebuildMemory >= 0 ? uint64_t(options.rebuildMemory) << 20
                                                       : defaultRebuildMemory(physicalMemory());
    const RebuildSummary summary = rebuildStages(options.output, pool.stagePaths, mapNames, options.outputFormat,
                                                 options.jobs, memory, outputBounds(pool.selection, options));
    std::cerr << summaryLine(summary) << "\n";
    const std::string repaired = repairedLine(summary.repairs);
    if (!repaired.empty()) std::cerr << repaired << "\n";
    report.rebuilt = summaryLine(summary);
    if (!options.rebuildReport.empty()) {
        refuseExisting(options.rebuildReport, "Rebuild report exists; refuse overwrite");
        created.add(options.rebuildReport);
        writeRepairReport(options.rebuildReport, summary.repairs);
        std::cerr << "Rebuild report: " << summary.repairs.size() << " repairs -> " << options.rebuildReport
                  << "\n";
    }
}

// Adds the manual POIs to the first stage, then merges or rebuilds the
// stages into the output; the stages go unless --keep-temp keeps them.
void writeOutput(const Options& options, const WorkerPool& pool, ReportRun& report, CreatedFiles& created)
{
    injectManualPois(options.poiAdditions, pool.stagePaths[0]);
    // From here on a failure, the reports' included, leaves no output.
    if (!isStandardOutput(options.output)) created.add(options.output);
    if (options.rebuild)
        rebuildOutput(options, pool, report, created);
    else
        outputStages(options.output, pool.stagePaths, options.outputFormat, outputBounds(pool.selection, options));
    if (!options.keepTemp) {
        for (const std::string& stage : pool.stagePaths) {
            std::error_code ignored;
            std::filesystem::remove(stage, ignored);
        }
    }
}

// The HTML report, with the warnings of the whole run; none without --report.
void writeRunReport(const Options& options, const Curation& curation, ReportRun& report, const TypeCatalog& types,
                    const std::optional<WarningLog>& warnings, CreatedFiles& created)
{
    if (warnings) report.warnings = warnings->warnings();
    if (!options.report.empty()) created.add(options.report);
    writeReport(options.report, report, types, curation);
}

void convert(Options& options, CreatedFiles& created)
{
    options.progress = isatty(STDERR_FILENO) == 1;
    // The report lists the run's warnings, whoever prints them.
    std::optional<WarningLog> warnings;
    if (!options.report.empty()) warnings.emplace();
    configureSqlite();
    const Curation curation = loadCuration(options);
    MapSet mapSet;
    parseContainer(mapSet, options);
    exportIcons(options, created);

    WorkerPool pool(options, curation);
    pool.selection = selectMaps(mapSet, options);
    pool.hasOutput = !options.output.empty();
    refuseExistingFiles(options, pool.hasOutput);
    nameStages(pool, options, created);
    convertMaps(pool, options);

    Counts counts = sumCounters(pool, options);
    writeCatalogs(options, curation, counts.types, created);
    if (!options.poiManifest.empty())
        assembleManifest(options.poiManifest, pool.manifestPaths, pool.manifestSlices, created);
    ReportRun report = finishConversion(options, pool, counts);
    if (pool.hasOutput) writeOutput(options, pool, report, created);
    writeRunReport(options, curation, report, counts.types, warnings, created);
    if (pool.hasOutput) std::cerr << "Wrote " << options.output << "\n";
}

} // namespace

void run(int argc, char** argv)
{
    Options options = parse(argc, argv);
    // Acts once everything of the conversion, workers and open files
    // included, has ended.
    CreatedFiles created(options.keepTemp);
    auto keptLines = [&created](std::vector<std::string> notes) {
        for (const std::string& stage : created.keptOnFailure()) notes.push_back("Kept staging database " + stage);
        return notes;
    };
    // bad_alloc has to be caught first, since it is a std::exception too. Both handlers can still
    // ask `created`, which lives outside the block and is destroyed only as the exception leaves
    // run.
    try {
        convert(options, created);
    } catch (const std::bad_alloc&) {
        // By now the conversion has freed what it held.
        throw Failure("out of memory", keptLines({memoryHint(options)}));
    } catch (const std::exception& error) {
        // After a signal nothing is kept, and the error stays as it is.
        std::vector<std::string> notes = keptLines({});
        // Rethrowing keeps the type of the error, which a new Failure would not.
        if (notes.empty()) throw;
        throw Failure(error.what(), notes);
    }
}

} // namespace vector_export
