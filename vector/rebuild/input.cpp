#include "vector/rebuild/input.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <tuple>

#include "vector/common/fail.hpp"
#include "vector/common/interrupt.hpp"
#include "vector/common/threads.hpp"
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

// How the node ids of one stage become numbers of positions.
struct StageNodes {
    int64_t count = 0;    // its nodes, ids 1..count, as it claims
    uint64_t offset = 0;  // the number of its first node that no earlier stage holds
    // Its nodes whose position an earlier stage holds, ids ascending, each
    // with the number of that position.
    std::vector<std::pair<int64_t, uint32_t>> repeated;
    // The number of each id - 1, when some nodes repeat; else the nodes are
    // numbered offset, offset + 1... in id order.
    SpillArray<uint32_t> numbers;

    uint32_t number(int64_t id) const
    {
        return numbers.empty() ? uint32_t(offset + uint64_t(id - 1)) : numbers[size_t(id - 1)];
    }
};

// A stage's nodes in the order of their positions (lon, then lat), as its
// unique index of positions holds them.
struct PositionCursor {
    Database db;
    Statement select;
    size_t stage = 0;
    int64_t id = 0;
    int32_t lon = 0;
    int32_t lat = 0;

    bool next()
    {
        const int rc = sqlite3_step(select.get());
        if (rc == SQLITE_DONE) return false;
        if (rc != SQLITE_ROW) fail(db.message());
        id = sqlite3_column_int64(select.get(), 0);
        lon = sqlite3_column_int(select.get(), 1);
        lat = sqlite3_column_int(select.get(), 2);
        return true;
    }
};

// A position repeated in a later stage: the node there and the node of the
// first stage that holds it.
struct Repeat {
    int64_t id;
    size_t stage;
    int64_t ownerId;
    size_t ownerStage;
};

// Merges the stages' nodes with longitudes in [west, east] in the order of
// their positions: the repeats in that order, and each stage's rows counted
// into `rows`.
void mergeRange(const std::vector<std::string>& stagePaths, const std::vector<StageNodes>& stages, int64_t west,
                int64_t east, std::vector<Repeat>& repeats, std::vector<int64_t>& rows)
{
    std::vector<std::unique_ptr<PositionCursor>> cursors;
    std::vector<size_t> heap;
    auto later = [&](size_t a, size_t b) {
        const PositionCursor &x = *cursors[a], &y = *cursors[b];
        return std::tie(x.lon, x.lat, x.stage) > std::tie(y.lon, y.lat, y.stage);
    };
    for (size_t s = 0; s < stagePaths.size(); ++s) {
        auto cursor = std::make_unique<PositionCursor>();
        openStage(cursor->db, stagePaths[s]);
        cursor->select =
            Statement(cursor->db, "SELECT id,lon,lat FROM nodes WHERE lon BETWEEN ?1 AND ?2 ORDER BY lon,lat");
        sqlite3_bind_int64(cursor->select.get(), 1, west);
        sqlite3_bind_int64(cursor->select.get(), 2, east);
        cursor->stage = s;
        cursors.push_back(std::move(cursor));
        if (cursors.back()->next()) heap.push_back(s);
    }
    std::make_heap(heap.begin(), heap.end(), later);
    bool any = false;
    int32_t lon = 0, lat = 0;
    size_t ownerStage = 0;
    int64_t ownerId = 0;
    uint64_t steps = 0;
    while (!heap.empty()) {
        if ((++steps & 0xFFFF) == 0) checkInterrupt();
        std::pop_heap(heap.begin(), heap.end(), later);
        PositionCursor& c = *cursors[heap.back()];
        if (c.id < 1 || c.id > stages[c.stage].count) fail("Bad internal node table");
        ++rows[c.stage];
        if (any && c.lon == lon && c.lat == lat) {
            if (c.stage == ownerStage) fail("Bad internal node table");
            repeats.push_back(Repeat{c.id, c.stage, ownerId, ownerStage});
        } else {
            any = true;
            lon = c.lon;
            lat = c.lat;
            ownerStage = c.stage;
            ownerId = c.id;
        }
        if (c.next()) std::push_heap(heap.begin(), heap.end(), later);
        else heap.pop_back();
    }
}

