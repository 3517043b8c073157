// Writes the seed corpus of every fuzz target: the mkgmap-built test maps,
// small hand-made images, the TYP subfile of the TYP test map, and curated
// CSV files like the ones the tests use.
//
//   make_seeds MAPS_DIR OUT_DIR
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "img/map.hpp"
#include "support/img_builder.hpp"

namespace fs = std::filesystem;
using namespace imgtest;

namespace {

void write(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Rings as the area rebuild target reads them: each a head byte with its
// number of points, then the points as signed bytes, longitude first.
std::string rings(const std::vector<std::vector<std::pair<int8_t, int8_t>>>& list)
{
    std::string bytes;
    for (const auto& ring : list) {
        bytes += char(ring.size());
        for (auto [lon, lat] : ring) {
            bytes += char(lon);
            bytes += char(lat);
        }
    }
    return bytes;
}

// Maps a compiler would not write this way: labels and points, a polyline
// with a NET name, extended data, a GMP subfile, POI properties records.
std::vector<std::string> handMadeImages()
{
    std::vector<std::string> images;
    MapContent map;
    LblContent lbl;
    uint32_t name = addLabel(lbl.labels, "Ulitsa \"A\" <1>");
    Bytes rgn = {0x2A, uint8_t(name), uint8_t(name >> 8), uint8_t((name >> 16) | 0x80), 3, 0, 4, 0, 1};
    Bytes line = {0x06, 0, 0, 0, 0, 0, 0, 0, 1, 0x00, 0x24};
    rgn.insert(rgn.end(), line.begin(), line.end());
    map.lbl = lbl;
    map.rgn.classic = rgn;
    map.rgn.extended[extPoints] = {0x15, 3, 0, 0, 0, 0};
    map.tre.extended = true;
    map.tre.subdivisions = {TreSubdivision{0, 0x50, 0, 0, 100, 100, {0, 0, 6}}};
    NetContent net;
    net.data = {0, 0, 0, uint8_t(name), uint8_t(name >> 8), uint8_t(name >> 16)};
    map.net = net;
    for (bool gmp : {false, true}) {
        ImgBuilder img;
        img.addMap("32000001", map, gmp);
        images.push_back(text(img.image()));
    }
    // A POI whose properties record holds every field, a one-way road.
    MapContent details;
    LblContent props;
    uint32_t cafe = addLabel(props.labels, "Cafe");
    uint32_t street = addLabel(props.labels, "Main Street");
    uint32_t city = addLabel(props.labels, "Springfield");
    uint32_t code = addLabel(props.labels, "1000");
    uint32_t phone = addLabel(props.labels, "+359 2 123456");
    props.poiFieldMask = 0x1F;
    // Every field of the mask, then local flags naming only the city.
    props.poiProps = {uint8_t(cafe), uint8_t(cafe >> 8), uint8_t(cafe >> 16), 0x8D, 0xF8, uint8_t(street),
                      uint8_t(street >> 8), uint8_t(street >> 16), 1, 1, uint8_t(phone >> 16), uint8_t(phone),
                      uint8_t(phone >> 8), uint8_t(cafe), uint8_t(cafe >> 8), 0x80, 0x84, 1};
    props.cities = {uint8_t(city), uint8_t(city >> 8), uint8_t(city >> 16), 1, 0x40};
    props.postcodes = {uint8_t(code), uint8_t(code >> 8), uint8_t(code >> 16)};
    details.lbl = props;
    // Points from 2, the polyline from 18.
    details.rgn.classic = {18, 0, 0x2A, 0, 0, 0x40, 3, 0, 4, 0, 0x2B, 13, 0, 0x40, 5, 0, 6, 0,
                           0x46, 0, 0, 0, 0, 0, 0, 0, 1, 0x00, 0x24};
    details.tre.subdivisions = {TreSubdivision{0, 0x50, 0, 0, 100, 100, {0, 0, 0}}};
    ImgBuilder withDetails;
    withDetails.addMap("32000002", details);
    images.push_back(text(withDetails.image()));
    ImgBuilder empty;
    empty.addMap("M", {});
    images.push_back(text(empty.image()));
    return images;
}

constexpr size_t maxWalkSeed = 400 << 10;

// The map walk takes its options from the length of its input: a seed
// followed by 0 to 3 bytes takes every combination.
void writeWalkSeeds(const fs::path& out, const std::string& name, const std::string& bytes)
{
    write(out / "map_walk" / (name + ".img"), bytes);
    for (size_t pad = 1; pad <= 3; ++pad)
        write(out / "map_walk" / (name + "-" + std::to_string(pad) + ".img"), bytes + std::string(pad, '\0'));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: make_seeds MAPS_DIR OUT_DIR\n";
        return 2;
    }
    try {
        const fs::path maps = argv[1], out = argv[2];
        int n = 0;
        for (const auto& entry : fs::directory_iterator(maps)) {
            if (entry.path().extension() != ".img") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            write(out / "container" / entry.path().filename(), bytes);
            // A map that takes the walk most of a second a run would starve
            // the others; the small maps hold every structure it has.
            if (bytes.size() <= maxWalkSeed) writeWalkSeeds(out, entry.path().stem().string(), bytes);

            MapSet set;
            set.open(entry.path());
            set.parse();
            for (const auto& [name, types] : set.parts) {
                auto typ = types.find("TYP");
                if (typ == types.end()) continue;
                std::vector<uint8_t> data = typ->second.get(0, typ->second.size);
                write(out / "typ" / (name + ".typ"), text(data));
            }
        }
        for (const std::string& image : handMadeImages()) {
            const std::string name = "hand-made-" + std::to_string(++n);
            write(out / "container" / (name + ".img"), image);
            writeWalkSeeds(out, name, image);
        }

        // A ring with a cut line to a hole, a figure-eight, squares that
        // share an edge, part of one and a corner.
        write(out / "area_rebuild" / "cut-hole.bin",
              rings({{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 50}, {40, 50}, {40, 60}, {60, 60}, {60, 40},
                      {40, 40}, {40, 50}, {0, 50}}}));
        write(out / "area_rebuild" / "figure-eight.bin", rings({{{0, 0}, {10, 10}, {10, 0}, {0, 10}}}));
        write(out / "area_rebuild" / "squares.bin",
              rings({{{0, 0}, {10, 0}, {10, 10}, {0, 10}},
                     {{10, 0}, {20, 0}, {20, 10}, {10, 10}},
                     {{20, 5}, {30, 5}, {30, 15}, {20, 15}},
                     {{30, 15}, {40, 15}, {40, 25}, {30, 25}}}));
        // Loops crowded into slivers, on which GEOS's make-valid returned a
        // hole outside its shell and the union then failed.
        write(out / "area_rebuild" / "make-valid-sliver.bin",
              std::string("\x0c\x00\x00\x64\x25\x09\x05\x0c\x00\x00\x64\x00\x00\x28\x28\x28\x34\x7e\x7e\x32", 20));
        // A ring as stored with a spike and a loop the other way round
        // outside it, which a border walk once took for its hole.
        write(out / "area_rebuild" / "loop-outside.bin",
              rings({{{-3, 63}, {0, 0}, {0, 0}}, {},
                     {{0, 10}, {10, 0}, {0, 0}, {30, 0}, {0, 0}, {-1, -1}, {-1, 0}, {0, 0}, {100, 0}}}));
        // A ring crossing itself all over, whose areas GEOS leaves touching
        // along a segment and overlapping once snapped to the grid.
        write(out / "area_rebuild" / "snapped-apart.bin",
              rings({{{10, 39}, {0, 10}, {4, 102}, {10, -1}, {0, 30}, {15, 10}, {-71, 0}, {0, 0}, {0, 0}, {0, 0},
                      {0, 4}, {26, 26}, {26, 10}, {0, 20}, {0, 4}, {26, 26}, {26, 10}, {0, 20}, {0, 8}, {0, 0},
                      {0, 126}, {20, -123}}}));
        write(out / "overrides" / "rules.csv",
              "code,name_contains,mode,tags,note\n"
              "0x640e,Център,replace,highway=platform;public_transport=platform,only the named stop\n"
              "0x6501,,append,amenity=cafe;cuisine=\"a;b\",\n"
              "# a comment\n"
              "0x2b01,,keep_raw,,\n"
              "0b101,,drop,,\"quoted, with \"\"quotes\"\"\"\n"
              "0x6616,Vrah,replace,b=,removes b\r\n");
        write(out / "name_fixes" / "fixes.csv",
              "mapset,code,lat,lon,name,replacement,note\r\n"
              "30000001,0x2a00,42.6977000,23.3219000,\"Хотел \"\"Мура\"\"\",Hotel Mura,from the manifest\r\n"
              "30000001,0x11602,-0.0000001,-180.0000000,,Спирка,\r\n"
              "# comment\n");
        write(out / "additions" / "additions.csv",
              "lat,lon,name,tags\r\n"
              "42.6960000,23.3200000,Чешма,amenity=drinking_water\r\n"
              "\r\n"
              "-90,180,\"A \"\"B\"\"\",tourism=viewpoint;;note=<x>\n"
              "# comment\n");
    } catch (const std::exception& e) {
        std::cerr << "make_seeds: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
