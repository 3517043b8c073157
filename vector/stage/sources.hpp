#pragma once

#include <cstdint>
#include <vector>

#include "vector/stage/sqlite.hpp"

namespace vector_export {

// Where the rows of a stage come from, kept beside its three tables when the
// output is rebuilt: which map (its place in the selection, the same whoever
// converted it) and which level each run of consecutive way, POI and
// relation ids holds. The rebuild reads the stages in map order through it.

enum class SourceKind : int { line = 0, area = 1, poi = 2, relation = 3 };

// The map and level of the features being stored.
struct Origin {
    uint32_t map = 0;
    int bits = 0;
};

// Ids first..last of one kind (lines and areas share the way ids).
struct SourceRange {
    Origin origin;
    SourceKind kind = SourceKind::line;
    int64_t first = 0;
    int64_t last = 0;
};

// Writes a stage's ranges. Ids of one range arrive in a row; a range is
// written when the next one starts and at flush().
class SourceLog {
public:
    // Creates the table in `db`, which must not hold it yet.
    explicit SourceLog(const Database& db);

    void add(const Origin& origin, SourceKind kind, int64_t id);
    // Writes the open range, so that a commit takes it along.
    void flush();

private:
    const Database& db;
    Statement insert;
    bool open = false;
    SourceRange current;
};

// Whether ids of the two kinds count in one sequence.
bool sameIds(SourceKind a, SourceKind b);

// The ranges of a stage, by id space (ways, POIs, relations) and then by
// first id; fails with "Bad internal source table" when ranges of one id
// space overlap or run backwards.
std::vector<SourceRange> readSources(const Database& db);

} // namespace vector_export