// The smallest or largest longitude of a stage's nodes, none without nodes.
std::optional<int64_t> longitudeEnd(const std::string& stagePath, const char* select)
{
    Database db;
    openStage(db, stagePath);
    Statement statement(db, select);
    if (sqlite3_step(statement.get()) != SQLITE_ROW || sqlite3_column_type(statement.get(), 0) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_int64(statement.get(), 0);
}

// Finds the nodes of each stage whose position an earlier stage holds, by
// merging the stages in the order of their positions, and numbers the
// nodes: the first stage's in id order, then each further stage's new ones
// in id order. The same numbers a table of positions met before would give,
// without the table, which takes more memory than the positions themselves.
// The merge runs on up to `threads` threads, each over bands of longitude.
// Returns the number of distinct positions.
uint64_t numberNodes(const std::vector<std::string>& stagePaths, std::vector<StageNodes>& stages, unsigned threads)
{
    std::vector<Repeat> repeats;
    if (stagePaths.size() > 1) {
        int64_t west = INT64_MAX, east = INT64_MIN;
        for (const std::string& path : stagePaths) {
            if (auto w = longitudeEnd(path, "SELECT MIN(lon) FROM nodes")) west = std::min(west, *w);
            if (auto e = longitudeEnd(path, "SELECT MAX(lon) FROM nodes")) east = std::max(east, *e);
        }
        // Bands of equal width, several a thread, so that the threads share
        // the work where the nodes crowd.
        const int64_t bands = west > east ? 0 : threads > 1 ? int64_t(threads) * 4 : 1;
        std::vector<std::vector<Repeat>> found(static_cast<size_t>(bands));
        std::vector<std::vector<int64_t>> counted(size_t(bands), std::vector<int64_t>(stagePaths.size(), 0));
        const int64_t width = bands == 0 ? 0 : (east - west) / bands + 1;
        inParallel(size_t(bands), threads, [&](size_t band) {
            const int64_t from = west + int64_t(band) * width;
            mergeRange(stagePaths, stages, from, std::min(east, from + width - 1), found[band], counted[band]);
        });
        // Each stage's rows, against the count it claims: the positions are
        // sized by the claims.
        for (size_t s = 0; s < stagePaths.size(); ++s) {
            int64_t rows = 0;
            for (const std::vector<int64_t>& band : counted) rows += band[s];
            if (rows != stages[s].count) fail("Bad internal node table");
        }
        for (std::vector<Repeat>& band : found) {
            repeats.insert(repeats.end(), band.begin(), band.end());
            band = {};
        }
    }
    // Each stage's repeated ids in order first, then the numbers of the
    // nodes they repeat: an owner is new in its stage, so its number is its
    // stage's offset and the new nodes before it.
    for (const Repeat& r : repeats) stages[r.stage].repeated.emplace_back(r.id, 0);
    for (StageNodes& stage : stages) std::sort(stage.repeated.begin(), stage.repeated.end());
    uint64_t offset = 0;
    for (StageNodes& stage : stages) {
        stage.offset = offset;
        offset += uint64_t(stage.count) - stage.repeated.size();
    }
    if (offset >= PositionList::none) fail("Too many distinct positions to rebuild");
    for (const Repeat& r : repeats) {
        const StageNodes& owner = stages[r.ownerStage];
        const auto before = std::lower_bound(owner.repeated.begin(), owner.repeated.end(),
                                             std::make_pair(r.ownerId, uint32_t(0))) - owner.repeated.begin();
        const uint64_t number = owner.offset + uint64_t(r.ownerId - 1) - uint64_t(before);
        auto at = std::lower_bound(stages[r.stage].repeated.begin(), stages[r.stage].repeated.end(),
                                   std::make_pair(r.id, uint32_t(0)));
        at->second = uint32_t(number);
    }
    return offset;
}

// Reads a stage's nodes in id order and sets the positions of the new ones,
// which have numbers of their own, or appends them when `append` (the
// positions so far are those of the stages before). Stage ids count from 1
// without a gap.
void readNodes(const Database& db, StageNodes& stage, PositionList& positions, bool append, MemoryBudget* budget)
{
    if (!stage.repeated.empty()) {
        stage.numbers = SpillArray<uint32_t>(budget);
        stage.numbers.reserve(size_t(stage.count));
    }
    Statement select(db, "SELECT id,lon,lat FROM nodes ORDER BY id");
    auto repeated = stage.repeated.begin();
    int64_t id = 0;
    int rc;
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
        checkInterrupt();
        if (sqlite3_column_int64(select.get(), 0) != ++id || id > stage.count) fail("Bad internal node table");
        if (repeated != stage.repeated.end() && repeated->first == id) {
            stage.numbers.push_back(repeated->second);
            ++repeated;
            continue;
        }
        const uint32_t number =
            uint32_t(stage.offset + uint64_t(id - 1) - uint64_t(repeated - stage.repeated.begin()));
        const int32_t lon = sqlite3_column_int(select.get(), 1), lat = sqlite3_column_int(select.get(), 2);
        // Within ±180 and ±90 degrees, as the stage stores them: the writer
        // marks a written position by a longitude no position has.
        if (std::abs(int64_t(lon)) > 1800000000 || std::abs(int64_t(lat)) > 900000000)
            fail("Bad internal node table");
        const uint64_t position = packPosition(lon, lat);
        if (!append) positions.set(number, position);
        else if (positions.append(position) != number) fail("Bad internal node table");
        if (!stage.repeated.empty()) stage.numbers.push_back(number);
    }
    if (rc != SQLITE_DONE) fail(db.message());
    if (id != stage.count) fail("Bad internal node table");
}

