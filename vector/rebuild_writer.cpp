#include "vector/rebuild_writer.hpp"

#include <string_view>

#include "vector/e7.hpp"
#include "vector/fail.hpp"
#include "vector/osm_output.hpp"
#include "vector/rebuild_input.hpp"
#include "vector/rebuild_lines.hpp"
#include "vector/sqlite.hpp"

namespace vector_export {

namespace {

constexpr uint32_t noGroup = UINT32_MAX;

// The ways of the output in order, each as the position numbers of its
// vertices and its tags text.
class OutputWays {
public:
    explicit OutputWays(const RebuildInput& in) : input(in)
    {
        std::vector<LineEnds> lines;
        std::vector<uint32_t> areaOf(input.groups.size(), noGroup);
        for (uint32_t i = 0; i < input.pieces.size(); ++i) {
            const Piece& piece = input.pieces[i];
            const WayGroup& group = input.groups[piece.group];
            if (!group.area) {
                lines.push_back(LineEnds{piece.group, input.vertices[piece.first],
                                         input.vertices[piece.first + piece.count - 1], group.oneway});
                linePieces.push_back(i);
                continue;
            }
            uint32_t& area = areaOf[piece.group];
            if (area == noGroup) {
                area = uint32_t(areaStarts.size());
                areaStarts.push_back(i);
            }
            areaGroupOf.push_back(area);
        }
        chains = joinLines(lines);
        // Each area group's pieces in input order, the groups one after
        // the other.
        std::vector<size_t> fill(areaStarts.size() + 1, 0);
        for (uint32_t area : areaGroupOf) ++fill[area + 1];
        for (size_t g = 1; g < fill.size(); ++g) fill[g] += fill[g - 1];
        areaFirst = fill;
        areaPieces.resize(areaGroupOf.size());
        size_t a = 0;
        for (uint32_t i = 0; i < input.pieces.size(); ++i)
            if (input.groups[input.pieces[i].group].area) areaPieces[fill[areaGroupOf[a++]]++] = i;
    }

    uint64_t linePieceCount() const { return linePieces.size(); }

    // Calls write(vertices, count, group) for every way of the output in
    // order: a joined line where its earliest piece was, an area group where
    // its first area was.
    template <typename Write>
    void each(Write write)
    {
        size_t chain = 0;
        size_t area = 0;
        for (uint32_t i = 0; i < input.pieces.size(); ++i) {
            if (chain < chains.size() && linePieces[chains.earliest[chain]] == i) {
                writeChain(chain++, write);
            } else if (area < areaStarts.size() && areaStarts[area] == i) {
                writeAreas(area++, write);
            }
        }
    }

private:
    template <typename Write>
    void writeChain(size_t chain, Write& write)
    {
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
        for (const auto& [begin, end] : splitLine(vertices.size()))
            write(vertices.data() + begin, end - begin, group);
    }

    // The one place where the areas of a group become output ways: each as
    // the map stores it.
    template <typename Write>
    void writeAreas(size_t area, Write& write)
    {
        for (size_t k = areaFirst[area]; k < areaFirst[area + 1]; ++k) {
            const Piece& piece = input.pieces[areaPieces[k]];
            write(input.vertices.data() + piece.first, piece.count, input.groups[piece.group]);
        }
    }

    const RebuildInput& input;
    std::vector<uint32_t> linePieces;  // the pieces that are lines, in order
    Chains chains;                     // over linePieces
    std::vector<uint32_t> areaStarts;  // the first piece of each area group
    std::vector<uint32_t> areaGroupOf; // the group of each area piece, in order
    std::vector<size_t> areaFirst;     // area group g is areaPieces[areaFirst[g]] up to areaFirst[g + 1]
    std::vector<uint32_t> areaPieces;
    std::vector<uint32_t> vertices;    // scratch of writeChain
};

// The POIs of every run, in run order, as nodes numbered on from `id`.
uint64_t writePois(OsmOutput& out, const std::vector<std::string>& stagePaths, const std::vector<PoiRun>& runs,
                   uint64_t id)
{
    std::vector<Database> stages(stagePaths.size());
    std::vector<Statement> selects(stagePaths.size());
    for (size_t s = 0; s < stagePaths.size(); ++s) {
        if (!stages[s].open(stagePaths[s], SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX))
            fail("Cannot read parallel stage");
        selects[s] = Statement(stages[s], "SELECT lat,lon,tags FROM pois WHERE id BETWEEN ?1 AND ?2 ORDER BY id");
    }
    for (const PoiRun& run : runs) {
        Statement& select = selects.at(run.stage);
        select.restart();
        sqlite3_bind_int64(select.get(), 1, run.first);
        sqlite3_bind_int64(select.get(), 2, run.last);
        int rc;
        while ((rc = sqlite3_step(select.get())) == SQLITE_ROW)
            out.node(int64_t(++id), sqlite3_column_int(select.get(), 0), sqlite3_column_int(select.get(), 1),
                     columnText(select.get(), 2));
        if (rc != SQLITE_DONE) fail(stages[run.stage].message());
    }
    return id;
}

} // namespace

std::string summaryLine(const RebuildSummary& summary)
{
    return "Rebuilt: nodes " + std::to_string(summary.nodesBefore) + " -> " + std::to_string(summary.nodesAfter) +
           ", lines " + std::to_string(summary.linesBefore) + " -> " + std::to_string(summary.linesAfter);
}

RebuildSummary rebuildStages(const std::string& outputPath, const std::vector<std::string>& stagePaths,
                             OutputFormat format)
{
    RebuildInput input;
    readStages(stagePaths, input);
    OutputWays ways(input);
    RebuildSummary summary;
    summary.nodesBefore = input.stageNodes;
    summary.linesBefore = ways.linePieceCount();

    writeOsmFile(outputPath, format, [] { return true; }, [&](OsmOutput& out) {
        // Way nodes are numbered as the ways first use them, and written as
        // they are numbered, so their ids ascend.
        std::vector<uint32_t> nodeIds(input.positions.size(), 0);
        uint64_t nodes = 0;
        ways.each([&](const uint32_t* vertices, size_t count, const WayGroup&) {
            for (size_t v = 0; v < count; ++v) {
                uint32_t& id = nodeIds[vertices[v]];
                if (id != 0) continue;
                id = uint32_t(++nodes);
                const uint64_t position = input.positions.position(vertices[v]);
                out.node(int64_t(id), latOf(position), lonOf(position), {});
            }
        });
        summary.nodesAfter = nodes;
        writePois(out, stagePaths, input.pois, nodes);

        uint64_t wayId = 0;
        std::string refs;
        ways.each([&](const uint32_t* vertices, size_t count, const WayGroup& group) {
            refs.clear();
            for (size_t v = 0; v < count; ++v) {
                refs += "<nd ref=\"";
                appendInt(refs, nodeIds[vertices[v]]);
                refs += "\"/>";
            }
            out.way(int64_t(++wayId), refs, 0, group.tags());
            if (!group.area) ++summary.linesAfter;
        });
    });
    return summary;
}

} // namespace vector_export
