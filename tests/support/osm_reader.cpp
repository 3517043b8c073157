/*
 * Turns OSM XML text into plain vectors of nodes, ways and relations in one forward scan, and
 * gives tests lookups and comparable texts over the result. convert() ties it together: it runs
 * the binary, reads the file it wrote and parses that. The lookups return pointers into the
 * vectors of the OsmData passed in, so they hold only while that object lives and those vectors do
 * not change.
 */
#include "support/osm_reader.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

// Works in a single pass that never looks at its own output again, so "&amp;lt;" becomes "&lt;"
// and not "<". An ampersand that starts none of the listed entities is copied as it stands.
std::string unescape(const std::string& text)
{
    static const std::pair<const char*, char> entities[] = {
        {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& [entity, c] : entities) {
                std::string e = entity;
                if (text.compare(i, e.size(), e) == 0) {
                    out += c;
                    i += e.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

// The value of attribute `name` inside the element text `element`.
std::string attribute(const std::string& element, const std::string& name)
{
    for (char quote : {'"', '\''}) {
        // The leading space makes the name match whole: looking for "id" does not hit the end of
        // "uid".
        std::string key = " " + name + "=" + quote;
        size_t at = element.find(key);
        if (at == std::string::npos) continue;
        at += key.size();
        size_t end = element.find(quote, at);
        return unescape(element.substr(at, end - at));
    }
    // A missing attribute reads as empty text, which makes std::stoll and std::stod in parseOsm()
    // throw std::invalid_argument for an id, ref or coordinate.
    return {};
}

} // namespace

OsmData parseOsm(const std::string& xml)
{
    OsmData data;
    // At most one of these three is set: the element that following tags, refs or members belong
    // to. Each points at the newest entry of its vector and is set anew after every push_back,
    // which may move the entries.
    OsmNode* node = nullptr;
    OsmWay* way = nullptr;
    OsmRelation* relation = nullptr;
    for (size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
        size_t end = xml.find('>', at);
        if (end == std::string::npos) throw std::runtime_error("unterminated element");
        std::string element = xml.substr(at, end - at + 1);
        auto is = [&](const char* name) { return element.compare(0, std::string(name).size(), name) == 0; };
        if (is("<node ")) {
            data.nodes.push_back({std::stoll(attribute(element, "id")), std::stod(attribute(element, "lat")),
                                  std::stod(attribute(element, "lon")), {}});
            // Stores an index because pointers would not survive the growth of the vector. If an
            // id comes twice, the later node wins.
            data.nodeIndex[data.nodes.back().id] = data.nodes.size() - 1;
            // A node closed by "/>" has no children, so a tag after it must not land on it.
            node = element[element.size() - 2] == '/' ? nullptr : &data.nodes.back();
            way = nullptr;
            relation = nullptr;
        } else if (is("<way ")) {
            data.ways.push_back({std::stoll(attribute(element, "id")), {}, {}});
            way = &data.ways.back();
            node = nullptr;
            relation = nullptr;
        } else if (is("<relation ")) {
            data.relations.push_back({std::stoll(attribute(element, "id")), {}, {}});
            relation = &data.relations.back();
            node = nullptr;
            way = nullptr;
        } else if (is("<member ") && relation) {
            relation->members.push_back(
                {attribute(element, "type"), std::stoll(attribute(element, "ref")), attribute(element, "role")});
        } else if (is("<nd ") && way) {
            way->refs.push_back(std::stoll(attribute(element, "ref")));
        } else if (is("<tag ")) {
            std::pair<std::string, std::string> tag{attribute(element, "k"), attribute(element, "v")};
            if (node) node->tags.push_back(tag);
            else if (way) way->tags.push_back(tag);
            else if (relation) relation->tags.push_back(tag);
        } else if (is("</node") || is("</way") || is("</relation")) {
            node = nullptr;
            way = nullptr;
            relation = nullptr;
        }
    }
    return data;
}

// An absent key and an empty value look the same, so searching for the name "" finds the first
// element without a name.
std::string tagValue(const std::vector<std::pair<std::string, std::string>>& tags, const std::string& key)
{
    for (const auto& [k, v] : tags)
        if (k == key) return v;
    return {};
}

const OsmWay* wayNamed(const OsmData& osm, const std::string& name)
{
    for (const OsmWay& w : osm.ways)
        if (tagValue(w.tags, "name") == name) return &w;
    return nullptr;
}

std::vector<const OsmWay*> waysNamed(const OsmData& osm, const std::string& name)
{
    std::vector<const OsmWay*> out;
    for (const OsmWay& w : osm.ways)
        if (tagValue(w.tags, "name") == name) out.push_back(&w);
    return out;
}

const OsmNode* poiNamed(const OsmData& osm, const std::string& name)
{
    for (const OsmNode& n : osm.nodes)
        if (tagValue(n.tags, "name") == name) return &n;
    return nullptr;
}

// Keeps the order of the tags, so the same tags in another order give a different text.
std::string tagsOf(const std::vector<std::pair<std::string, std::string>>& tags)
{
    std::string out;
    for (const auto& [k, v] : tags) out += k + "=" + v + ";";
    return out;
}

// A multiset, so that a feature written twice counts twice. A way that refers to a node the data
// lacks makes node() throw std::out_of_range.
std::multiset<std::string> features(const OsmData& osm)
{
    std::multiset<std::string> out;
    char position[64];
    for (const OsmNode& n : osm.nodes) {
        // Nodes without tags only serve as vertices, whose positions appear in the texts of their
        // ways.
        if (n.tags.empty()) continue;
        std::snprintf(position, sizeof position, "%.7f,%.7f ", n.lat, n.lon);
        out.insert("poi " + std::string(position) + tagsOf(n.tags));
    }
    for (const OsmWay& w : osm.ways) {
        std::string text = "way ";
        for (int64_t ref : w.refs) {
            std::snprintf(position, sizeof position, "%.7f,%.7f ", osm.node(ref).lat, osm.node(ref).lon);
            text += position;
        }
        out.insert(text + tagsOf(w.tags));
    }
    return out;
}

Converted convert(const std::string& map, const std::vector<std::string>& extra)
{
    Converted c;
    // A name without a slash is a test map; anything else is taken as a path.
    const std::string input = map.find('/') == std::string::npos ? testMap(map) : map;
    std::vector<std::string> args{"--input", input, "--output", c.dir / "out.osm"};
    args.insert(args.end(), extra.begin(), extra.end());
    // The exit status is not checked here; callers find it in `result`.
    c.result = runVextrel(args);
    c.text = readFile(c.dir / "out.osm");
    c.osm = parseOsm(c.text);
    return c;
}

std::vector<int64_t> waysRepeatingASegment(const OsmData& osm)
{
    std::vector<int64_t> out;
    for (const OsmWay& way : osm.ways) {
        std::set<std::pair<int64_t, int64_t>> seen;
        for (size_t i = 0; i + 1 < way.refs.size(); ++i) {
            const int64_t a = way.refs[i], b = way.refs[i + 1];
            // Ordering the two ids makes both directions one key: refs 1, 2, 3, 2 give (1,2),
            // (2,3), (2,3), and the third insertion fails. A closed ring 1, 2, 3, 1 repeats
            // nothing.
            if (!seen.emplace(std::min(a, b), std::max(a, b)).second) {
                out.push_back(way.id);
                // Stops at the first repeat, so a way is listed once.
                break;
            }
        }
    }
    return out;
}
