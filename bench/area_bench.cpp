// Times the area rebuild on generated pieces of one tag set:
//
//   area_bench [--grid N] [--strip N] [--random N] [--wedges N] [--rounds R]
//
// --grid N: N x N adjacent squares of 20 E7 units with four points on every
//   side, as a compiler leaves a forest cut along subdivision borders (each
//   neighbour shares whole edges; default 550, about 300,000 pieces).
// --strip N: N rectangles in a row, each shifted by a third of its height
//   against the one before, so neighbours share only part of an edge: the
//   pieces every join has to test exactly (default 20,000).
// --random N: N stars of 24 points with random radii, scattered so that
//   some overlap; a tenth hold a hole behind a cut line, as compilers store
//   holes, and a tenth cross themselves (default 20,000).
// --wedges N: N thin triangles around one common point, each meeting the
//   others only at that point: every pair's boxes overlap there, but no
//   two share a stretch of border, so all N come out apart (default
//   4,000).
// Each set is rebuilt on its own R times (default 3); the program prints
// the pieces, the areas and polygons that came out and the median time.
// Naming one set runs only the sets named; with none named all four run.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vector/rebuild/dissolve.hpp"

using namespace vector_export;

namespace {

std::vector<Ring> grid(int n)
{
    std::vector<Ring> pieces;
    const int32_t side = 20, step = side / 4;
    for (int row = 0; row < n; ++row)
        for (int col = 0; col < n; ++col) {
            int32_t x = col * side, y = row * side;
            Ring ring;
            for (int i = 0; i < 4; ++i) ring.push_back({x + i * step, y});
            for (int i = 0; i < 4; ++i) ring.push_back({x + side, y + i * step});
            for (int i = 0; i < 4; ++i) ring.push_back({x + side - i * step, y + side});
            for (int i = 0; i < 4; ++i) ring.push_back({x, y + side - i * step});
            ring.push_back(ring.front());
            pieces.push_back(ring);
        }
    return pieces;
}

std::vector<Ring> strip(int n)
{
    std::vector<Ring> pieces;
    for (int i = 0; i < n; ++i) {
        int32_t x = i * 30, y = (i % 3) * 10;
        pieces.push_back({{x, y}, {x + 30, y}, {x + 30, y + 30}, {x, y + 30}, {x, y}});
    }
    return pieces;
}

std::vector<Ring> stars(int n)
{
    std::mt19937 random(1);
    std::uniform_int_distribution<int32_t> centre(0, 1000000), radius(100, 1500), coin(0, 9);
    std::vector<Ring> pieces;
    for (int s = 0; s < n; ++s) {
        int32_t cx = centre(random), cy = centre(random);
        Ring ring;
        for (int i = 0; i < 24; ++i) {
            double a = 2 * M_PI * i / 24;
            int32_t r = radius(random);
            ring.push_back({cx + int32_t(std::lround(r * std::cos(a))), cy + int32_t(std::lround(r * std::sin(a)))});
        }
        ring.push_back(ring.front());
        switch (coin(random)) {
        case 0:
            // As compilers store a hole: from the first point along a cut
            // line to a square around the centre, round it the other way,
            // back the same way.
            ring.insert(ring.end(), {{cx + 60, cy}, {cx + 60, cy - 60}, {cx - 60, cy - 60}, {cx - 60, cy + 60},
                                     {cx + 60, cy + 60}, {cx + 60, cy}, ring.front()});
            break;
        case 1:
            // Two points swapped: the outline crosses itself.
            std::swap(ring[3], ring[4]);
            break;
        }
        pieces.push_back(ring);
    }
    return pieces;
}

std::vector<Ring> wedges(int n)
{
    // Each wedge spans half its share of the full turn, so a gap as wide as
    // the wedge lies between neighbours out to their far ends.
    const double radius = 1e6, share = 2 * M_PI / n;
    std::vector<Ring> pieces;
    for (int k = 0; k < n; ++k) {
        const double a = k * share, b = a + share / 2;
        pieces.push_back({{0, 0},
                          {int32_t(std::lround(radius * std::cos(a))), int32_t(std::lround(radius * std::sin(a)))},
                          {int32_t(std::lround(radius * std::cos(b))), int32_t(std::lround(radius * std::sin(b)))},
                          {0, 0}});
    }
    return pieces;
}

void measure(const char* name, const std::vector<Ring>& pieces, int rounds)
{
    std::vector<double> seconds;
    AreaRebuild result;
    for (int r = 0; r < rounds; ++r) {
        auto start = std::chrono::steady_clock::now();
        result = rebuildAreas(pieces);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    size_t points = 0, polygons = 0;
    for (const Ring& ring : pieces) points += ring.size();
    for (const RebuiltArea& area : result.areas) polygons += area.polygons.size();
    std::printf("%-7s pieces %8zu  points %9zu  ->  areas %7zu  polygons %7zu  empty %zu  median %.3f s"
                "  (%.0f pieces/s)\n",
                name, pieces.size(), points, result.areas.size(), polygons, result.emptyLeftOut,
                seconds[seconds.size() / 2], double(pieces.size()) / seconds[seconds.size() / 2]);
}

} // namespace

int main(int argc, char** argv)
{
    int gridSize = 550, stripSize = 20000, random = 20000, wedgeCount = 4000, rounds = 3;
    int named[4] = {-1, -1, -1, -1};  // grid, strip, random, wedges
    for (int i = 1; i < argc; ++i) {
        auto value = [&](int& target) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "area_bench: %s needs a value\n", argv[i]);
                std::exit(2);
            }
            target = std::atoi(argv[++i]);
        };
        if (!std::strcmp(argv[i], "--grid")) value(named[0]);
        else if (!std::strcmp(argv[i], "--strip")) value(named[1]);
        else if (!std::strcmp(argv[i], "--random")) value(named[2]);
        else if (!std::strcmp(argv[i], "--wedges")) value(named[3]);
        else if (!std::strcmp(argv[i], "--rounds")) value(rounds);
        else {
            std::fprintf(stderr, "usage: area_bench [--grid N] [--strip N] [--random N] [--wedges N] [--rounds R]\n");
            return 2;
        }
    }
    if (named[0] >= 0 || named[1] >= 0 || named[2] >= 0 || named[3] >= 0) {
        gridSize = std::max(named[0], 0);
        stripSize = std::max(named[1], 0);
        random = std::max(named[2], 0);
        wedgeCount = std::max(named[3], 0);
    }
    rounds = std::max(rounds, 1);
    if (gridSize > 0) measure("grid", grid(gridSize), rounds);
    if (stripSize > 0) measure("strip", strip(stripSize), rounds);
    if (random > 0) measure("random", stars(random), rounds);
    if (wedgeCount > 0) measure("wedges", wedges(wedgeCount), rounds);
    return 0;
}
