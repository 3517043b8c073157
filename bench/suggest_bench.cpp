// Times --suggest-rules on a made-up catalog:
//
//   suggest_bench DIR [TYPES [NAMES]]
//
// TYPES types (default 100: a third each POIs, lines and areas) of bare
// tags, labelled in French, German and English as a topographic legend
// names them (some labels no preset knows), and NAMES named features each
// (default 1000) whose names count into the types' name words. Prints the
// time the presets take to load and the time the suggestion takes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "img/styles.hpp"
#include "vector/curation/presets.hpp"
#include "vector/curation/suggest.hpp"
#include "vector/tags/styles.hpp"

int main(int argc, char** argv)
{
    using namespace vector_export;
    using Clock = std::chrono::steady_clock;
    if (argc < 2) {
        std::fprintf(stderr, "usage: suggest_bench DIR [TYPES [NAMES]]\n");
        return 2;
    }
    const int types = argc > 2 ? std::atoi(argv[2]) : 100;
    const int names = argc > 3 ? std::atoi(argv[3]) : 1000;
    const char* legend[][3] = {
        {"Haie", "Hecke", "Hedge"},
        {"Forêt de feuillus", "Laubwald", "Deciduous forest"},
        {"Bâtiment agricole", "Landwirtschaftliches Gebäude", "Farm building"},
        {"Serre", "Gewächshaus", "Glasshouse"},
        {"Talus", "Böschung", "Embankment"},
        {"Zone sans nom", "Namenlos", "Nameless zone"},
    };
    const char* words[] = {"Camping", "Chapelle", "Moulin", "Ferme", "Le Pré"};
    TypeCatalog catalog;
    for (int i = 0; i < types; ++i) {
        const int code = 0x11000 + i;
        PoiCatalog& kind = i % 3 == 0 ? catalog.pois : i % 3 == 1 ? catalog.lines : catalog.areas;
        auto& typ = i % 3 == 0 ? gStyles.pointTypes : i % 3 == 1 ? gStyles.lineTypes : gStyles.polygonTypes;
        const auto& labels = legend[i % 6];
        typ[code].labels = {{0x01, labels[0]}, {0x02, labels[1]}, {0x04, labels[2]}};
        PoiTypeInfo& info = kind[code];
        for (int n = 0; n < names; ++n) {
            ++info.count;
            ++info.named;
            countNameWords(info, std::string(words[(i + n) % 5]) + " " + std::to_string(n));
        }
    }
    const Clock::time_point start = Clock::now();
    builtinPresets();
    const Clock::time_point loaded = Clock::now();
    try {
        writeSuggestedRules(argv[1], catalog, Curation{}, [](const std::string&) {});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ERROR: %s\n", error.what());
        return 1;
    }
    const Clock::time_point done = Clock::now();
    std::printf("presets %.3f s, suggestion of %d types %.3f s\n",
                std::chrono::duration<double>(loaded - start).count(), types,
                std::chrono::duration<double>(done - loaded).count());
    return 0;
}
