// Writes the tiles of a synthetic landcover map for the rebuild benchmark.
//
//   make_landcover --kind squares|lakes --tiles-x N --tiles-y N --dir DIR
//                  [--tile DEG] [--squares N]
//
// Every tile is one OSM XML file DIR/tileNNNN.osm (numbered from 1, row by
// row from the south-west) with a <bounds> element of its own square of DEG
// degrees (default 0.1); mkgmap clips everything at those bounds, so what
// crosses a tile border comes out cut there, as a compiler leaves a country
// split into tiles.
//
// squares: one tag group (landuse=forest) as a grid of touching squares,
//   about N to a tile side (default 37), shifted half a square against the
//   tiles so that a row of them crosses every tile border. The border two
//   neighbours share wiggles: three intermediate vertices off the straight
//   line, the same nodes for both, so neighbours share exact segments.
// lakes: natural=water multipolygons on a grid of half a tile, so most of
//   them cross one or two tile borders, each with a wiggly outline of 240
//   vertices and 13 islands as inner rings; every island is also a forest
//   (the inner way carries landuse=forest, as mappers tag islands).
//
// Every coordinate is a whole map unit (360/2^24 degrees), so mkgmap sees
// exactly the points we wrote, and the same arguments always give the same
// files. Node and way ids are the same in every tile that holds them. One
// line "tiles=N ways=N way_vertices=N" goes to standard output.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kUnitsPerDegree = 16777216.0 / 360.0;

