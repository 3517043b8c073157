#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What a staging database holds, read back with plain SQLite for assertions.
struct StagedWay {
    std::vector<std::pair<int32_t, int32_t>> nodes;  // E7 lon, lat of each ref
    std::string tags;
};

struct StagedPoi {
    int64_t id = 0;
    int32_t lon = 0, lat = 0;
    std::string tags;
};

std::vector<StagedWay> readStagedWays(const std::string& path);
std::vector<StagedPoi> readStagedPois(const std::string& path);
