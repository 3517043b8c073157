#include "vector/rebuild/input.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <tuple>

#include "vector/common/fail.hpp"
#include "vector/common/interrupt.hpp"
#include "vector/output/xml_text.hpp"
#include "vector/stage/sources.hpp"
#include "vector/stage/sqlite.hpp"
#include "vector/stage/store.hpp"

namespace vector_export {

namespace {

// A group's key begins with its kind (one byte) and its level (four).
constexpr size_t keyPrefix = 5;
constexpr std::string_view onewayTag = "<tag k=\"oneway\" v=\"yes\"/>";

uint32_t groupOf(RebuildInput& input, std::string& key, bool area, int bits, std::string_view tags)
{
    key.assign(1, area ? 'a' : 'l');
    key.append(reinterpret_cast<const char*>(&bits), sizeof bits);
    key.append(tags);
    auto found = input.groupIndex.find(key);
    if (found != input.groupIndex.end()) return found->second;
    const uint32_t group = uint32_t(input.groups.size());
    auto added = input.groupIndex.emplace(key, group).first;
    WayGroup way;
    way.area = area;
    way.bits = bits;
    way.oneway = !area && tags.find(onewayTag) != std::string_view::npos;
    way.key = &added->first;
    input.groups.push_back(way);
    return group;
}

// The stage's nodes as numbers of positions, by stage id - 1. Stage ids
// count from 1 without a gap. The positions of one stage are distinct, so
// the first stage's need no look-up.
std::vector<uint32_t> readNodes(const Database& db, bool first, RebuildInput& input)
{
    std::vector<uint32_t> numbers;
    Statement select(db, "SELECT id,lon,lat FROM nodes ORDER BY id");
    int rc;
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
        checkInterrupt();
        if (sqlite3_column_int64(select.get(), 0) != int64_t(numbers.size()) + 1) fail("Bad internal node table");
        const uint64_t position =
            packPosition(sqlite3_column_int(select.get(), 1), sqlite3_column_int(select.get(), 2));
        numbers.push_back(first ? input.positions.append(position) : input.positions.add(position));
    }
    if (rc != SQLITE_DONE) fail(db.message());
    return numbers;
}

// The stage's ways, each in the range of its source; returns their ids, in
// the order of their pieces.
std::vector<int64_t> readWays(const Database& db, const std::vector<SourceRange>& ranges,
                              const std::vector<uint32_t>& nodes, RebuildInput& input)
{
    std::vector<int64_t> ids;
    Statement select(db, "SELECT id,refs,tags FROM ways ORDER BY id");
    std::vector<int64_t> refs;
    std::string key;
    auto range = ranges.begin();
    int rc;
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
        checkInterrupt();
        const int64_t id = sqlite3_column_int64(select.get(), 0);
        while (range != ranges.end() && sameIds(range->kind, SourceKind::line) && range->last < id) ++range;
        if (range == ranges.end() || !sameIds(range->kind, SourceKind::line) || range->first > id)
            fail("Bad internal source table");
        readRefs(columnText(select.get(), 1), refs);
        if (refs.size() < 2 || refs.size() > std::numeric_limits<uint32_t>::max())
            fail("Bad internal way reference");
        if (input.pieces.size() >= std::numeric_limits<uint32_t>::max()) fail("Too many ways to rebuild");
        Piece piece;
        piece.map = range->origin.map;
        piece.first = input.vertices.size();
        piece.count = uint32_t(refs.size());
        for (int64_t ref : refs) {
            if (ref < 1 || uint64_t(ref) > nodes.size()) fail("Bad internal way reference");
            input.vertices.push_back(nodes[size_t(ref - 1)]);
        }
        piece.group = groupOf(input, key, range->kind == SourceKind::area, range->origin.bits,
                              columnText(select.get(), 2));
        input.pieces.push_back(piece);
        ids.push_back(id);
    }
    if (rc != SQLITE_DONE) fail(db.message());
    return ids;
}

// The stage's relations, their nodes as numbers of positions and their
// ways as the numbers of the pieces read before this stage's, `firstPiece`
// on, whose ids are `wayIds`.
void readRelations(const Database& db, const std::vector<SourceRange>& ranges, const std::vector<uint32_t>& nodes,
                   const std::vector<int64_t>& wayIds, size_t firstPiece, RebuildInput& input)
{
    if (!hasTable(db, "relations")) return;
    Statement select(db, "SELECT id,members,tags FROM relations ORDER BY id");
    auto range = ranges.begin();
    int rc;
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
        checkInterrupt();
        const int64_t id = sqlite3_column_int64(select.get(), 0);
        while (range != ranges.end() && (range->kind != SourceKind::relation || range->last < id)) ++range;
        if (range == ranges.end() || range->first > id) fail("Bad internal source table");
        StagedRelation relation;
        relation.map = range->origin.map;
        relation.members = parseRelationMembers(columnText(select.get(), 1));
        for (RelationMember& member : relation.members) {
            if (member.type == RelationMember::Type::node && member.ref >= 1 && uint64_t(member.ref) <= nodes.size()) {
                member.ref = nodes[size_t(member.ref - 1)];
                continue;
            }
            auto way = std::lower_bound(wayIds.begin(), wayIds.end(), member.ref);
            if (member.type != RelationMember::Type::way || way == wayIds.end() || *way != member.ref)
                fail("Bad relation members in stage");
            member.ref = int64_t(firstPiece) + (way - wayIds.begin());
        }
        relation.tags = columnText(select.get(), 2);
        input.relations.push_back(std::move(relation));
    }
    if (rc != SQLITE_DONE) fail(db.message());
}

