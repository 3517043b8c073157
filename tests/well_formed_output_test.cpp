// Whatever text comes in, from the map's labels or from the curators' files,
// the OSM file is well-formed XML in valid UTF-8: a real XML parser (osmium's
// expat) reads it, and the hostile text comes out escaped or replaced.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/command.hpp"
#include "support/img_builder.hpp"

using namespace imgtest;

namespace {

bool parsesAsOsm(const std::string& path)
{
    return std::system(("osmium fileinfo -e '" + path + "' > /dev/null 2>&1").c_str()) == 0;
}

std::string nameTag(const std::string& value) { return "<tag k=\"name\" v=\"" + value + "\"/>"; }

const std::string fffd = "\xEF\xBF\xBD";

struct Hostile {
    std::string raw, written;
};

// Text an XML file cannot carry as it is, with what the file holds instead.
const Hostile hostile[] = {
    {"Bar \"<Tom> & 'Jerry'\"", "Bar &quot;&lt;Tom&gt; &amp; &apos;Jerry&apos;&quot;"},
    {"A\x01\x02\x0B" "B", "AB"},
    {"caf\xE9", "caf" + fffd},
    {"x\xEF\xBF\xBEy\xC3", "x" + fffd + "y" + fffd},
    {"\xED\xA0\x80]]>", fffd + fffd + fffd + "]]&gt;"},
};

TEST(WellFormedOutput, HostileLabelsAreEscapedOrReplaced)
{
    MapContent map;
    LblContent lbl;  // 8-bit labels, code page 0: the bytes are taken as they are
    Bytes rgn;
    for (const Hostile& h : hostile) {
        uint32_t offset = addLabel(lbl.labels, h.raw);
        // A classic restaurant with this label, at the subdivision centre.
        Bytes point = {0x2A, uint8_t(offset), uint8_t(offset >> 8), uint8_t((offset >> 16) | 0x80), 0, 0, 0, 0, 0};
        rgn.insert(rgn.end(), point.begin(), point.end());
    }
    map.lbl = lbl;
    map.rgn.classic = rgn;
    map.tre.subdivisions = {TreSubdivision{0, 0x10, 0, 0, 100, 100, {0, 0, 0}}};
    ImgBuilder img;
    img.addMap("31000001", map);
    TempDir dir;
    Bytes bytes = img.image();
    writeFile(dir / "hostile.img", std::string(bytes.begin(), bytes.end()));

    CommandResult r = runVextrel({"--input", "hostile.img", "--output", "out.osm"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string osm = readFile(dir / "out.osm");
    for (const Hostile& h : hostile) EXPECT_NE(osm.find(nameTag(h.written)), std::string::npos) << h.written;
    EXPECT_TRUE(parsesAsOsm(dir / "out.osm")) << osm;
}

TEST(WellFormedOutput, HostileCuratedTextIsEscapedOrReplaced)
{
    TempDir dir;
    std::string rules = "code,name_contains,mode,tags,note\n";
    std::string additions = "lat,lon,name,tags\n";
    for (size_t i = 0; i < std::size(hostile); ++i) {
        const std::string& raw = hostile[i].raw;
        // Quotes inside the CSV fields are doubled by the quoting.
        auto quoted = [](std::string text) {
            std::string out = "\"";
            for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
            return out + "\"";
        };
        additions += "42.1" + std::to_string(i) + ",23.1," + quoted(raw) + "," + quoted("note" + std::to_string(i) + "=" + raw) + "\n";
    }
    rules += "0x6501,,append,\"cuisine=<b>&\xE9\x02\",\n";
    writeFile(dir / "rules.csv", rules);
    writeFile(dir / "additions.csv", additions);
    CommandResult r = runVextrel({"--input", testMap("features.img"), "--output", "out.osm", "--poi-overrides",
                                  "rules.csv", "--poi-additions", "additions.csv"},
                                 dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string osm = readFile(dir / "out.osm");
    for (size_t i = 0; i < std::size(hostile); ++i) {
        EXPECT_NE(osm.find(nameTag(hostile[i].written)), std::string::npos) << hostile[i].written;
        std::string note = "<tag k=\"note" + std::to_string(i) + "\" v=\"" + hostile[i].written + "\"/>";
        EXPECT_NE(osm.find(note), std::string::npos) << note;
    }
    EXPECT_NE(osm.find("<tag k=\"cuisine\" v=\"&lt;b&gt;&amp;" + fffd + "\"/>"), std::string::npos);
    EXPECT_TRUE(parsesAsOsm(dir / "out.osm")) << osm;
}

} // namespace