// The stage's ways, each in the range of its source; returns their ids, in
// the order of their pieces.
std::vector<int64_t> readWays(const Database& db, const std::vector<SourceRange>& ranges, const StageNodes& nodes,
                              RebuildInput& input)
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
            if (ref < 1 || ref > nodes.count) fail("Bad internal way reference");
            input.vertices.push_back(nodes.number(ref));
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
// ways as the numbers of the stage's pieces, whose ids are `wayIds`.
void readRelations(const Database& db, const std::vector<SourceRange>& ranges, const StageNodes& nodes,
                   const std::vector<int64_t>& wayIds, RebuildInput& input)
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
            if (member.type == RelationMember::Type::node && member.ref >= 1 && member.ref <= nodes.count) {
                member.ref = nodes.number(member.ref);
                continue;
            }
            auto way = std::lower_bound(wayIds.begin(), wayIds.end(), member.ref);
            if (member.type != RelationMember::Type::way || way == wayIds.end() || *way != member.ref)
                fail("Bad relation members in stage");
            member.ref = way - wayIds.begin();
        }
        relation.tags = columnText(select.get(), 2);
        input.relations.push_back(std::move(relation));
    }
    if (rc != SQLITE_DONE) fail(db.message());
}

// Joins the ways and relations of a stage read apart to those read so far:
// its groups, its pieces and its relations' ways numbered on.
void appendPart(RebuildInput& input, RebuildInput& part)
{
    const size_t firstPiece = input.pieces.size();
    const uint64_t firstVertex = input.vertices.size();
    if (part.pieces.size() > std::numeric_limits<uint32_t>::max() - firstPiece) fail("Too many ways to rebuild");
    std::vector<uint32_t> groups;
    std::string key;
    for (const WayGroup& group : part.groups)
        groups.push_back(groupOf(input, key, group.area, group.bits, group.tags()));
    input.vertices.append(part.vertices.begin(), part.vertices.end());
    part.vertices.release();
    for (Piece piece : part.pieces) {
        piece.first += firstVertex;
        piece.group = groups[piece.group];
        input.pieces.push_back(piece);
    }
    for (StagedRelation& relation : part.relations) {
        for (RelationMember& member : relation.members)
            if (member.type == RelationMember::Type::way) member.ref += int64_t(firstPiece);
        input.relations.push_back(std::move(relation));
    }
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
    // One bit a position: set for the positions of the current map, and
    // cleared again by walking its pieces once more when the next begins.
    std::vector<uint64_t> seen((input.positions.size() + 63) / 64, 0);
    uint64_t count = 0;
    size_t begin = 0;
    while (begin < input.pieces.size()) {
        size_t end = begin;
        for (; end < input.pieces.size() && input.pieces[end].map == input.pieces[begin].map; ++end) {
            const Piece& piece = input.pieces[end];
            for (uint64_t v = piece.first; v < piece.first + piece.count; ++v) {
                const uint32_t position = input.vertices[v];
                uint64_t& word = seen[position / 64];
                const uint64_t bit = uint64_t(1) << (position % 64);
                if (word & bit) continue;
                word |= bit;
                ++count;
            }
        }
        for (size_t p = begin; p < end; ++p) {
            const Piece& piece = input.pieces[p];
            for (uint64_t v = piece.first; v < piece.first + piece.count; ++v) seen[input.vertices[v] / 64] = 0;
        }
        begin = end;
    }
    return count;
}

} // namespace

