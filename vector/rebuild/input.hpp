#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vector/output/osm_output.hpp"
#include "vector/rebuild/positions.hpp"
#include "vector/rebuild/spill.hpp"

namespace vector_export {

// Ways that may become one: the same kind (line or area), the same level
// and exactly the same tags text.
struct WayGroup {
    bool area = false;
    bool oneway = false;  // a line tagged "oneway"="yes"
    int bits = 0;
    // The group's key in RebuildInput::groupIndex: the kind, the level,
    // then the tags text.
    const std::string* key = nullptr;
    std::string_view tags() const;
};

// One way of a stage.
struct Piece {
    uint32_t map = 0;    // the map's place in the selection
    uint32_t group = 0;  // in RebuildInput::groups
    uint64_t first = 0;  // its first vertex in RebuildInput::vertices
    uint32_t count = 0;  // its vertices
};

// POIs of one stage with ids first..last, written in a run.
struct PoiRun {
    uint64_t order = 0;  // the map's place; runs of POIs added by hand come last
    size_t stage = 0;
    int64_t first = 0;
    int64_t last = 0;
};

// A relation of a stage (a turn restriction): its nodes as numbers of
// positions, its ways as numbers of pieces.
struct StagedRelation {
    uint32_t map = 0;
    std::vector<RelationMember> members;
    std::string tags;
};

// Everything the rebuild needs from the stages, in input order: maps in
// selection order (whichever worker converted them), each map's ways in the
// order the map holds them.
struct RebuildInput {
    // The positions and the vertices take their memory from `budget`, which
    // outlives them; none means no limit.
    explicit RebuildInput(MemoryBudget* budget = nullptr) : positions(budget), vertices(budget) {}

    PositionList positions;
    // The vertices of every piece, as numbers of positions.
    SpillArray<uint32_t> vertices;
    std::vector<Piece> pieces;
    std::vector<WayGroup> groups;
    // The POIs of the maps in map order, then the ones added by hand.
    std::vector<PoiRun> pois;
    std::vector<StagedRelation> relations;
    // The way nodes of the maps, each map on its own: the distinct
    // positions of each map's way vertices, summed over the maps. Unlike the
    // rows of the stages' node tables, which share the positions of the
    // maps a worker converted, it does not depend on which worker converted
    // which map.
    uint64_t mapNodes = 0;

    // Holds the keys the groups point to.
    std::unordered_map<std::string, uint32_t> groupIndex;
};

// Reads the stages at `stagePaths`, each of which keeps its sources
// (stage/sources.hpp). A position that several stages hold is numbered by
// the first of them: the stages' indexes of positions, merged in order, say
// which those are. A stage that contradicts itself (a reference to no
// node, a way of no source range) fails with a "Bad internal ..." message,
// a relation member that names no node or way of its stage with "Bad
// relation members in stage".
// Transient arrays (node numbers) take their memory from `budget` too. The
// stages are read on up to `threads` threads.
void readStages(const std::vector<std::string>& stagePaths, RebuildInput& input, MemoryBudget* budget = nullptr,
                unsigned threads = 1);

} // namespace vector_export
