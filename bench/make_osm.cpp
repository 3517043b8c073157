// Writes one synthetic OpenStreetMap XML tile for the benchmark maps.
//
//   make_osm --south LAT --west LON --size DEG --output FILE [--seed N]
//
// The tile is a square of DEG degrees whose south-west corner is (LAT, LON).
// It holds a street grid whose streets carry many vertices, rivers, forests,
// lakes, hills drawn as contour lines with a peak on top, red hiking trails
// and POIs of every kind the benchmark style maps, with Latin and Cyrillic
// names (all of them representable in code page 1251). The same arguments
// always give the same file, byte for byte: the random numbers come from a
// fixed-seed generator of our own, and every coordinate is snapped to whole
// map units (360/2^24 degrees), so mkgmap sees exactly the points we wrote.
//
// A summary line "nodes=N ways=N way_vertices=N pois=N" goes to standard
// output; the benchmark script adds these up over its tiles.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kUnitsPerDegree = 16777216.0 / 360.0;

using Tags = std::vector<std::pair<std::string, std::string>>;

// splitmix64: tiny, well mixed and identical on every platform, unlike the
// distributions of <random>, whose output the standard leaves open.
struct Rng {
    uint64_t state;

    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    double between(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // Uniform integer in [lo, hi].
    int64_t range(int64_t lo, int64_t hi) {
        return lo + static_cast<int64_t>(next() % static_cast<uint64_t>(hi - lo + 1));
    }
    bool chance(double p) { return uniform() < p; }
};

struct Node {
    int32_t lat;  // map units
    int32_t lon;  // map units
};

struct Way {
    std::vector<int64_t> refs;  // 1-based node ids
    Tags tags;
};

struct Poi {
    int32_t lat;
    int32_t lon;
    Tags tags;
};

// One tile being generated. Geometry is built in map units relative to the
// south-west corner; x grows east, y grows north.
struct Tile {
    int32_t south = 0;  // map units
    int32_t west = 0;   // map units
    int32_t size = 0;   // map units, both directions
    std::vector<Node> nodes;
    std::vector<Way> ways;
    std::vector<Poi> pois;
};

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

int32_t clampTo(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Keeps generated geometry a few units away from the tile edge, so nothing
// lies exactly on the boundary mkgmap clips against.
constexpr int32_t kEdge = 8;

int64_t addNode(Tile& t, int32_t x, int32_t y) {
    x = clampTo(x, kEdge, t.size - kEdge);
    y = clampTo(y, kEdge, t.size - kEdge);
    t.nodes.push_back({t.south + y, t.west + x});
    return static_cast<int64_t>(t.nodes.size());
}

// Appends a node at (x, y) to the reference list unless it would land on the
// same map unit as the previous vertex (mkgmap drops such repeats anyway).
void addVertex(Tile& t, std::vector<int64_t>& refs, int32_t x, int32_t y) {
    if (!refs.empty()) {
        const Node& last = t.nodes[static_cast<size_t>(refs.back() - 1)];
        const int32_t cx = clampTo(x, kEdge, t.size - kEdge);
        const int32_t cy = clampTo(y, kEdge, t.size - kEdge);
        if (last.lon == t.west + cx && last.lat == t.south + cy)
            return;
    }
    refs.push_back(addNode(t, x, y));
}

int32_t roundUnits(double v) { return static_cast<int32_t>(std::lround(v)); }

// ---- names ----------------------------------------------------------------

const char* const kLatinSyllables[] = {"ka", "lo", "mi", "ra", "ve", "do", "sa", "ni",
                                       "to", "be", "ri", "za", "mo", "ge", "lu", "pe"};
const char* const kLatinCapitals[] = {"Ka", "Lo", "Mi", "Ra", "Ve", "Do", "Sa", "Ni",
                                      "To", "Be", "Ri", "Za", "Mo", "Ge", "Lu", "Pe"};
const char* const kCyrillicSyllables[] = {"ка", "ло", "ми", "ра", "ве", "до", "са", "ни",
                                          "то", "бе", "ри", "за", "мо", "ге", "лю", "пе"};
const char* const kCyrillicCapitals[] = {"Ка", "Ло", "Ми", "Ра", "Ве", "До", "Са", "Ни",
                                         "То", "Бе", "Ри", "За", "Мо", "Ге", "Лю", "Пе"};
constexpr int kSyllables = 16;

std::string word(Rng& rng, bool cyrillic) {
    const int n = static_cast<int>(rng.range(2, 3));
    std::string w = cyrillic ? kCyrillicCapitals[rng.range(0, kSyllables - 1)]
                             : kLatinCapitals[rng.range(0, kSyllables - 1)];
    for (int i = 1; i < n; ++i)
        w += cyrillic ? kCyrillicSyllables[rng.range(0, kSyllables - 1)]
                      : kLatinSyllables[rng.range(0, kSyllables - 1)];
    return w;
}

// A name such as "Mirado Street" or "улица Мирадо": the Latin form puts the
// kind after the word, the Cyrillic form before it.
std::string name(Rng& rng, const char* latinKind, const char* cyrillicKind) {
    const bool cyrillic = rng.chance(0.5);
    const std::string w = word(rng, cyrillic);
    return cyrillic ? std::string(cyrillicKind) + " " + w : w + " " + latinKind;
}

// ---- features ---------------------------------------------------------------

// A closed ring around (cx, cy) whose radius is modulated by three sine waves
// with the given phases; rings that share the phases and differ in radius are
// nested and never cross, which is what contour lines of one hill need.
struct RingShape {
    double phase[3];
    double amp[3];
};

RingShape ringShape(Rng& rng, double maxAmp) {
    RingShape s{};
    for (int i = 0; i < 3; ++i) {
        s.phase[i] = rng.between(0.0, 2.0 * kPi);
        s.amp[i] = rng.between(0.0, maxAmp / 3.0);
    }
    return s;
}

std::vector<int64_t> ring(Tile& t, Rng& rng, double cx, double cy, double radius,
                          const RingShape& shape, double step) {
    const int count = std::max(12, static_cast<int>(2.0 * kPi * radius / step));
    std::vector<int64_t> refs;
    for (int i = 0; i < count; ++i) {
        const double a = 2.0 * kPi * i / count;
        const double r = radius * (1.0 + shape.amp[0] * std::sin(2.0 * a + shape.phase[0]) +
                                   shape.amp[1] * std::sin(3.0 * a + shape.phase[1]) +
                                   shape.amp[2] * std::sin(5.0 * a + shape.phase[2])) +
                         rng.between(-0.8, 0.8);
        addVertex(t, refs, roundUnits(cx + r * std::cos(a)), roundUnits(cy + r * std::sin(a)));
    }
    refs.push_back(refs.front());
    return refs;
}

// Streets on a square grid. Intersections are shared nodes; between two of
// them a street bends in a gentle arc, one vertex every few units, each one
// unit off the arc to alternating sides so that mkgmap keeps them all rather
// than dropping points that lie on a straight line.
void streets(Tile& t, Rng& rng) {
    const int32_t spacing = 200;
    const int32_t step = 7;
    const int lines = (t.size - 2 * kEdge) / spacing;
    std::vector<int32_t> at(static_cast<size_t>(lines));
    for (int i = 0; i < lines; ++i)
        at[static_cast<size_t>(i)] = kEdge + spacing / 2 + i * spacing;
    std::map<std::pair<int, int>, int64_t> crossings;
    const int blocksPerWay = 4;

    for (int vertical = 0; vertical < 2; ++vertical) {
        for (int k = 0; k < lines; ++k) {
            const bool primary = k % 5 == 2;
            const std::string streetName =
                primary ? name(rng, "Avenue", "булевард") : name(rng, "Street", "улица");
            const int32_t across = at[static_cast<size_t>(k)];
            // Block boundaries along the street: the tile edges and every crossing.
            std::vector<int32_t> stops;
            stops.push_back(kEdge);
            for (int32_t a : at)
                stops.push_back(a);
            stops.push_back(t.size - kEdge);

            auto point = [&](std::vector<int64_t>& refs, int32_t along, int32_t off) {
                if (vertical)
                    addVertex(t, refs, across + off, along);
                else
                    addVertex(t, refs, along, across + off);
            };
            auto crossing = [&](std::vector<int64_t>& refs, int j) {
                const std::pair<int, int> key = vertical ? std::make_pair(j, k) : std::make_pair(k, j);
                auto it = crossings.find(key);
                if (it == crossings.end()) {
                    const int32_t along = at[static_cast<size_t>(j)];
                    it = crossings
                             .emplace(key, vertical ? addNode(t, across, along) : addNode(t, along, across))
                             .first;
                }
                refs.push_back(it->second);
            };

            std::vector<int64_t> refs;
            int blocks = 0;
            for (size_t b = 0; b + 1 < stops.size(); ++b) {
                const int32_t from = stops[b];
                const int32_t to = stops[b + 1];
                if (refs.empty()) {
                    if (b == 0)
                        point(refs, from, 0);
                    else
                        crossing(refs, static_cast<int>(b) - 1);
                }
                const double bend = rng.between(3.0, 12.0) * (rng.chance(0.5) ? 1.0 : -1.0);
                int zig = 1;
                for (int32_t along = from + step; along < to - step / 2; along += step) {
                    const double f = static_cast<double>(along - from) / (to - from);
                    point(refs, along, roundUnits(bend * std::sin(kPi * f)) + zig);
                    zig = -zig;
                }
                if (b + 2 < stops.size())
                    crossing(refs, static_cast<int>(b));
                else
                    point(refs, to, 0);
                if (++blocks == blocksPerWay || b + 2 == stops.size()) {
                    Tags tags = {{"highway", primary ? "primary" : "residential"}, {"name", streetName}};
                    t.ways.push_back({std::move(refs), std::move(tags)});
                    refs.clear();
                    blocks = 0;
                }
            }
        }
    }
}

// A meandering line from a start point: the heading drifts at random and
// turns back towards the inside near the tile edge.
std::vector<int64_t> meander(Tile& t, Rng& rng, double x, double y, double heading, double step,
                             int maxVertices, double drift, bool stopAtEastEdge) {
    std::vector<int64_t> refs;
    const double margin = 3.0 * kEdge;
    const double baseHeading = heading;
    addVertex(t, refs, roundUnits(x), roundUnits(y));
    for (int i = 1; i < maxVertices; ++i) {
        heading += rng.between(-drift, drift);
        if (stopAtEastEdge) {
            // Rivers keep flowing roughly east.
            if (heading > baseHeading + kPi / 3.0)
                heading = baseHeading + kPi / 3.0;
            if (heading < baseHeading - kPi / 3.0)
                heading = baseHeading - kPi / 3.0;
        }
        double nx = x + step * std::cos(heading);
        double ny = y + step * std::sin(heading);
        if (ny < margin || ny > t.size - margin) {
            heading = -heading;
            ny = y + step * std::sin(heading);
        }
        if (!stopAtEastEdge && (nx < margin || nx > t.size - margin)) {
            heading = kPi - heading;
            nx = x + step * std::cos(heading);
        }
        x = nx;
        y = ny;
        if (stopAtEastEdge && x > t.size - margin)
            break;
        addVertex(t, refs, roundUnits(x), roundUnits(y));
    }
    return refs;
}

void rivers(Tile& t, Rng& rng) {
    for (int i = 0; i < 3; ++i) {
        const double y = rng.between(0.2, 0.8) * t.size;
        std::vector<int64_t> refs =
            meander(t, rng, 3.0 * kEdge, y, rng.between(-0.3, 0.3), 12.0, 1 << 20, 0.25, true);
        Tags tags = {{"waterway", "river"}, {"name", name(rng, "River", "река")}};
        t.ways.push_back({std::move(refs), std::move(tags)});
    }
}

void trails(Tile& t, Rng& rng) {
    for (int i = 0; i < 14; ++i) {
        const double x = rng.between(0.1, 0.9) * t.size;
        const double y = rng.between(0.1, 0.9) * t.size;
        const int vertices = static_cast<int>(rng.range(300, 700));
        std::vector<int64_t> refs =
            meander(t, rng, x, y, rng.between(0.0, 2.0 * kPi), 9.0, vertices, 0.35, false);
        const bool cyrillic = rng.chance(0.5);
        Tags tags = {{"highway", "path"},
                     {"trail_colour", "red"},
                     {"name", (cyrillic ? "Червена пътека " : "Red trail ") + std::to_string(i + 1)}};
        t.ways.push_back({std::move(refs), std::move(tags)});
    }
}

// Forests and lakes: closed blobs of varying size.
void areas(Tile& t, Rng& rng) {
    for (int i = 0; i < 40; ++i) {
        const bool lake = i % 4 == 0;
        const double radius = lake ? rng.between(40.0, 180.0) : rng.between(80.0, 420.0);
        const double cx = rng.between(1.6 * radius + kEdge, t.size - 1.6 * radius - kEdge);
        const double cy = rng.between(1.6 * radius + kEdge, t.size - 1.6 * radius - kEdge);
        std::vector<int64_t> refs = ring(t, rng, cx, cy, radius, ringShape(rng, 0.45), 9.0);
        Tags tags;
        if (lake)
            tags = {{"natural", "water"}, {"name", name(rng, "Lake", "езеро")}};
        else if (rng.chance(0.6))
            tags = {{"landuse", "forest"}, {"name", name(rng, "Forest", "гора")}};
        else
            tags = {{"landuse", "forest"}};
        t.ways.push_back({std::move(refs), std::move(tags)});
    }
}

// Hills: nested contour lines every 20 m, a peak with its height on top.
void hills(Tile& t, Rng& rng) {
    for (int i = 0; i < 9; ++i) {
        const double outer = rng.between(700.0, 1300.0);
        const double cx = rng.between(1.4 * outer + kEdge, t.size - 1.4 * outer - kEdge);
        const double cy = rng.between(1.4 * outer + kEdge, t.size - 1.4 * outer - kEdge);
        const int base = static_cast<int>(rng.range(10, 30)) * 20;
        const int rings = static_cast<int>(rng.range(10, 18));
        const RingShape shape = ringShape(rng, 0.3);
        for (int k = 0; k < rings; ++k) {
            const double radius = outer * (1.0 - static_cast<double>(k) / (rings + 1));
            std::vector<int64_t> refs = ring(t, rng, cx, cy, radius, shape, 10.0);
            Tags tags = {{"contour", "elevation"}, {"ele", std::to_string(base + 20 * k)}};
            t.ways.push_back({std::move(refs), std::move(tags)});
        }
        const int top = base + 20 * rings + static_cast<int>(rng.range(1, 19));
        t.pois.push_back({t.south + roundUnits(cy), t.west + roundUnits(cx),
                          {{"natural", "peak"}, {"ele", std::to_string(top)}, {"name", word(rng, rng.chance(0.5))}}});
    }
}

struct PoiKind {
    const char* key;
    const char* value;
    const char* latin;     // appended to the Latin name
    const char* cyrillic;  // put before the Cyrillic name
    int weight;
};

const PoiKind kPoiKinds[] = {
    {"amenity", "restaurant", "Restaurant", "ресторант", 14},
    {"amenity", "place_of_worship", "Church", "църква", 6},
    {"highway", "bus_stop", "Stop", "спирка", 16},
    {"natural", "peak", "Peak", "връх", 5},
    {"tourism", "hotel", "Hotel", "хотел", 8},
    {"amenity", "post_office", "Post Office", "поща", 4},
    {"information", "guidepost", "Guidepost", "табела", 8},
    {"tourism", "camp_site", "Camp", "къмпинг", 4},
    {"amenity", "pharmacy", "Pharmacy", "аптека", 5},
    {"amenity", "school", "School", "училище", 4},
    {"amenity", "atm", "ATM", "банкомат", 5},
    {"tourism", "viewpoint", "Viewpoint", "панорама", 3},
    {"natural", "spring", "Spring", "извор", 3},
    {"tourism", "museum", "Museum", "музей", 2},
};

void pois(Tile& t, Rng& rng, int count) {
    int totalWeight = 0;
    for (const PoiKind& k : kPoiKinds)
        totalWeight += k.weight;
    for (int i = 0; i < count; ++i) {
        int pick = static_cast<int>(rng.range(0, totalWeight - 1));
        const PoiKind* kind = &kPoiKinds[0];
        for (const PoiKind& k : kPoiKinds) {
            if (pick < k.weight) {
                kind = &k;
                break;
            }
            pick -= k.weight;
        }
        const int32_t x = static_cast<int32_t>(rng.range(kEdge, t.size - kEdge));
        const int32_t y = static_cast<int32_t>(rng.range(kEdge, t.size - kEdge));
        Tags tags = {{kind->key, kind->value}};
        if (std::strcmp(kind->value, "peak") == 0)
            tags.push_back({"ele", std::to_string(rng.range(300, 2900))});
        if (std::strcmp(kind->value, "place_of_worship") == 0)
            tags.push_back({"religion", "christian"});
        tags.push_back({"name", name(rng, kind->latin, kind->cyrillic) + " " + std::to_string(i % 97 + 1)});
        t.pois.push_back({t.south + y, t.west + x, std::move(tags)});
    }
}

// ---- output -----------------------------------------------------------------

std::string escape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

double degrees(int32_t units) { return units / kUnitsPerDegree; }

void writeTags(FILE* f, const Tags& tags) {
    for (const auto& kv : tags)
        std::fprintf(f, "    <tag k=\"%s\" v=\"%s\"/>\n", escape(kv.first).c_str(), escape(kv.second).c_str());
}

void write(const Tile& t, const std::string& path) {
    FilePtr f(std::fopen(path.c_str(), "wb"));
    if (!f)
        throw std::runtime_error("Cannot write " + path);
    FILE* out = f.get();
    std::fprintf(out, "<?xml version='1.0' encoding='UTF-8'?>\n");
    std::fprintf(out, "<osm version=\"0.6\" generator=\"vextrel bench make_osm\">\n");
    std::fprintf(out, "  <bounds minlat=\"%.7f\" minlon=\"%.7f\" maxlat=\"%.7f\" maxlon=\"%.7f\"/>\n",
                 degrees(t.south), degrees(t.west), degrees(t.south + t.size), degrees(t.west + t.size));
    int64_t id = 0;
    for (const Node& n : t.nodes)
        std::fprintf(out, "  <node id=\"%lld\" version=\"1\" lat=\"%.7f\" lon=\"%.7f\"/>\n",
                     static_cast<long long>(++id), degrees(n.lat), degrees(n.lon));
    for (const Poi& p : t.pois) {
        std::fprintf(out, "  <node id=\"%lld\" version=\"1\" lat=\"%.7f\" lon=\"%.7f\">\n",
                     static_cast<long long>(++id), degrees(p.lat), degrees(p.lon));
        writeTags(out, p.tags);
        std::fprintf(out, "  </node>\n");
    }
    int64_t wayId = 0;
    for (const Way& w : t.ways) {
        std::fprintf(out, "  <way id=\"%lld\" version=\"1\">\n", static_cast<long long>(++wayId));
        for (int64_t r : w.refs)
            std::fprintf(out, "    <nd ref=\"%lld\"/>\n", static_cast<long long>(r));
        writeTags(out, w.tags);
        std::fprintf(out, "  </way>\n");
    }
    std::fprintf(out, "</osm>\n");
    if (std::ferror(out) || std::fclose(f.release()) != 0)
        throw std::runtime_error("Cannot write " + path);
}

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: make_osm --south LAT --west LON --size DEG --output FILE [--seed N]\n");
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
    double south = 0, west = 0, size = 0;
    bool haveSouth = false, haveWest = false, haveSize = false;
    uint64_t seed = 20240611;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        if (i + 1 >= argc)
            usage();
        const char* value = argv[++i];
        if (opt == "--south") {
            south = number(value);
            haveSouth = true;
        } else if (opt == "--west") {
            west = number(value);
            haveWest = true;
        } else if (opt == "--size") {
            size = number(value);
            haveSize = true;
        } else if (opt == "--output") {
            output = value;
        } else if (opt == "--seed") {
            seed = static_cast<uint64_t>(number(value));
        } else {
            usage();
        }
    }
    // Hills up to 1300 units across need a tile of at least 0.1 degrees.
    if (!haveSouth || !haveWest || !haveSize || output.empty() || size < 0.1 || size > 2.0 ||
        south < -85.0 || south + size > 85.0 || west < -180.0 || west + size > 180.0)
        usage();

    Tile t;
    t.south = roundUnits(south * kUnitsPerDegree);
    t.west = roundUnits(west * kUnitsPerDegree);
    t.size = roundUnits(size * kUnitsPerDegree);
    // Every tile gets its own stream, fixed by the seed and its corner.
    Rng rng{seed ^ (static_cast<uint64_t>(static_cast<uint32_t>(t.south)) << 32) ^
            static_cast<uint32_t>(t.west)};

    streets(t, rng);
    rivers(t, rng);
    areas(t, rng);
    hills(t, rng);
    trails(t, rng);
    // Scales with the tile area: 5,000 POIs on a 0.2-degree tile.
    const double scale = static_cast<double>(t.size) * t.size / (9321.0 * 9321.0);
    pois(t, rng, static_cast<int>(5000 * scale));

    try {
        write(t, output);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_osm: %s\n", e.what());
        return 1;
    }
    uint64_t vertices = 0;
    for (const Way& w : t.ways)
        vertices += w.refs.size();
    std::printf("nodes=%zu ways=%zu way_vertices=%llu pois=%zu\n", t.nodes.size() + t.pois.size(),
                t.ways.size(), static_cast<unsigned long long>(vertices), t.pois.size());
    return 0;
}