std::string_view WayGroup::tags() const { return std::string_view(*key).substr(keyPrefix); }

void readStages(const std::vector<std::string>& stagePaths, RebuildInput& input, MemoryBudget* budget,
                unsigned threads)
{
    // The stages' nodes are at least as many as the distinct positions, and
    // not many more: only positions on the border of two workers' maps are
    // in two stages. Room for them all spares the list its growing; only a
    // hint, so a stage that claims too much is not believed.
    constexpr int64_t mostReserved = int64_t(1) << 28;
    std::vector<StageNodes> stages(stagePaths.size());
    int64_t nodes = 0;
    for (size_t s = 0; s < stagePaths.size(); ++s) {
        Database db;
        openStage(db, stagePaths[s]);
        Statement count(db, "SELECT MAX(id) FROM nodes");
        if (sqlite3_step(count.get()) == SQLITE_ROW)
            stages[s].count = std::max<int64_t>(0, sqlite3_column_int64(count.get(), 0));
        nodes += std::min(stages[s].count, mostReserved);
    }
    const uint64_t positions = numberNodes(stagePaths, stages, threads);
    // Every position has its number now, so the stages are read at once on
    // up to `threads` threads, each setting its own positions: the first
    // stage's ways straight into `input`, each other's into a part of its
    // own, which joins `input` in stage order. A stage read alone appends
    // its positions: its count was not checked by a merge, so it is only
    // reserved for, as far as believed.
    const bool alone = stagePaths.size() == 1;
    if (alone) input.positions.reserve(size_t(std::min(nodes, mostReserved)));
    else input.positions.resize(size_t(positions));
    std::vector<RebuildInput> parts;
    for (size_t s = 0; s < stagePaths.size(); ++s) parts.emplace_back(budget);
    std::vector<std::vector<SourceRange>> ranges(stagePaths.size());
    inParallel(stagePaths.size(), threads, [&](size_t stage) {
        RebuildInput& into = stage == 0 ? input : parts[stage];
        Database db;
        openStage(db, stagePaths[stage]);
        ranges[stage] = readSources(db);
        readNodes(db, stages[stage], input.positions, alone, budget);
        const std::vector<int64_t> wayIds = readWays(db, ranges[stage], stages[stage], into);
        readRelations(db, ranges[stage], stages[stage], wayIds, into);
        // The stage's numbers are needed no more.
        stages[stage].numbers.release();
    });
    for (size_t stage = 1; stage < parts.size(); ++stage) {
        appendPart(input, parts[stage]);
        parts[stage] = RebuildInput();
    }
    std::vector<PoiRun> added;
    for (size_t stage = 0; stage < stagePaths.size(); ++stage) {
        // POIs added by hand follow the last POI of the maps.
        int64_t lastPoi = 0;
        for (const SourceRange& range : ranges[stage]) {
            if (range.kind != SourceKind::poi) continue;
            input.pois.push_back(PoiRun{range.origin.map, stage, range.first, range.last});
            lastPoi = range.last;
        }
        if (lastPoi < std::numeric_limits<int64_t>::max())
            added.push_back(PoiRun{uint64_t(1) << 32, stage, lastPoi + 1, std::numeric_limits<int64_t>::max()});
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
