#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The subset of OSM XML that the converter writes and the test inputs use:
// nodes with lat/lon and tags, ways with node refs and tags.
struct OsmNode {
    int64_t id = 0;
    double lat = 0, lon = 0;
    std::vector<std::pair<std::string, std::string>> tags;
};

struct OsmWay {
    int64_t id = 0;
    std::vector<int64_t> refs;
    std::vector<std::pair<std::string, std::string>> tags;
};

struct OsmData {
    std::vector<OsmNode> nodes;
    std::vector<OsmWay> ways;
    std::map<int64_t, size_t> nodeIndex;

    const OsmNode& node(int64_t id) const { return nodes.at(nodeIndex.at(id)); }
};

OsmData parseOsm(const std::string& xml);

// The value of the first tag with `key`, or empty.
std::string tagValue(const std::vector<std::pair<std::string, std::string>>& tags, const std::string& key);