// splitmix64 of a key: the wiggle of a border depends on the border alone,
// so both neighbours (and both tiles) see the same one.
uint64_t mix(uint64_t z) {
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Uniform in [-1, 1) from a key.
double signedUnit(uint64_t key) {
    return static_cast<double>(mix(key) >> 11) * (2.0 / 9007199254740992.0) - 1.0;
}

struct Point {
    int64_t x;  // map units east of the map's south-west corner
    int64_t y;  // map units north of it
};

struct Box {
    int64_t x0, y0, x1, y1;
    bool meets(const Box& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
};

struct Way {
    int64_t id;
    std::vector<int64_t> refs;
    const char* key;    // its one tag, or none
    const char* value;
};

struct Relation {
    int64_t id;
    int64_t outer;
    std::vector<int64_t> inners;
};

// What one tile file holds; nodes come from the map's table by id.
struct TileContent {
    std::vector<Way> ways;
    std::vector<Relation> relations;
};

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct Map {
    int32_t south = 0;  // map units of the south-west corner
    int32_t west = 0;
    int64_t tile = 0;  // tile side, map units
    int tilesX = 0;
    int tilesY = 0;
    std::vector<Point> nodes;  // node id - 1

    int64_t node(Point p) {
        nodes.push_back(p);
        return static_cast<int64_t>(nodes.size());
    }
    Box tileBox(int tx, int ty) const { return {tx * tile, ty * tile, (tx + 1) * tile, (ty + 1) * tile}; }
};

double degrees(int64_t units) { return static_cast<double>(units) / kUnitsPerDegree; }

void write(const Map& map, int tx, int ty, const TileContent& content, const std::string& path) {
    FilePtr f(std::fopen(path.c_str(), "wb"));
    if (!f)
        throw std::runtime_error("Cannot write " + path);
    FILE* out = f.get();
    const Box b = map.tileBox(tx, ty);
    std::fprintf(out, "<?xml version='1.0' encoding='UTF-8'?>\n");
    std::fprintf(out, "<osm version=\"0.6\" generator=\"vextrel bench make_landcover\">\n");
    std::fprintf(out, "  <bounds minlat=\"%.7f\" minlon=\"%.7f\" maxlat=\"%.7f\" maxlon=\"%.7f\"/>\n",
                 degrees(map.south + b.y0), degrees(map.west + b.x0), degrees(map.south + b.y1),
                 degrees(map.west + b.x1));
    std::vector<int64_t> used;
    for (const Way& w : content.ways)
        used.insert(used.end(), w.refs.begin(), w.refs.end());
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    for (int64_t id : used) {
        const Point& p = map.nodes[static_cast<size_t>(id - 1)];
        std::fprintf(out, "  <node id=\"%lld\" version=\"1\" lat=\"%.7f\" lon=\"%.7f\"/>\n",
                     static_cast<long long>(id), degrees(map.south + p.y), degrees(map.west + p.x));
    }
    for (const Way& w : content.ways) {
        std::fprintf(out, "  <way id=\"%lld\" version=\"1\">\n", static_cast<long long>(w.id));
        for (int64_t r : w.refs)
            std::fprintf(out, "    <nd ref=\"%lld\"/>\n", static_cast<long long>(r));
        if (w.key)
            std::fprintf(out, "    <tag k=\"%s\" v=\"%s\"/>\n", w.key, w.value);
        std::fprintf(out, "  </way>\n");
    }
    for (const Relation& r : content.relations) {
        std::fprintf(out, "  <relation id=\"%lld\" version=\"1\">\n", static_cast<long long>(r.id));
        std::fprintf(out, "    <member type=\"way\" ref=\"%lld\" role=\"outer\"/>\n",
                     static_cast<long long>(r.outer));
        for (int64_t inner : r.inners)
            std::fprintf(out, "    <member type=\"way\" ref=\"%lld\" role=\"inner\"/>\n",
                         static_cast<long long>(inner));
        std::fprintf(out, "    <tag k=\"type\" v=\"multipolygon\"/>\n");
        std::fprintf(out, "    <tag k=\"natural\" v=\"water\"/>\n");
        std::fprintf(out, "  </relation>\n");
    }
    std::fprintf(out, "</osm>\n");
    if (std::ferror(out) || std::fclose(f.release()) != 0)
        throw std::runtime_error("Cannot write " + path);
}

std::string tilePath(const std::string& dir, int number) {
    char name[32];
    std::snprintf(name, sizeof name, "/tile%04d.osm", number);
    return dir + name;
}

struct Totals {
    uint64_t ways = 0;
    uint64_t vertices = 0;
};

// A way goes to every tile its box meets; mkgmap cuts it at the bounds.
template <typename Item>
Totals writeTiles(const Map& map, const std::string& dir, const std::vector<Item>& items) {
    Totals totals;
    int number = 0;
    for (int ty = 0; ty < map.tilesY; ++ty)
        for (int tx = 0; tx < map.tilesX; ++tx) {
            const Box tile = map.tileBox(tx, ty);
            TileContent content;
            for (const Item& item : items)
                if (item.box.meets(tile))
                    item.addTo(content);
            for (const Way& w : content.ways) {
                ++totals.ways;
                totals.vertices += w.refs.size();
            }
            write(map, tx, ty, content, tilePath(dir, ++number));
        }
    return totals;
}

// ---- squares ----------------------------------------------------------------

constexpr int kBends = 3;  // intermediate vertices of each shared border

struct Square {
    Box box;
    Way way;
    void addTo(TileContent& content) const { content.ways.push_back(way); }
};

std::vector<Square> squares(Map& map, int perTile) {
    const int64_t side = std::max<int64_t>(8, map.tile / perTile);
    const int64_t wiggle = side / 5;
    // Cell (i, j) spans [i * side - side / 2, (i + 1) * side - side / 2) east.
    const int nx = static_cast<int>((map.tilesX * map.tile + side / 2) / side) + 1;
    const int ny = static_cast<int>((map.tilesY * map.tile + side / 2) / side) + 1;
    auto cornerAt = [&](int i, int j) { return Point{i * side - side / 2, j * side - side / 2}; };

    // Corners first, then the bends of the borders running east, then of
    // those running north.
    std::vector<int64_t> corners;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
            corners.push_back(map.node(cornerAt(i, j)));
    auto corner = [&](int i, int j) { return corners[static_cast<size_t>(j) * (nx + 1) + i]; };
    std::vector<int64_t> east, north;  // first bend of each border
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const Point a = cornerAt(i, j);
            const uint64_t key = (static_cast<uint64_t>(j) << 32 | static_cast<uint32_t>(i)) * 2;
            for (int m = 1; m <= kBends; ++m) {
                const int64_t off = std::llround(wiggle * signedUnit(key * 4 + m));
                const int64_t id = map.node({a.x + side * m / (kBends + 1), a.y + off});
                if (m == 1)
                    east.push_back(id);
            }
        }
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i <= nx; ++i) {
            const Point a = cornerAt(i, j);
            const uint64_t key = (static_cast<uint64_t>(j) << 32 | static_cast<uint32_t>(i)) * 2 + 1;
            for (int m = 1; m <= kBends; ++m) {
                const int64_t off = std::llround(wiggle * signedUnit(key * 4 + m));
                const int64_t id = map.node({a.x + off, a.y + side * m / (kBends + 1)});
                if (m == 1)
                    north.push_back(id);
            }
        }
    auto eastBend = [&](int i, int j, int m) { return east[static_cast<size_t>(j) * nx + i] + m - 1; };
    auto northBend = [&](int i, int j, int m) { return north[static_cast<size_t>(j) * (nx + 1) + i] + m - 1; };

    std::vector<Square> out;
    int64_t id = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const Point a = cornerAt(i, j);
            Square s;
            s.box = {a.x - wiggle, a.y - wiggle, a.x + side + wiggle, a.y + side + wiggle};
            s.way = {++id, {}, "landuse", "forest"};
            std::vector<int64_t>& r = s.way.refs;
            // Anticlockwise: south border east, east border north, north
            // border west, west border south.
            r.push_back(corner(i, j));
            for (int m = 1; m <= kBends; ++m)
                r.push_back(eastBend(i, j, m));
            r.push_back(corner(i + 1, j));
            for (int m = 1; m <= kBends; ++m)
                r.push_back(northBend(i + 1, j, m));
            r.push_back(corner(i + 1, j + 1));
            for (int m = kBends; m >= 1; --m)
                r.push_back(eastBend(i, j + 1, m));
            r.push_back(corner(i, j + 1));
            for (int m = kBends; m >= 1; --m)
                r.push_back(northBend(i, j, m));
            r.push_back(corner(i, j));
            out.push_back(std::move(s));
        }
    return out;
}

