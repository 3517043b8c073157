#include "vector/rebuild/writer.hpp"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "vector/common/e7.hpp"
#include "vector/common/fail.hpp"
#include "vector/common/interrupt.hpp"
#include "vector/output/osm_output.hpp"
#include "vector/rebuild/areas.hpp"
#include "vector/rebuild/duplicates.hpp"
#include "vector/rebuild/input.hpp"
#include "vector/rebuild/lines.hpp"
#include "vector/rebuild/twins.hpp"
#include "vector/rebuild/way_runs.hpp"
#include "vector/stage/sqlite.hpp"
#include "vector/stage/store.hpp"

namespace vector_export {

namespace {

// The ways of the output in order, each as the position numbers of its
// vertices and its tags text.
class OutputWays {
public:
    // No line is joined at a position of `barriers` (sorted), and the two
    // pieces of each pair of `apart` end in different lines. The pieces of
    // `leftOut` (sorted) are no part of any line.
    OutputWays(const RebuildInput& in, const std::vector<uint32_t>& leftOut, const std::vector<uint32_t>& barriers,
               const std::vector<std::pair<uint32_t, uint32_t>>& apart, const std::vector<OutputArea>& rebuilt)
        : input(in), areas(rebuilt)
    {
        std::vector<LineEnds> lines;
        std::unordered_map<uint32_t, uint32_t> lineOf;
        for (const auto& [a, b] : apart) {
            lineOf.emplace(a, 0);
            lineOf.emplace(b, 0);
        }
        for (uint32_t i = 0; i < input.pieces.size(); ++i) {
            const Piece& piece = input.pieces[i];
            const WayGroup& group = input.groups[piece.group];
            if (group.area || std::binary_search(leftOut.begin(), leftOut.end(), i)) continue;
            auto member = lineOf.find(i);
            if (member != lineOf.end()) member->second = uint32_t(lines.size());
            lines.push_back(LineEnds{piece.group, input.vertices[piece.first],
                                     input.vertices[piece.first + piece.count - 1], group.oneway});
            linePieces.push_back(i);
        }
        std::vector<std::pair<uint32_t, uint32_t>> apartLines;
        for (const auto& [a, b] : apart)
            if (!input.groups[input.pieces[a].group].area && !input.groups[input.pieces[b].group].area)
                apartLines.emplace_back(lineOf.at(a), lineOf.at(b));
        chains = joinLines(lines, barriers, apartLines);
    }

    // A way of the output: its number (1, 2, 3... in output order) and the
    // positions it begins and ends at.
    struct Written {
        uint64_t way = 0;
        uint32_t head = 0;
        uint32_t tail = 0;
    };

    // Asks each() to keep the ways that `piece` becomes part of.
    void watch(uint32_t piece) { watched[piece]; }
    const std::vector<Written>& waysOf(uint32_t piece) const { return watched.at(piece); }

    // A multipolygon relation of the output: its area's group and its
    // members, the ways just written.
    struct Multipolygon {
        uint32_t group = 0;
        std::vector<RelationMember> members;
    };
    const std::vector<Multipolygon>& multipolygons() const { return relations; }

    // Calls write(vertices, count, group) for every way of the output in
    // order: a joined line where its earliest piece was, an area where its
    // first piece was. The group is null for the untagged member ways of a
    // multipolygon. Only a pass that records keeps the ways of the watched
    // pieces and the multipolygons; one pass that records and any number
    // that do not may run at once, on different threads.
    template <typename Write>
    void each(Write write, bool record = true)
    {
        Pass pass;
        pass.record = record;
        if (record) {
            for (auto& [piece, ways] : watched) ways.clear();
            relations.clear();
        }
        size_t chain = 0;
        size_t area = 0;
        for (uint32_t i = 0; i < input.pieces.size(); ++i) {
            if (chain < chains.size() && linePieces[chains.earliest[chain]] == i) writeChain(chain++, write, pass);
            for (; area < areas.size() && areas[area].piece == i; ++area) writeArea(areas[area], write, pass);
        }
    }

private:
    // The state of one pass of each().
    struct Pass {
        bool record = true;
        uint64_t written = 0;         // ways so far
        std::vector<Written> ends;    // the ways of the current line or area
        std::vector<uint32_t> vertices;  // scratch of writeChain
    };

