// The line joiner on hand-made line ends, the split of long lines and the
// index of positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vector/rebuild/lines.hpp"
#include "vector/rebuild/positions.hpp"

using namespace vector_export;

namespace {

// The chains as text: pieces along each chain, "r" after a reversed one,
// chains separated by " | ".
std::string describe(const Chains& chains)
{
    // The links of all chains lie in one array: chain k owns those from starts[k] up to, not
    // including, starts[k + 1], so starts needs one entry more than there are chains. No chains
    // give an empty text.
    std::string text;
    for (size_t k = 0; k < chains.size(); ++k) {
        if (k > 0) text += " | ";
        for (size_t i = chains.starts[k]; i < chains.starts[k + 1]; ++i) {
            if (i > chains.starts[k]) text += " ";
            text += std::to_string(chains.links[i].piece) + (chains.links[i].reversed ? "r" : "");
        }
    }
    return text;
}

// Lines of group 0 from position `head` to position `tail`.
LineEnds line(uint32_t head, uint32_t tail) { return LineEnds{0, head, tail, false}; }
// The last field marks a piece that must not be reversed, so two of these join only where the tail
// of one meets the head of the other.
LineEnds oneway(uint32_t head, uint32_t tail) { return LineEnds{0, head, tail, true}; }

// Each case writes its lines as head and tail positions, and a line's index in the list is its
// piece number. In "0 2 1r", piece 0 runs 5 to 4 and piece 2 runs 4 to 2; piece 1 is stored 1 to
// 2, so it has to turn to carry on from 2.
TEST(RebuildLines, JoinsWhereExactlyTwoEndsOfOneGroupMeet)
{
    const struct {
        const char* name;
        std::vector<LineEnds> lines;
        // Positions where nothing joins, even if exactly two ends of one group meet there.
        std::vector<uint32_t> barriers;
        const char* chains;
    } cases[] = {
        {"pieces head to tail, given out of order", {line(2, 3), line(1, 2), line(3, 4)}, {}, "1 0 2"},
        {"two tails meet: the later piece turns", {line(1, 2), line(3, 2)}, {}, "0 1r"},
        {"two heads meet: the later piece turns", {line(2, 1), line(2, 3)}, {}, "1r 0"},
        {"the earliest piece keeps its direction", {line(5, 4), line(1, 2), line(4, 2)}, {}, "0 2 1r"},
        {"a third end at the junction keeps all apart", {line(1, 2), line(2, 3), line(4, 2)}, {}, "0 | 1 | 2"},
        {"two meeting at one end, three at the other", {line(1, 2), line(2, 3), line(3, 4), line(5, 3)}, {},
         "0 1 | 2 | 3"},
        {"another group does not count", {line(1, 2), line(2, 3), LineEnds{1, 2, 9, false}}, {}, "0 1 | 2"},
        {"nor does it join", {line(1, 2), LineEnds{1, 2, 3, false}}, {}, "0 | 1"},
        {"one-way pieces join head to tail", {oneway(2, 3), oneway(1, 2)}, {}, "1 0"},
        {"one-way pieces never turn", {oneway(1, 2), oneway(3, 2), oneway(1, 4)}, {}, "0 | 1 | 2"},
        {"a ring closes at its earliest piece", {line(2, 3), line(3, 1), line(1, 2)}, {}, "0 1 2"},
        {"a ring of two", {line(1, 2), line(1, 2)}, {}, "0 1r"},
        {"a closed piece stays alone", {line(1, 1)}, {}, "0"},
        {"a closed piece and a third end", {line(1, 1), line(1, 2)}, {}, "0 | 1"},
        {"no join at a barrier", {line(1, 2), line(2, 3), line(3, 4)}, {2}, "0 | 1 2"},
        {"barriers elsewhere change nothing", {line(1, 2), line(2, 3)}, {0, 1, 3}, "0 1"},
        {"nothing to join", {}, {}, ""},
    };
    for (const auto& c : cases) {
        const Chains chains = joinLines(c.lines, c.barriers);
        EXPECT_EQ(describe(chains), c.chains) << c.name;
        // Every chain is listed at its earliest piece, in that order.
        for (size_t k = 0; k < chains.size(); ++k) {
            // Starts at the largest value so that the first link replaces it.
            uint32_t earliest = UINT32_MAX;
            for (size_t i = chains.starts[k]; i < chains.starts[k + 1]; ++i)
                earliest = std::min(earliest, chains.links[i].piece);
            EXPECT_EQ(chains.earliest[k], earliest) << c.name;
            // The first chain has no predecessor, and k - 1 would wrap around. The strict
            // comparison also rules out two chains that claim the same earliest piece.
            if (k > 0) {
                EXPECT_LT(chains.earliest[k - 1], chains.earliest[k]) << c.name;
            }
        }
    }
}

// Position 9 is a barrier, as the via node of a turn restriction is.
TEST(RebuildLines, PiecesKeptApartEndInDifferentChains)
{
    using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;
    const struct {
        const char* name;
        std::vector<LineEnds> lines;
        // Pairs of piece numbers whose order matters: the first piece named is the one taken out
        // of a shared chain. With {2, 0} the chain 0 1 2 loses piece 2, and {1, 0} then still has
        // to part 1 from 0; taking 0 out first would have left 1 and 2 joined.
        Pairs apart;
        const char* chains;
        const char* without;  // the chains when no pair is kept apart
    } cases[] = {
        {"from and to meet again at their far ends", {line(9, 2), line(9, 2)}, {{0, 1}}, "0 | 1", "0 1r"},
        {"or through a third piece, which joins the second", {line(9, 2), line(3, 9), line(2, 3)}, {{0, 1}},
         "0 | 2 1", "0 2 1"},
        {"a ring is cut on both sides of the first", {line(1, 2), line(2, 3), line(3, 4), line(4, 1)}, {{0, 2}},
         "0 | 1 2 3", "0 1 2 3"},
        {"pieces apart already stay as they are", {line(1, 2), line(2, 3), line(5, 6)}, {{0, 2}}, "0 1 | 2",
         "0 1 | 2"},
        {"a pair of one piece is no pair", {line(1, 2), line(2, 3)}, {{0, 0}}, "0 1", "0 1"},
        {"the pairs in turn", {line(1, 2), line(2, 3), line(3, 4)}, {{2, 0}, {1, 0}}, "0 | 1 | 2", "0 1 2"},
    };
    for (const auto& c : cases) {
        // Both calls get the same barrier, so a difference between the two results comes from the
        // pairs alone. In the first case the barrier already prevents a join at 9, and the pair
        // prevents the one at 2.
        EXPECT_EQ(describe(joinLines(c.lines, {9}, c.apart)), c.chains) << c.name;
        EXPECT_EQ(describe(joinLines(c.lines, {9})), c.without) << c.name;
    }
}

TEST(RebuildLines, JoinedPiecesFollowEachOther)
{
    // A street cut into ten pieces, each second one stored backwards, listed
    // in a shuffled order: one chain whose pieces meet end to end.
    std::vector<LineEnds> lines;
    // Even numbers run upwards and odd ones downwards: 4 becomes a line from 4 to 5, 7 one from 8
    // to 7. The place in this list, not the number, is the piece number.
    for (uint32_t i : {4u, 7u, 0u, 9u, 2u, 5u, 1u, 8u, 3u, 6u})
        lines.push_back(i % 2 ? line(i + 1, i) : line(i, i + 1));
    const Chains chains = joinLines(lines);
    // These stop the test on a wrong size, before front() and back() below could read an empty
    // array.
    ASSERT_EQ(chains.size(), 1u);
    ASSERT_EQ(chains.links.size(), 10u);
    // A reversed piece is travelled from its tail to its head, so its two ends swap roles here and
    // in the next helper.
    auto from = [&](const ChainLink& l) { return l.reversed ? lines[l.piece].tail : lines[l.piece].head; };
    auto to = [&](const ChainLink& l) { return l.reversed ? lines[l.piece].head : lines[l.piece].tail; };
    for (size_t i = 1; i < chains.links.size(); ++i) EXPECT_EQ(from(chains.links[i]), to(chains.links[i - 1]));
    // Piece 0 (from 4 to 5) keeps its direction, so the street runs from 0
    // up to 10.
    EXPECT_EQ(from(chains.links.front()), 0u);
    EXPECT_EQ(to(chains.links.back()), 10u);
}

// A run is a pair of vertex indexes, the second one past its end. Each further run starts on the
// last vertex of the run before, so that no segment is lost, and full runs therefore advance by
// 1999. For 4000 vertices the second run ends at 3999, and the third holds just vertices 3998 and
// 3999, a single segment.
TEST(RebuildLines, LongLinesAreSplitIntoWaysOfAtMost2000NodesSharingTheirEnds)
{
    using Runs = std::vector<std::pair<size_t, size_t>>;
    const struct {
        size_t count;
        Runs runs;
    } cases[] = {
        {2, {{0, 2}}},
        {1999, {{0, 1999}}},
        {2000, {{0, 2000}}},
        {2001, {{0, 2000}, {1999, 2001}}},
        {3999, {{0, 2000}, {1999, 3999}}},
        {4000, {{0, 2000}, {1999, 3999}, {3998, 4000}}},
        {4500, {{0, 2000}, {1999, 3999}, {3998, 4500}}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitLine(c.count), c.runs) << c.count;
}

} // namespace
