#include "vector/rebuild/duplicates.hpp"

#include <algorithm>
#include <iterator>
#include <tuple>

#include "vector/common/interrupt.hpp"

namespace vector_export {

namespace {

// splitmix64's finaliser: every bit of the input stirs every bit of the
// output, and no two inputs give one output.
uint64_t mix(uint64_t x)
{
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The vertices of a piece as they are compared: an area's ring without the
// repeat of its first vertex at its end.
struct Span {
    const uint32_t* v;
    size_t n;
};

Span spanOf(const RebuildInput& input, uint32_t piece)
{
    const Piece& p = input.pieces[piece];
    Span span{input.vertices.data() + p.first, p.count};
    if (input.groups[p.group].area && span.n > 1 && span.v[0] == span.v[span.n - 1]) --span.n;
    return span;
}

// The same for a line and for it reversed: the smaller of the hashes of
// both directions.
uint64_t lineHash(Span s)
{
    uint64_t forward = 0, backward = 0;
    for (size_t k = 0; k < s.n; ++k) {
        forward = mix(forward ^ s.v[k]);
        backward = mix(backward ^ s.v[s.n - 1 - k]);
    }
    return std::min(forward, backward);
}

// The same for a ring from any start in either direction: the sum of the
// hashes of its edges, each taken from its smaller position number.
uint64_t ringHash(Span s)
{
    uint64_t sum = 0;
    for (size_t k = 0; k < s.n; ++k) {
        const uint32_t a = s.v[k], b = s.v[k + 1 == s.n ? 0 : k + 1];
        sum += mix(uint64_t(std::min(a, b)) << 32 | std::max(a, b));
    }
    return sum;
}

enum class Match { differs, same, reversed };

Match sameLine(Span a, Span b)
{
    if (a.n != b.n) return Match::differs;
    if (std::equal(a.v, a.v + a.n, b.v)) return Match::same;
    if (std::equal(a.v, a.v + a.n, std::make_reverse_iterator(b.v + b.n))) return Match::reversed;
    return Match::differs;
}

// Tries every start of `b` where `a` starts: a ring runs through a
// position more than once only at its pinch points, which are few.
Match sameRing(Span a, Span b)
{
    const size_t n = a.n;
    if (n != b.n || n == 0) return Match::differs;
    bool reversed = false;
    for (size_t k = 0; k < n; ++k) {
        if (b.v[k] != a.v[0]) continue;
        bool forward = true, backward = true;
        for (size_t j = 1; j < n && (forward || backward); ++j) {
            forward = forward && a.v[j] == b.v[(k + j) % n];
            backward = backward && a.v[j] == b.v[(k + n - j) % n];
        }
        if (forward) return Match::same;
        reversed = reversed || backward;
    }
    return reversed ? Match::reversed : Match::differs;
}

} // namespace

std::vector<DuplicatePiece> findDuplicates(const RebuildInput& input)
{
    struct Hashed {
        uint64_t hash;
        uint32_t piece;
    };
    std::vector<Hashed> hashed(input.pieces.size());
    for (uint32_t i = 0; i < input.pieces.size(); ++i) {
        checkInterrupt();
        const Piece& piece = input.pieces[i];
        const Span span = spanOf(input, i);
        const uint64_t shape = input.groups[piece.group].area ? ringHash(span) : lineHash(span);
        hashed[i] = Hashed{mix(shape + mix(uint64_t(piece.group) << 32 ^ span.n)), i};
    }
    std::sort(hashed.begin(), hashed.end(),
              [](const Hashed& a, const Hashed& b) { return std::tie(a.hash, a.piece) < std::tie(b.hash, b.piece); });

    std::vector<DuplicatePiece> out;
    std::vector<uint32_t> originals;  // of one hash, in piece order
    for (size_t i = 0; i < hashed.size();) {
        size_t end = i + 1;
        while (end < hashed.size() && hashed[end].hash == hashed[i].hash) ++end;
        originals.clear();
        for (size_t k = i; end - i > 1 && k < end; ++k) {
            checkInterrupt();
            const uint32_t piece = hashed[k].piece;
            const uint32_t group = input.pieces[piece].group;
            const bool area = input.groups[group].area;
            Match match = Match::differs;
            for (uint32_t original : originals) {
                if (input.pieces[original].group != group) continue;
                const Span a = spanOf(input, original), b = spanOf(input, piece);
                match = area ? sameRing(a, b) : sameLine(a, b);
                if (match == Match::differs) continue;
                out.push_back(DuplicatePiece{piece, original, match == Match::reversed});
                break;
            }
            if (match == Match::differs) originals.push_back(piece);
        }
        i = end;
    }
    std::sort(out.begin(), out.end(),
              [](const DuplicatePiece& a, const DuplicatePiece& b) { return a.piece < b.piece; });
    return out;
}

std::vector<uint32_t> duplicatePieces(const std::vector<DuplicatePiece>& duplicates)
{
    std::vector<uint32_t> out;
    out.reserve(duplicates.size());
    for (const DuplicatePiece& duplicate : duplicates) out.push_back(duplicate.piece);
    return out;
}

uint64_t shapeHash(const RebuildInput& input, uint32_t piece)
{
    const Span span = spanOf(input, piece);
    return input.groups[input.pieces[piece].group].area ? ringHash(span) : lineHash(span);
}

bool sameShape(const RebuildInput& input, uint32_t a, uint32_t b, bool& reversed)
{
    const bool area = input.groups[input.pieces[a].group].area;
    if (area != input.groups[input.pieces[b].group].area) return false;
    const Span x = spanOf(input, a), y = spanOf(input, b);
    const Match match = area ? sameRing(x, y) : sameLine(x, y);
    reversed = match == Match::reversed;
    return match != Match::differs;
}

} // namespace vector_export