    template <typename Write>
    void writeChain(size_t chain, Write& write, Pass& pass)
    {
        std::vector<uint32_t>& vertices = pass.vertices;
        vertices.clear();
        for (size_t k = chains.starts[chain]; k < chains.starts[chain + 1]; ++k) {
            const ChainLink& link = chains.links[k];
            const Piece& piece = input.pieces[linePieces[link.piece]];
            const uint32_t* first = input.vertices.data() + piece.first;
            // A joined piece begins where the line so far ends.
            const size_t skip = vertices.empty() ? 0 : 1;
            if (link.reversed) {
                for (size_t v = piece.count - skip; v-- > 0;) vertices.push_back(first[v]);
            } else {
                vertices.insert(vertices.end(), first + skip, first + piece.count);
            }
        }
        const WayGroup& group = input.groups[input.pieces[linePieces[chains.earliest[chain]]].group];
        pass.ends.clear();
        for (const auto& [begin, end] : wayRuns(vertices.data(), vertices.size(), group.oneway))
            emit(vertices.data() + begin, end - begin, &group, write, pass);
        if (pass.record)
            for (size_t k = chains.starts[chain]; k < chains.starts[chain + 1]; ++k)
                keep(linePieces[chains.links[k].piece], pass);
    }

    // An area as one closed way with its tags, or as untagged ways, each
    // ring or a run of a long one, that a multipolygon relation collects.
    template <typename Write>
    void writeArea(const OutputArea& area, Write& write, Pass& pass)
    {
        const WayGroup& group = input.groups[area.group];
        if (!area.multipolygon()) {
            const std::vector<uint32_t>& ring = area.rings.front();
            emit(ring.data(), ring.size(), &group, write, pass);
            return;
        }
        Multipolygon relation{area.group, {}};
        for (size_t r = 0; r < area.rings.size(); ++r) {
            const std::vector<uint32_t>& ring = area.rings[r];
            for (const auto& [begin, end] : splitLine(ring.size())) {
                emit(ring.data() + begin, end - begin, nullptr, write, pass);
                relation.members.push_back(RelationMember{RelationMember::Type::way, int64_t(pass.written),
                                                          area.inner[r] ? "inner" : "outer"});
            }
        }
        if (pass.record) relations.push_back(std::move(relation));
    }

    template <typename Write>
    void emit(const uint32_t* vertices, size_t count, const WayGroup* group, Write& write, Pass& pass)
    {
        write(vertices, count, group);
        ++pass.written;
        if (pass.record) pass.ends.push_back(Written{pass.written, vertices[0], vertices[count - 1]});
    }

    // Keeps the ways just written, which `piece` became part of, when it is
    // watched.
    void keep(uint32_t piece, const Pass& pass)
    {
        auto found = watched.find(piece);
        if (found != watched.end()) found->second.insert(found->second.end(), pass.ends.begin(), pass.ends.end());
    }

