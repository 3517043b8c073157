#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/command.hpp"

// The subset of OSM XML that the converter writes and the test inputs use:
// nodes with lat/lon and tags, ways with node refs and tags, relations with
// members and tags.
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

struct OsmMember {
    std::string type;  // "node", "way" or "relation"
    int64_t ref = 0;
    std::string role;
};

struct OsmRelation {
    int64_t id = 0;
    std::vector<OsmMember> members;
    std::vector<std::pair<std::string, std::string>> tags;
};

struct OsmData {
    std::vector<OsmNode> nodes;
    std::vector<OsmWay> ways;
    std::vector<OsmRelation> relations;
    std::map<int64_t, size_t> nodeIndex;

    const OsmNode& node(int64_t id) const { return nodes.at(nodeIndex.at(id)); }
};

OsmData parseOsm(const std::string& xml);

// The value of the first tag with `key`, or empty.
std::string tagValue(const std::vector<std::pair<std::string, std::string>>& tags, const std::string& key);

// The first way or node whose "name" is `name`, or null.
const OsmWay* wayNamed(const OsmData& osm, const std::string& name);
// Every way of that name, in file order (a way the compiler split, or one per
// level read).
std::vector<const OsmWay*> waysNamed(const OsmData& osm, const std::string& name);
const OsmNode* poiNamed(const OsmData& osm, const std::string& name);

// Tags as one comparable text, "k=v;" each.
std::string tagsOf(const std::vector<std::pair<std::string, std::string>>& tags);

// Every POI and way as a comparable text of its tags and coordinates, ids
// left out: two files hold the same features whichever stage, and so which
// ids, each feature got.
std::multiset<std::string> features(const OsmData& osm);

// The ways that pass over one segment twice, in either direction, by id.
std::vector<int64_t> waysRepeatingASegment(const OsmData& osm);

// One run of the binary on a test map into an OSM file of its own.
struct Converted {
    TempDir dir;
    CommandResult result;
    std::string text;
    OsmData osm;
};

// Converts `map`, the name of a test map or a path, into `dir`/out.osm with
// the `extra` options.
Converted convert(const std::string& map, const std::vector<std::string>& extra = {});