// Puts the pieces in input order: a map's ways lie in one stage, in id
// order. Relations follow their ways.
void sortPieces(RebuildInput& input)
{
    std::vector<uint32_t> order(input.pieces.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const Piece &x = input.pieces[a], &y = input.pieces[b];
        return std::tie(x.map, x.first) < std::tie(y.map, y.first);
    });
    std::vector<Piece> pieces(order.size());
    std::vector<uint32_t> place(order.size());
    for (uint32_t i = 0; i < order.size(); ++i) {
        pieces[i] = input.pieces[order[i]];
        place[order[i]] = i;
    }
    input.pieces = std::move(pieces);
    for (StagedRelation& relation : input.relations)
        for (RelationMember& member : relation.members)
            if (member.type == RelationMember::Type::way) member.ref = place[size_t(member.ref)];
}

// The distinct positions of each map's way vertices, summed over the maps;
// the pieces are in input order, so each map's come together.
uint64_t countMapNodes(const RebuildInput& input)
{
    constexpr uint32_t noMap = std::numeric_limits<uint32_t>::max();
    std::vector<uint32_t> lastMap(input.positions.size(), noMap);
    uint64_t count = 0;
    for (const Piece& piece : input.pieces) {
        for (uint64_t v = piece.first; v < piece.first + piece.count; ++v) {
            uint32_t& seen = lastMap[input.vertices[v]];
            if (seen == piece.map) continue;
            seen = piece.map;
            ++count;
        }
    }
    return count;
}

} // namespace

std::string_view WayGroup::tags() const { return std::string_view(*key).substr(keyPrefix); }

void readStages(const std::vector<std::string>& stagePaths, RebuildInput& input)
{
    // The stages' nodes are at least as many as the distinct positions, and
    // not many more: only positions on the border of two workers' maps are
    // in two stages. Room for them all spares the index its growing; only a
    // hint, so a stage that claims too much is not believed.
    constexpr int64_t mostReserved = int64_t(1) << 28;
    int64_t nodes = 0;
    for (const std::string& path : stagePaths) {
        Database db;
        openStage(db, path);
        Statement count(db, "SELECT MAX(id) FROM nodes");
        if (sqlite3_step(count.get()) == SQLITE_ROW)
            nodes += std::clamp<int64_t>(sqlite3_column_int64(count.get(), 0), 0, mostReserved);
    }
    input.positions.reserve(size_t(std::min(nodes, mostReserved)));
    std::vector<PoiRun> added;
    for (size_t stage = 0; stage < stagePaths.size(); ++stage) {
        Database db;
        openStage(db, stagePaths[stage]);
        const std::vector<SourceRange> ranges = readSources(db);
        const std::vector<uint32_t> nodeNumbers = readNodes(db, stage == 0, input);
        const size_t firstPiece = input.pieces.size();
        const std::vector<int64_t> wayIds = readWays(db, ranges, nodeNumbers, input);
        readRelations(db, ranges, nodeNumbers, wayIds, firstPiece, input);
        // POIs added by hand follow the last POI of the maps.
        int64_t last = 0;
        for (const SourceRange& range : ranges) {
            if (range.kind != SourceKind::poi) continue;
            input.pois.push_back(PoiRun{range.origin.map, stage, range.first, range.last});
            last = range.last;
        }
        if (last < std::numeric_limits<int64_t>::max())
            added.push_back(PoiRun{uint64_t(1) << 32, stage, last + 1, std::numeric_limits<int64_t>::max()});
    }
    sortPieces(input);
    input.mapNodes = countMapNodes(input);
    // A map's POIs and relations lie in one stage, in id order.
    std::stable_sort(input.pois.begin(), input.pois.end(),
                     [](const PoiRun& a, const PoiRun& b) { return a.order < b.order; });
    std::stable_sort(input.relations.begin(), input.relations.end(),
                     [](const StagedRelation& a, const StagedRelation& b) { return a.map < b.map; });
    input.pois.insert(input.pois.end(), added.begin(), added.end());
}

} // namespace vector_export