    const RebuildInput& input;
    std::vector<uint32_t> linePieces;  // the pieces that are lines, in order
    Chains chains;                     // over linePieces
    const std::vector<OutputArea>& areas;  // in the order of their first pieces
    std::vector<Multipolygon> relations;   // of the last each() that records
    std::unordered_map<uint32_t, std::vector<Written>> watched;
};

// The ends two pieces share.
void sharedEnds(const RebuildInput& input, uint32_t a, uint32_t b, std::vector<uint32_t>& out)
{
    const Piece& x = input.pieces[a];
    const Piece& y = input.pieces[b];
    for (uint64_t i : {x.first, x.first + x.count - 1})
        for (uint64_t j : {y.first, y.first + y.count - 1})
            if (input.vertices[i] == input.vertices[j]) out.push_back(input.vertices[i]);
}

// The positions where a relation's members follow each other: its nodes,
// and the ends that two ways following each other in it share.
std::vector<uint32_t> joints(const RebuildInput& input, const StagedRelation& relation)
{
    std::vector<uint32_t> out;
    const RelationMember* previous = nullptr;
    for (const RelationMember& member : relation.members) {
        if (member.type == RelationMember::Type::node) out.push_back(uint32_t(member.ref));
        else if (previous && previous->type == RelationMember::Type::way)
            sharedEnds(input, uint32_t(previous->ref), uint32_t(member.ref), out);
        previous = &member;
    }
    return out;
}

// The pieces of a relation's way members, in order, each once.
std::vector<uint32_t> memberPieces(const StagedRelation& relation)
{
    std::vector<uint32_t> out;
    for (const RelationMember& member : relation.members)
        if (member.type == RelationMember::Type::way &&
            std::find(out.begin(), out.end(), uint32_t(member.ref)) == out.end())
            out.push_back(uint32_t(member.ref));
    return out;
}

// Where no line may be joined: wherever the members of a relation meet,
// its nodes and the ends any two of its ways share (a "from" and a "to"
// road that meet again at their far ends, too), so that its ways still end
// there.
std::vector<uint32_t> barriers(const RebuildInput& input)
{
    std::vector<uint32_t> out;
    for (const StagedRelation& relation : input.relations) {
        for (const RelationMember& member : relation.members)
            if (member.type == RelationMember::Type::node) out.push_back(uint32_t(member.ref));
        const std::vector<uint32_t> pieces = memberPieces(relation);
        for (size_t i = 0; i < pieces.size(); ++i)
            for (size_t j = i + 1; j < pieces.size(); ++j) sharedEnds(input, pieces[i], pieces[j], out);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The pieces that must stay in different lines: every two ways of a
// relation, so that no way of the output is both "from" and "to", or one of
// them and "via", where lines of the same tags lead from one to the other.
std::vector<std::pair<uint32_t, uint32_t>> apart(const RebuildInput& input)
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const StagedRelation& relation : input.relations) {
        const std::vector<uint32_t> pieces = memberPieces(relation);
        for (size_t i = 0; i < pieces.size(); ++i)
            for (size_t j = i + 1; j < pieces.size(); ++j)
                if (input.pieces[pieces[i]].group == input.pieces[pieces[j]].group)
                    out.emplace_back(pieces[i], pieces[j]);
    }
    return out;
}

// The ends of the lines at the nodes of relations, as (position, piece)
// pairs, sorted; none of the pieces of `leftOut` (sorted).
std::vector<std::pair<uint32_t, uint32_t>> endsAtRelationNodes(const RebuildInput& input,
                                                               const std::vector<uint32_t>& leftOut)
{
    std::vector<uint32_t> nodes;
    for (const StagedRelation& relation : input.relations)
        for (const RelationMember& member : relation.members)
            if (member.type == RelationMember::Type::node) nodes.push_back(uint32_t(member.ref));
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    std::vector<std::pair<uint32_t, uint32_t>> out;
    if (nodes.empty()) return out;
    for (uint32_t i = 0; i < input.pieces.size(); ++i) {
        const Piece& piece = input.pieces[i];
        if (input.groups[piece.group].area || std::binary_search(leftOut.begin(), leftOut.end(), i)) continue;
        for (uint64_t v : {piece.first, piece.first + piece.count - 1})
            if (std::binary_search(nodes.begin(), nodes.end(), input.vertices[v]))
                out.emplace_back(input.vertices[v], i);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// More pieces that must stay in different lines: each way of a relation
// and every other line of its group that ends at one of the relation's
// nodes. The two are never joined at the node, but joined at their far
// ends they would make a loop that leaves the node and comes back to it,
// where a router finds the node at neither end of the way.
void apartAtNodes(const RebuildInput& input, const std::vector<uint32_t>& leftOut,
                  std::vector<std::pair<uint32_t, uint32_t>>& out)
{
    const std::vector<std::pair<uint32_t, uint32_t>> ends = endsAtRelationNodes(input, leftOut);
    if (ends.empty()) return;
    for (const StagedRelation& relation : input.relations) {
        const std::vector<uint32_t> pieces = memberPieces(relation);
        for (const RelationMember& node : relation.members) {
            if (node.type != RelationMember::Type::node) continue;
            auto at = std::lower_bound(ends.begin(), ends.end(), std::make_pair(uint32_t(node.ref), uint32_t(0)));
            for (; at != ends.end() && at->first == uint32_t(node.ref); ++at)
                for (uint32_t piece : pieces)
                    if (at->second != piece && input.pieces[at->second].group == input.pieces[piece].group)
                        out.emplace_back(piece, at->second);
        }
    }
}

// The relations with the ids of the output: a node member the node at its
// position; a way member the way its piece became part of that ends where
// the members meet (the first such way when none does).
void writeRelations(OsmOutput& out, const RebuildInput& input, const OutputWays& ways, int64_t id)
{
    std::vector<RelationMember> members;
    for (const StagedRelation& relation : input.relations) {
        checkInterrupt();
        const std::vector<uint32_t> meet = joints(input, relation);
        auto meets = [&](uint32_t position) { return std::find(meet.begin(), meet.end(), position) != meet.end(); };
        members = relation.members;
        for (RelationMember& member : members) {
            if (member.type == RelationMember::Type::node) {
                member.ref = input.positions.nodeId(uint32_t(member.ref));
                if (member.ref == 0) fail("Bad relation members in stage");
                continue;
            }
            const std::vector<OutputWays::Written>& parts = ways.waysOf(uint32_t(member.ref));
            if (parts.empty()) fail("Bad relation members in stage");
            auto part = std::find_if(parts.begin(), parts.end(),
                                     [&](const OutputWays::Written& w) { return meets(w.head) || meets(w.tail); });
            member.ref = int64_t((part == parts.end() ? parts.front() : *part).way);
        }
        out.relation(++id, members, relation.tags);
    }
}

// The POIs of every run, in run order, as nodes numbered on from `id`.
uint64_t writePois(OsmOutput& out, const std::vector<std::string>& stagePaths, const std::vector<PoiRun>& runs,
                   uint64_t id)
{
    std::vector<Database> stages(stagePaths.size());
    std::vector<Statement> selects(stagePaths.size());
    for (size_t s = 0; s < stagePaths.size(); ++s) {
        openStage(stages[s], stagePaths[s]);
        selects[s] = Statement(stages[s], "SELECT lat,lon,tags FROM pois WHERE id BETWEEN ?1 AND ?2 ORDER BY id");
    }
    for (const PoiRun& run : runs) {
        Statement& select = selects.at(run.stage);
        select.restart();
        sqlite3_bind_int64(select.get(), 1, run.first);
        sqlite3_bind_int64(select.get(), 2, run.last);
        int rc;
        while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
            checkInterrupt();
            out.node(int64_t(++id), sqlite3_column_int(select.get(), 0), sqlite3_column_int(select.get(), 1),
                     columnText(select.get(), 2));
        }
        if (rc != SQLITE_DONE) fail(stages[run.stage].message());
    }
    return id;
}

// The value of the tag `key` in a tags text, empty when it has none.
std::string tagValue(std::string_view tags, std::string_view key)
{
    const std::string start = "k=\"" + std::string(key) + "\" v=\"";
    const size_t at = tags.find(start);
    if (at == std::string_view::npos) return {};
    const size_t from = at + start.size();
    return std::string(tags.substr(from, tags.find('"', from) - from));
}

// A map's name as the warnings give it.
std::string mapName(const std::vector<std::string>& mapNames, uint32_t map)
{
    return map < mapNames.size() ? mapNames[map] : std::to_string(map);
}

RepairRow repairRow(const RebuildInput& input, const std::vector<std::string>& mapNames, uint32_t piece,
                    RepairKind kind, int32_t lon, int32_t lat, std::string what)
{
    const Piece& p = input.pieces[piece];
    const WayGroup& group = input.groups[p.group];
    return RepairRow{mapName(mapNames, p.map), group.area, kind, tagValue(group.tags(), "garmin:type"),
                     lat, lon, std::move(what)};
}

// What was done with a duplicate: left out, after the piece it repeats.
std::string duplicateWhat(const RebuildInput& input, const std::vector<std::string>& mapNames,
                          const DuplicatePiece& duplicate)
{
    const bool area = input.groups[input.pieces[duplicate.piece].group].area;
    return std::string(area ? "the same ring as an earlier area" : "the same vertices as an earlier line") +
           " of map " + mapName(mapNames, input.pieces[duplicate.original].map) +
           (duplicate.reversed ? ", the other way round" : "") + "; left out";
}

// What was done with a twin: left out for the one with more tags.
std::string twinWhat(const RebuildInput& input, const std::vector<std::string>& mapNames, const TwinPiece& twin)
{
    const bool area = input.groups[input.pieces[twin.piece].group].area;
    return std::string(area ? "the same ring as an area" : "the same vertices as a line") + " of map " +
           mapName(mapNames, input.pieces[twin.fuller].map) + " with more tags; left out";
}

// The row of a piece left out, at its first vertex.
RepairRow leftOutRow(const RebuildInput& input, const std::vector<std::string>& mapNames, uint32_t piece,
                     std::string what)
{
    const uint64_t position = input.positions.position(input.vertices[input.pieces[piece].first]);
    return repairRow(input, mapNames, piece, RepairKind::duplicate, lonOf(position), latOf(position),
                     std::move(what));
}

// The repairs of the areas, the duplicates and the twins, in piece order
// (an area's repairs before anything left out of the same piece, which
// never happens).
std::vector<RepairRow> repairRows(const RebuildInput& input, const std::vector<std::string>& mapNames,
                                  const std::vector<AreaRepair>& areaRepairs,
                                  const std::vector<DuplicatePiece>& duplicates, const std::vector<TwinPiece>& twins)
{
    std::vector<std::pair<uint32_t, RepairRow>> rows;
    rows.reserve(areaRepairs.size() + duplicates.size() + twins.size());
    for (const AreaRepair& area : areaRepairs)
        rows.emplace_back(area.piece,
                          repairRow(input, mapNames, area.piece, area.kind, area.lon, area.lat, area.what));
    for (const DuplicatePiece& duplicate : duplicates)
        rows.emplace_back(duplicate.piece, leftOutRow(input, mapNames, duplicate.piece,
                                                      duplicateWhat(input, mapNames, duplicate)));
    for (const TwinPiece& twin : twins)
        rows.emplace_back(twin.piece, leftOutRow(input, mapNames, twin.piece, twinWhat(input, mapNames, twin)));
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<RepairRow> out;
    out.reserve(rows.size());
    for (auto& row : rows) out.push_back(std::move(row.second));
    return out;
}

// "Warning: map NAME: area CODE at LAT,LON: WHAT"
std::string repairWarning(const RepairRow& row)
{
    return "Warning: map " + row.map + ": area " + row.code + " at " + formatE7(row.lat) + "," + formatE7(row.lon) +
           ": " + row.what;
}

} // namespace

// The multipolygons, "type"="multipolygon" and then their areas' tags,
// numbered from 1.
int64_t writeMultipolygons(OsmOutput& out, const RebuildInput& input, const OutputWays& ways)
{
    int64_t id = 0;
    std::string tags;
    for (const OutputWays::Multipolygon& relation : ways.multipolygons()) {
        checkInterrupt();
        tags = "<tag k=\"type\" v=\"multipolygon\"/>";
        tags += input.groups[relation.group].tags();
        out.relation(++id, relation.members, tags);
    }
    return id;
}

namespace {

// The ways, the multipolygons and the turn restrictions, the ways numbered
// 1, 2, 3... in output order; with `numbered` (the ways whose nodes have
// ids), each way once its nodes have ids.
void writeWaysAndRelations(OsmOutput& out, const RebuildInput& input, OutputWays& ways, PartProgress* numbered,
                           RebuildSummary& summary)
{
    uint64_t wayId = 0;
    uint64_t ready = numbered ? 0 : UINT64_MAX;
    std::string refs;
    ways.each([&](const uint32_t* vertices, size_t count, const WayGroup* group) {
        checkInterrupt();
        while (wayId >= ready) {
            const PartProgress::State state = numbered->wait(wayId, std::chrono::milliseconds(100));
            ready = state.done;
            if (wayId < ready) break;
            if (state.ended) throw std::runtime_error("the nodes were not all written");
            checkInterrupt();
        }
        refs.clear();
        for (size_t v = 0; v < count; ++v) {
            refs += "<nd ref=\"";
            appendInt(refs, input.positions.nodeId(vertices[v]));
            refs += "\"/>";
        }
        out.way(int64_t(++wayId), refs, 0, group ? group->tags() : std::string_view());
        if (group && !group->area) ++summary.linesAfter;
    });
    writeRelations(out, input, ways, writeMultipolygons(out, input, ways));
}

} // namespace

std::string summaryLine(const RebuildSummary& summary)
{
    return "Rebuilt: nodes " + std::to_string(summary.nodesBefore) + " -> " + std::to_string(summary.nodesAfter) +
           ", lines " + std::to_string(summary.linesBefore) + " -> " + std::to_string(summary.linesAfter) +
           ", areas " + std::to_string(summary.areasBefore) + " -> " + std::to_string(summary.areasAfter) + " (" +
           std::to_string(summary.multipolygons) + " multipolygons, " + std::to_string(summary.emptyLeftOut) +
           " empty left out)";
}

RebuildSummary rebuildStages(const std::string& outputPath, const std::vector<std::string>& stagePaths,
                             const std::vector<std::string>& mapNames, OutputFormat format, unsigned threads,
                             uint64_t memory, const std::optional<Bounds>& bounds)
{
    // What the workers freed goes back to the system before the arrays
    // grow: the allocator keeps it otherwise (tens of MiB on a large map),
    // on top of everything the rebuild holds. And from here on every block
    // of a mebibyte or more is a mapping of its own, so that the large
    // arrays of one round of the areas go back to the system when freed
    // rather than staying in the heap under what is still held (the
    // allocator would otherwise raise that bound to 32 MiB as they come).
#ifdef __GLIBC__
    malloc_trim(0);
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    MemoryBudget budget(memory, stagePaths.empty() ? outputPath : stagePaths.front());
    RebuildInput input(&budget);
    readStages(stagePaths, input, &budget, threads);
    const std::vector<DuplicatePiece> duplicates = findDuplicates(input);
    std::vector<uint32_t> leftOut = duplicatePieces(duplicates);
    const std::vector<TwinPiece> twins = findTwins(input, leftOut);
    referToOriginals(input, duplicates);
    referToFuller(input, twins);
    for (const TwinPiece& twin : twins) leftOut.push_back(twin.piece);
    std::sort(leftOut.begin(), leftOut.end());
    const RebuiltAreas areas = rebuildAreaGroups(input, threads, leftOut);
    RebuildSummary summary;
    summary.repairs = repairRows(input, mapNames, areas.repairs, duplicates, twins);
    for (const RepairRow& row : summary.repairs)
        if (row.kind == RepairKind::geos) std::cerr << repairWarning(row) << "\n";
    std::vector<std::pair<uint32_t, uint32_t>> keptApart = apart(input);
    apartAtNodes(input, leftOut, keptApart);
    OutputWays ways(input, leftOut, barriers(input), keptApart, areas.areas);
    for (const StagedRelation& relation : input.relations)
        for (const RelationMember& member : relation.members)
            if (member.type == RelationMember::Type::way) ways.watch(uint32_t(member.ref));
    summary.nodesBefore = input.mapNodes;
    for (const Piece& piece : input.pieces) {
        if (input.groups[piece.group].area) ++summary.areasBefore;
        else ++summary.linesBefore;
    }
    summary.areasAfter = areas.areas.size();
    summary.emptyLeftOut = areas.emptyLeftOut;
    for (const OutputArea& area : areas.areas) summary.multipolygons += area.multipolygon();

    writeOsmFile(outputPath, format, [] { return true; }, HeaderBounds{bounds, true}, [&](OsmOutput& out) {
        // Way nodes are numbered as the ways first use them, and written as
        // they are numbered, so their ids ascend; each position's slot then
        // holds its node id.
        // With more than one thread, and an output that takes a part, the
        // ways and relations go into the part on a second thread while this
        // one writes the nodes: each way as soon as its nodes have ids.
        std::unique_ptr<OsmOutput> part = threads > 1 ? out.part() : nullptr;
        PartProgress numbered;  // ways whose nodes have ids
        std::optional<PartFiller> filler;
        if (part)
            filler.emplace(std::move(part), [&](OsmOutput& into) {
                writeWaysAndRelations(into, input, ways, &numbered, summary);
            });
        // Whichever way this thread leaves, the ways' thread stops waiting,
        // before the filler waits for it.
        const PartProgress::Ending ending{numbered};

        uint64_t nodes = 0;
        uint64_t done = 0, published = 0;
        ways.each(
            [&](const uint32_t* vertices, size_t count, const WayGroup*) {
                checkInterrupt();
                for (size_t v = 0; v < count; ++v) {
                    if (input.positions.nodeId(vertices[v]) != 0) continue;
                    const uint64_t position = input.positions.position(vertices[v]);
                    input.positions.setNodeId(vertices[v], uint32_t(++nodes));
                    out.node(int64_t(nodes), latOf(position), lonOf(position), {});
                }
                if (++done - published == 256) {
                    numbered.publish(done - published);
                    published = done;
                }
            },
            false);
        numbered.publish(done - published);
        summary.nodesAfter = nodes;
        writePois(out, stagePaths, input.pois, nodes);
        if (filler) filler->finish();
        else writeWaysAndRelations(out, input, ways, nullptr, summary);
    });
    return summary;
}

} // namespace vector_export