// ---- lakes ------------------------------------------------------------------

constexpr int kLakeVertices = 240;
constexpr int kIslandVertices = 24;

struct Lake {
    Box box;
    Way outer;
    std::vector<Way> islands;
    int64_t relation;
    void addTo(TileContent& content) const {
        content.ways.push_back(outer);
        Relation r{relation, outer.id, {}};
        for (const Way& island : islands) {
            content.ways.push_back(island);
            r.inners.push_back(island.id);
        }
        content.relations.push_back(std::move(r));
    }
};

// A closed ring of `count` vertices round (cx, cy), its radius wiggling by
// up to a tenth; anticlockwise.
std::vector<int64_t> ring(Map& map, int64_t cx, int64_t cy, double radius, int count, uint64_t key) {
    std::vector<int64_t> refs;
    for (int k = 0; k < count; ++k) {
        const double a = 2 * kPi * k / count;
        const double r = radius * (1.0 + 0.1 * signedUnit(key * 1024 + k));
        refs.push_back(map.node({cx + std::llround(r * std::cos(a)), cy + std::llround(r * std::sin(a))}));
    }
    refs.push_back(refs.front());
    return refs;
}

std::vector<Lake> lakes(Map& map) {
    // Centres every half tile: on a tile corner, on a tile border or inside.
    const int64_t step = map.tile / 2;
    const double radius = 0.42 * step;
    std::vector<Lake> out;
    int64_t wayId = 0, relationId = 0;
    for (int j = 0; j <= 2 * map.tilesY; ++j)
        for (int i = 0; i <= 2 * map.tilesX; ++i) {
            const int64_t cx = i * step, cy = j * step;
            const uint64_t key = (static_cast<uint64_t>(j) << 32 | static_cast<uint32_t>(i)) * 16;
            Lake lake;
            const int64_t reach = std::llround(radius * 1.1) + 1;
            lake.box = {cx - reach, cy - reach, cx + reach, cy + reach};
            lake.outer = {++wayId, ring(map, cx, cy, radius, kLakeVertices, key), nullptr, nullptr};
            // One island in the middle and twelve round it, apart from each
            // other and from the shore.
            const double islandRadius = 0.06 * step;
            for (int k = 0; k <= 12; ++k) {
                const double a = 2 * kPi * k / 12, d = k == 0 ? 0.0 : 0.26 * step;
                lake.islands.push_back({++wayId,
                                        ring(map, cx + std::llround(d * std::cos(a)),
                                             cy + std::llround(d * std::sin(a)), islandRadius, kIslandVertices,
                                             key + 1 + static_cast<uint64_t>(k)),
                                        "landuse", "forest"});
            }
            lake.relation = ++relationId;
            out.push_back(std::move(lake));
        }
    return out;
}

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: make_landcover --kind squares|lakes --tiles-x N --tiles-y N --dir DIR "
                         "[--tile DEG] [--squares N]\n");
    std::exit(2);
}

double number(const char* s) {
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    if (end == s || *end != '\0')
        usage();
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    std::string kind, dir;
    double tileDegrees = 0.1;
    int tilesX = 0, tilesY = 0, perTile = 37;
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        if (i + 1 >= argc)
            usage();
        const char* value = argv[++i];
        if (opt == "--kind")
            kind = value;
        else if (opt == "--dir")
            dir = value;
        else if (opt == "--tile")
            tileDegrees = number(value);
        else if (opt == "--tiles-x")
            tilesX = static_cast<int>(number(value));
        else if (opt == "--tiles-y")
            tilesY = static_cast<int>(number(value));
        else if (opt == "--squares")
            perTile = static_cast<int>(number(value));
        else
            usage();
    }
    if ((kind != "squares" && kind != "lakes") || dir.empty() || tilesX < 1 || tilesY < 1 ||
        tilesX * tilesY > 9999 || tileDegrees < 0.01 || tileDegrees * std::max(tilesX, tilesY) > 40 ||
        perTile < 1)
        usage();

    Map map;
    // 42 N 23 E, as the other benchmark maps, snapped to whole units.
    map.south = static_cast<int32_t>(std::lround(42.0 * kUnitsPerDegree));
    map.west = static_cast<int32_t>(std::lround(23.0 * kUnitsPerDegree));
    map.tile = std::llround(tileDegrees * kUnitsPerDegree);
    map.tilesX = tilesX;
    map.tilesY = tilesY;
    try {
        const Totals totals =
            kind == "squares" ? writeTiles(map, dir, squares(map, perTile)) : writeTiles(map, dir, lakes(map));
        std::printf("tiles=%d ways=%llu way_vertices=%llu\n", tilesX * tilesY,
                    static_cast<unsigned long long>(totals.ways), static_cast<unsigned long long>(totals.vertices));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_landcover: %s\n", e.what());
        return 1;
    }
    return 0;
}
