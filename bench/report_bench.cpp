// Writes the report page of a large made-up catalog, to time how a browser
// takes it (bench/report.sh):
//
//   report_bench OUT.html [TYPES [EXAMPLES]]
//
// TYPES types (default 2000: a third each POIs, lines and areas, named and
// with tags) with EXAMPLES examples each (default 20), spread over one map
// of 1 degree square.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "img/map.hpp"
#include "vector/curation/report.hpp"

int main(int argc, char** argv)
{
    using namespace vector_export;
    if (argc < 2) {
        std::fprintf(stderr, "usage: report_bench OUT.html [TYPES [EXAMPLES]]\n");
        return 2;
    }
    const int types = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int examples = argc > 3 ? std::atoi(argv[3]) : 20;
    TypeCatalog catalog;
    for (int i = 0; i < types; ++i) {
        PoiCatalog& kind = i % 3 == 0 ? catalog.pois : i % 3 == 1 ? catalog.lines : catalog.areas;
        PoiTypeInfo& info = kind[0x10000 + i];
        info.count = 1000 + uint64_t(i);
        info.written = info.count - uint64_t(i % 7);
        info.named = info.count / 2;
        for (int e = 0; e < examples; ++e) {
            const double t = double(i * examples + e) / double(types * examples);
            info.samples.push_back(Sample{"70000001", "Example " + std::to_string(e) + " of type " + std::to_string(i),
                                          42.0 + t, 23.0 + (e % 10) / 10.0 + t / 10});
        }
    }
    Map map;
    map.name = "70000001";
    map.west = 23.0;
    map.east = 24.1;
    map.south = 42.0;
    map.north = 43.0;
    map.levels = {Level{0, 24, 1}, Level{1, 22, 1}};
    ReportRun run{"made-up.img", "made-up.osm", {&map}, "1 maps", "", {}};
    try {
        writeReport(argv[1], run, catalog, Curation{});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ERROR: %s\n", error.what());
        return 1;
    }
    return 0;
}
