// Pieces stored twice, found on hand-made pieces: which repeat an earlier
// one, which one they repeat, and relation members moved to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vector/rebuild/duplicates.hpp"

using namespace vector_export;

namespace {

// Pieces of groups 0 (lines), 1 (lines) and 2 (areas), each given as its
// group and its vertices (numbers of positions).
struct HandPiece {
    // An index into the three groups `inputOf` creates, so only 0 to 2 are valid here.
    uint32_t group;
    // A closed ring repeats its first vertex at the end. An area may also leave that out, and one
    // of the cases below relies on it.
    std::vector<uint32_t> vertices;
};

// A piece's number is its place in the list, and the expected texts and the relation members below
// count by it.
RebuildInput inputOf(const std::vector<HandPiece>& pieces)
{
    RebuildInput input;
    input.groups.resize(3);
    input.groups[2].area = true;
    for (const HandPiece& hand : pieces) {
        Piece piece;
        piece.group = hand.group;
        // Taken before the append, while the size of the shared vertex list is still the index
        // where this piece's own vertices will begin. Pieces of 3 and 2 vertices get `first` 0 and
        // 3.
        piece.first = input.vertices.size();
        piece.count = uint32_t(hand.vertices.size());
        input.vertices.append(hand.vertices.begin(), hand.vertices.end());
        input.pieces.push_back(piece);
    }
    return input;
}

// The duplicates as text: "piece=original", "r" after one the other way
// round, separated by spaces.
std::string describe(const std::vector<DuplicatePiece>& duplicates)
{
    // The order of the result is kept, not sorted, so a comparison with this text checks the order
    // of the duplicates too.
    std::string text;
    for (const DuplicatePiece& d : duplicates) {
        if (!text.empty()) text += " ";
        text += std::to_string(d.piece) + "=" + std::to_string(d.original) + (d.reversed ? "r" : "");
    }
    return text;
}

TEST(RebuildDuplicates, FindsLinesOfTheSameVerticesAndAreasOfTheSameRing)
{
    // For areas the start of the ring does not matter but its course does. 3 2 1 4 3 read
    // backwards is 3 4 1 2 3, which is 1 2 3 4 1 begun at 3, hence "1=0r". With the loops swapped
    // round, 1 3 2 1 4 5 1 has the same edges as 1 2 3 1 4 5 1, but only one loop is turned, so
    // neither direction matches.
    const struct {
        const char* name;
        std::vector<HandPiece> pieces;
        const char* duplicates;
    } cases[] = {
        {"a line stored twice", {{0, {1, 2, 3}}, {0, {1, 2, 3}}}, "1=0"},
        {"the other way round", {{0, {1, 2, 3}}, {0, {3, 2, 1}}}, "1=0r"},
        {"three times: each repeats the first", {{0, {1, 2, 3}}, {0, {3, 2, 1}}, {0, {1, 2, 3}}}, "1=0r 2=0"},
        {"other tags are another line", {{0, {1, 2, 3}}, {1, {1, 2, 3}}}, ""},
        {"one vertex more", {{0, {1, 2, 3}}, {0, {1, 2, 3, 4}}}, ""},
        {"the same ends, another way between", {{0, {1, 2, 3}}, {0, {1, 4, 3}}}, ""},
        {"the same vertices in another order", {{0, {1, 2, 3}}, {0, {2, 1, 3}}}, ""},
        {"a closed line from another start is a line of its own", {{0, {1, 2, 3, 1}}, {0, {2, 3, 1, 2}}}, ""},
        {"a line and an area of the same vertices", {{0, {1, 2, 3, 1}}, {2, {1, 2, 3, 1}}}, ""},
        {"an area stored twice", {{2, {1, 2, 3, 4, 1}}, {2, {1, 2, 3, 4, 1}}}, "1=0"},
        {"from another start", {{2, {1, 2, 3, 4, 1}}, {2, {3, 4, 1, 2, 3}}}, "1=0"},
        {"the other way round from another start", {{2, {1, 2, 3, 4, 1}}, {2, {3, 2, 1, 4, 3}}}, "1=0r"},
        {"a ring left open", {{2, {1, 2, 3, 4, 1}}, {2, {2, 3, 4, 1}}}, "1=0"},
        {"the same edges in another ring", {{2, {1, 2, 3, 1, 4, 5, 1}}, {2, {1, 4, 5, 1, 2, 3, 1}}}, "1=0"},
        {"a ring through a point twice, the loops swapped round",
         {{2, {1, 2, 3, 1, 4, 5, 1}}, {2, {1, 3, 2, 1, 4, 5, 1}}}, ""},
        {"the same corners in another order", {{2, {1, 2, 3, 4, 1}}, {2, {1, 3, 2, 4, 1}}}, ""},
        {"between other pieces", {{0, {1, 2}}, {2, {5, 6, 7, 5}}, {0, {2, 1}}, {1, {1, 2}}, {2, {6, 7, 5, 6}}},
         "2=0r 4=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(findDuplicates(inputOf(c.pieces))), c.duplicates);
    }
}

TEST(RebuildDuplicates, RelationMembersNameThePieceRepeated)
{
    // Pieces 2 and 3 repeat 0 and 1 backwards.
    RebuildInput input = inputOf({{0, {1, 2, 3}}, {0, {4, 5}}, {0, {3, 2, 1}}, {0, {5, 4}}});
    StagedRelation relation;
    // The node member has the same number as the repeated piece 2, so a change that ignored the
    // member type would show up as 0 in its place.
    relation.members = {{RelationMember::Type::way, 2, "from"},
                        {RelationMember::Type::node, 2, "via"},
                        {RelationMember::Type::way, 1, "to"},
                        {RelationMember::Type::way, 3, "to"}};
    input.relations.push_back(relation);
    const std::vector<DuplicatePiece> duplicates = findDuplicates(input);
    EXPECT_EQ(describe(duplicates), "2=0r 3=1r");
    EXPECT_EQ(duplicatePieces(duplicates), (std::vector<uint32_t>{2, 3}));
    // Changes the members in place: way 2 becomes 0 and way 3 becomes 1, while way 1, itself an
    // original, stays.
    referToOriginals(input, duplicates);
    std::vector<int64_t> refs;
    for (const RelationMember& member : input.relations[0].members) refs.push_back(member.ref);
    // A node keeps its position, whatever its number.
    EXPECT_EQ(refs, (std::vector<int64_t>{0, 2, 1, 1}));
}

} // namespace
