#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "img/bytes.hpp"
#include "img/map.hpp"
#include "support/command.hpp"
#include "support/img_builder.hpp"

using namespace imgtest;

namespace {

// ---- File, Part, View -----------------------------------------------------

// Eight 512-byte blocks whose bytes tell their file position apart.
uint8_t patternAt(uint64_t at) { return uint8_t(at ^ (at >> 9) * 0x3B); }

// Block 5 starts with 0x27 and block 2 with 0x76, so a read from the wrong block shows. Within one
// block the pattern repeats after 256 bytes, so a shift by exactly 256 would not show.
Bytes patternImage()
{
    Bytes bytes(8 * 512);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = patternAt(i);
    return bytes;
}

// Computes the expected bytes from file positions alone, without reading the image, so it can
// serve as an independent reference.
Bytes patternRange(uint64_t from, uint64_t length)
{
    Bytes bytes;
    for (uint64_t i = 0; i < length; ++i) bytes.push_back(patternAt(from + i));
    return bytes;
}

class PartTest : public ::testing::Test {
protected:
    // Never parsed: the pattern has no container header, and the tests only need reads by
    // position.
    std::unique_ptr<MapSet> file = openBytes(patternImage());

    // A 700-byte subfile in blocks 5 and 2.
    Part part(std::vector<uint32_t> blocks = {5, 2}, uint64_t size = 700, uint64_t blockSize = 512)
    {
        Part p;
        // The part only borrows the fixture's file, so it must not be used after the test's
        // fixture is gone.
        p.file = file.get();
        p.size = size;
        p.blockSize = blockSize;
        p.blocks = std::move(blocks);
        return p;
    }
};

TEST_F(PartTest, ReadsAcrossBlocksInListOrder)
{
    // Offset 500 leaves 12 bytes in block 5, and the other 8 of the 20 come from the start of
    // block 2, although block 2 lies earlier in the file.
    Bytes expected = patternRange(5 * 512 + 500, 12);
    Bytes second = patternRange(2 * 512, 8);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(part().get(500, 20), expected);
    // Starts exactly on the block boundary and ends exactly at the subfile size, 512 + 188 = 700.
    EXPECT_EQ(part().get(512, 188), patternRange(2 * 512, 188));
}

TEST_F(PartTest, RangeMustLieInsideTheSubfile)
{
    // An empty read is allowed at the end (700) but not past it (701). In the last two cases
    // offset + length wraps round to 1, so a check on the plain sum would accept them.
    struct Case {
        uint64_t offset, length;
        const char* error;
    } cases[] = {
        {700, 0, ""},
        {701, 0, "Invalid Garmin section read"},
        {690, 10, ""},
        {690, 11, "Invalid Garmin section read"},
        {0, 700, ""},
        {0, 701, "Invalid Garmin section read"},
        {~uint64_t(0), 2, "Invalid Garmin section read"},
        {2, ~uint64_t(0), "Invalid Garmin section read"},
    };
    Part p = part();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
        Bytes got;
        EXPECT_EQ(errorOf([&] { got = p.get(c.offset, c.length); }), c.error);
        if (*c.error == 0) {
            EXPECT_EQ(got.size(), c.length);
        }
    }
}

TEST_F(PartTest, ZeroBlockSizeReadsNothing)
{
    Part p = part({5, 2}, 700, 0);
    // Even an empty read fails here, while a part with a real block size accepts one, as {700, 0}
    // does above.
    EXPECT_EQ(errorOf([&] { p.get(0, 0); }), "Invalid Garmin section read");
    EXPECT_EQ(errorOf([&] { p.get(0, 1); }), "Invalid Garmin section read");
}

TEST_F(PartTest, SizeBeyondTheBlockListFailsOnlyWhereBlocksAreMissing)
{
    // The size claims 1500 bytes but two blocks hold 1024. Reads up to 1024 work, and 1000 + 100 =
    // 1100 passes the size check and then runs out of blocks, which gives a different message.
    Part p = part({5, 2}, 1500);
    EXPECT_EQ(p.get(0, 1024).size(), 1024u);
    EXPECT_EQ(errorOf([&] { p.get(1000, 100); }), "FAT block chain shorter than section");
    EXPECT_EQ(errorOf([&] { p.get(1024, 1); }), "FAT block chain shorter than section");
}

TEST_F(PartTest, BlockPastTheImageEndDoesNotBreakLaterReads)
{
    // Block 100 would start at byte 51200 of a 4096-byte image. The read at 510 takes two bytes
    // from block 5 and then fails; the next read shows that the failure leaves no error state
    // behind in the shared file.
    Part p = part({5, 100});
    EXPECT_EQ(errorOf([&] { p.get(510, 4); }), "IMG truncated: out-of-range read");
    EXPECT_EQ(p.get(0, 4), patternRange(5 * 512, 4));
}

TEST_F(PartTest, ViewReadsFromItsBase)
{
    Part p = part();
    View view{&p, 0, 512};
    // View offset 4 is part offset 516, which is byte 4 of the second listed block.
    EXPECT_EQ(view.get(4, 8), patternRange(2 * 512 + 4, 8));
    // 512 + 189 = 701 is one past the subfile size, so the part's own range check rejects it even
    // for an empty read.
    EXPECT_EQ(errorOf([&] { view.get(189, 0); }), "Invalid Garmin section read");

    // A default View must report a missing section rather than a bad range, even when no bytes are
    // asked for.
    View none;
    EXPECT_EQ(errorOf([&] { none.get(0, 0); }), "Missing section");
}

TEST_F(PartTest, FileReadBounds)
{
    uint8_t buffer[8];
    // 4090 + 6 = 4096 ends exactly at the image end; one byte more must fail. As with parts, an
    // empty read is fine at the end and not beyond, and the last case wraps past 2^64.
    EXPECT_EQ(errorOf([&] { file->read(4090, buffer, 6); }), "");
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 6), patternRange(4090, 6));
    EXPECT_EQ(errorOf([&] { file->read(4096, buffer, 0); }), "");
    EXPECT_EQ(errorOf([&] { file->read(4090, buffer, 7); }), "IMG truncated: out-of-range read");
    EXPECT_EQ(errorOf([&] { file->read(4097, buffer, 0); }), "IMG truncated: out-of-range read");
    EXPECT_EQ(errorOf([&] { file->read(~uint64_t(0), buffer, 2); }), "IMG truncated: out-of-range read");
}

// File keeps the size it saw at open, so after the truncation the range check still passes and the
// read itself has to notice the missing bytes.
TEST(FileRead, ShrunkImageFailsThenRecovers)
{
    char path[] = "/tmp/vextrel-shrink-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    Bytes bytes = patternImage();
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    File file;
    file.open(path);
    ASSERT_EQ(file.size, 4096u);
    ASSERT_EQ(ftruncate(fd, 1000), 0);
    close(fd);
    // On POSIX the open File keeps the data readable after the name is removed, so nothing is left
    // in /tmp.
    unlink(path);

    uint8_t buffer[16];
    EXPECT_EQ(errorOf([&] { file.read(2000, buffer, 16); }), "IMG read failed");
    // Only 10 of the 16 bytes are left before the new end at 1000; a short read counts as a
    // failure.
    EXPECT_EQ(errorOf([&] { file.read(990, buffer, 16); }), "IMG read failed");
    // Succeeds only if the two failed reads have not left the file in a failed state.
    EXPECT_EQ(errorOf([&] { file.read(100, buffer, 16); }), "");
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 16), patternRange(100, 16));
}

// ---- Container header -----------------------------------------------------

std::string parseError(const Bytes& image)
{
    // Opening stays outside errorOf, so the returned text can only come from parse().
    auto set = openBytes(image);
    // Keeps the warnings for skipped maps out of the test log until the function returns.
    CaptureStderr quiet;
    return errorOf([&] { set->parse(); });
}

TEST(ContainerHeader, Messages)
{
    ImgBuilder valid;
    valid.addMap("M", {});
    Bytes good = valid.image();

    // Each change damages one fresh copy of the valid image. The XOR case breaks a signature byte
    // as well, which proves that the XOR check comes first. The exponent sums 8, 23 and 510 are
    // refused, while 0 + 9 gives a 512-byte block and passes.
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
        const char* error;
    } cases[] = {
        {"valid", [](Bytes&) {}, ""},
        {"2047 bytes", [](Bytes& b) { b.resize(2047); }, "IMG too small"},
        {"xor before signatures", [](Bytes& b) { b[0] = 0x5A, b[0x10] = 0; },
         "XOR-obfuscated IMG: unsupported (no unlocking/decryption)"},
        {"no DSKIMG", [](Bytes& b) { b[0x15] = 'X'; }, "Not a Garmin DSKIMG container"},
        {"no GARMIN", [](Bytes& b) { b[0x41] = 'g'; }, "Not a Garmin DSKIMG container"},
        {"exponents 5+3", [](Bytes& b) { b[0x61] = 5, b[0x62] = 3; }, "Invalid block size in Garmin header"},
        {"exponents 11+12", [](Bytes& b) { b[0x61] = 11, b[0x62] = 12; }, "Invalid block size in Garmin header"},
        {"exponents 255+255", [](Bytes& b) { b[0x61] = 255, b[0x62] = 255; }, "Invalid block size in Garmin header"},
        {"exponents 0+9", [](Bytes& b) { b[0x61] = 0, b[0x62] = 9; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = good;
        c.change(image);
        EXPECT_EQ(parseError(image), c.error);
    }
}

TEST(ContainerHeader, BlockSizeFromExponents)
{
    // Only the sum counts: 4 + 5 and 0 + 9 both give 512 bytes, 7 + 7 gives 16384 and 11 + 11
    // gives 4 MiB.
    const std::pair<uint8_t, uint8_t> exponents[] = {{4, 5}, {0, 9}, {7, 7}, {11, 11}};
    for (auto [e1, e2] : exponents) {
        ImgBuilder img(e1, e2);
        img.addMap("M", {});
        auto set = img.open();
        set->parse();
        EXPECT_EQ(set->blockSize, uint64_t(1) << (e1 + e2));
        EXPECT_EQ(set->maps.size(), 1u);
    }
}

TEST(ContainerHeader, NothingUsable)
{
    ImgBuilder empty;
    // 2048 bytes is the smallest size accepted, so the failure below comes from the empty
    // directory and not from the size check.
    EXPECT_EQ(empty.image().size(), 2048u);
    EXPECT_EQ(parseError(empty.image()), "No usable Garmin FAT subfiles found");

    // Here the directory does yield subfiles, but neither name has both a TRE and an RGN, so
    // parse() gets further and fails with the later message.
    ImgBuilder noMaps;
    noMaps.add("M", "TYP", Bytes(100, 1));
    noMaps.add("N", "TRE", buildTre({}));
    EXPECT_EQ(parseError(noMaps.image()),
              "No readable unlocked TRE/RGN maps found. May be unsupported NT variant, locked, or malformed IMG.");
}

// ---- Directory ------------------------------------------------------------

TEST(Directory, EmptyEntriesEndTheScanAfter25InARow)
{
    DirEntry flagged;  // any flag but 1 counts as empty
    flagged.flag = 2;
    flagged.name = "OTHER";
    flagged.type = "TRE";
    DirEntry skipped;  // a used entry resets the run even when it is skipped
    skipped.name = "MAPSOURC";
    skipped.type = "MPS";
    skipped.size = 10;

    // In the last case 24 empty entries, one skipped entry and 24 more empty ones make 48 empties,
    // yet no run reaches 25.
    struct Case {
        std::vector<int> before;  // 0 empty, 2 flagged, 1 skipped used entry
        bool read;
    } cases[] = {
        {std::vector<int>(24, 0), true},
        {std::vector<int>(25, 0), false},
        {[] { std::vector<int> v(24, 0); v[3] = v[20] = 2; return v; }(), true},
        {[] { std::vector<int> v(25, 0); v[0] = v[24] = 2; return v; }(), false},
        {[] { std::vector<int> v(24, 0); v.push_back(1); v.resize(49, 0); return v; }(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before.size());
        ImgBuilder img;
        for (int kind : c.before) {
            if (kind == 0) img.addEmpty();
            else img.entries.push_back(kind == 2 ? flagged : skipped);
        }
        // The map comes last, so it is found only if the scan survives all entries before it.
        img.addMap("M", {});
        EXPECT_EQ(parseError(img.image()), c.read ? "" : "No usable Garmin FAT subfiles found");
    }
}

TEST(Directory, EndOfDirectoryLimitsTheEntriesRead)
{
    // An entry takes 512 bytes and counts only if it lies wholly before the end. The RGN entry
    // fills 0x800 to 0x9FF, so an end of 0x9FF is one byte short and 0xA00 is just enough.
    struct Case {
        uint32_t end;
        bool both;
    } cases[] = {{0x800, false}, {0x9FF, false}, {0xA00, true}, {0xFFFFFFFF, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        ImgBuilder img;
        img.addMap("M", {});  // TRE in the entry at 0x600, RGN at 0x800
        img.directoryEnd = c.end;
        auto set = img.open();
        CaptureStderr quiet;
        std::string error = errorOf([&] { set->parse(); });
        // parts stays filled when parse() throws, which lets the test see what the directory scan
        // had read before the failure.
        EXPECT_EQ(set->parts["M"].count("TRE"), 1u);
        EXPECT_EQ(set->parts["M"].count("RGN"), c.both ? 1u : 0u);
        EXPECT_EQ(error, c.both ? ""
                                : "No readable unlocked TRE/RGN maps found. May be unsupported NT variant, locked, or "
                                  "malformed IMG.");
    }
}

// A TRE subfile spread over three scattered blocks and three entries.
TEST(Directory, PartsJoinInPartNumberOrder)
{
    ImgBuilder img;
    TreContent content;
    content.levels = {{0, 20, 30}, {1, 24, 30}};
    Bytes tre = buildTre(content);
    // The content has to need exactly three blocks, since each of the three entries below carries
    // one.
    ASSERT_GT(tre.size(), 1024u);
    ASSERT_LE(tre.size(), 1536u);
    std::vector<uint16_t> pool = img.allocate(6);
    // The blocks are neither adjacent nor ascending, so sorting by block number would give wrong
    // bytes.
    std::vector<uint16_t> blocks = {pool[4], pool[1], pool[3]};
    img.place(blocks, tre);
    // Entries come in part order 2, 0, 1. The size 4000 on part 2 must lose to the true size on
    // part 0, although it is read first.
    img.entries.push_back({1, "M", "TRE", 4000, 2, {blocks[2]}});
    img.entries.push_back({1, "M", "TRE", uint32_t(tre.size()), 0, {blocks[0]}});
    img.entries.push_back({1, "M", "TRE", 0, 1, {blocks[1]}});
    img.add("M", "RGN", buildRgn({}));

    auto set = img.open();
    set->parse();
    const Part& part = set->parts["M"]["TRE"];
    EXPECT_EQ(part.size, tre.size());
    EXPECT_EQ(part.blocks, std::vector<uint32_t>(blocks.begin(), blocks.end()));
    EXPECT_EQ(part.get(0, tre.size()), tre);
    ASSERT_EQ(set->maps.size(), 1u);
    // Two levels of 30 subdivisions each; getting all 60 back shows that the joined bytes decode
    // across the block borders.
    EXPECT_EQ(set->maps[0].subdivisions.size(), 60u);
}

TEST(Directory, SubfileSizeAndBlockRules)
{
    ImgBuilder img;
    img.addMap("M", {});  // keeps the parse from failing
    std::vector<uint16_t> b = img.allocate(4);
    img.place(b, Bytes(4 * 512, 0xAB));
    // Block 0x7000 would start at byte 14680064, far past the end of this small image.
    uint16_t beyond = 0x7000;
    struct Entry {
        std::string type;
        uint32_t size;
        uint16_t part;
        std::vector<uint16_t> blocks;
    };
    const Entry entries[] = {
        {"ZER", 0, 0, {b[0]}},                  // no size anywhere: dropped
        {"SHT", 1025, 0, {b[0], b[1]}},         // one byte more than its blocks: dropped
        {"FIT", 1024, 0, {b[0], b[1]}},         // exactly its blocks
        {"FST", 0, 1, {b[0]}},                  // first non-zero size counts without part 0
        {"FST", 600, 2, {b[1]}},
        {"FST", 700, 3, {b[2]}},
        {"P0", 999, 1, {b[0]}},                 // part 0 always sets the size
        {"P0", 512, 0, {b[1]}},
        {"DUP", 1536, 1, {b[2]}},               // same part number twice: entry order
        {"DUP", 0, 1, {b[0]}},
        {"DUP", 0, 0, {b[3]}},
        {"END", 512, 0, {b[1], 0xFFFF, b[2]}},  // 0xFFFF ends the list early
        {"OUT", 1024, 0, {b[2], beyond, b[3]}}, // blocks past the image are left out
        {"NOB", 512, 0, {beyond}},              // nothing left: dropped
    };
    for (const Entry& e : entries) img.entries.push_back({1, "X", e.type, e.size, e.part, e.blocks});
    auto set = img.open();
    set->parse();
    // X needs no TRE or RGN: parts keeps every usable subfile, whether or not its name becomes a
    // map. Looking entries up with at() below throws if a subfile that should be kept was dropped.
    const auto& x = set->parts["X"];
    using Blocks = std::vector<uint32_t>;
    EXPECT_EQ(x.count("ZER"), 0u);
    EXPECT_EQ(x.count("SHT"), 0u);
    EXPECT_EQ(x.count("NOB"), 0u);
    EXPECT_EQ(x.at("FIT").size, 1024u);
    EXPECT_EQ(x.at("FST").size, 600u);
    // The sizes in part order are 0, 600 and 700, so 600 wins, and it fits the three blocks.
    EXPECT_EQ(x.at("FST").blocks, (Blocks{b[0], b[1], b[2]}));
    EXPECT_EQ(x.at("P0").size, 512u);
    EXPECT_EQ(x.at("P0").blocks, (Blocks{b[1], b[0]}));
    EXPECT_EQ(x.at("DUP").blocks, (Blocks{b[3], b[2], b[0]}));
    EXPECT_EQ(x.at("END").blocks, (Blocks{b[1]}));
    EXPECT_EQ(x.at("END").size, 512u);
    // The two remaining blocks hold exactly the 1024 bytes claimed, so the subfile survives the
    // loss of the middle one.
    EXPECT_EQ(x.at("OUT").blocks, (Blocks{b[2], b[3]}));
    // Every part refers back to the set it came from, so parts are usable only while that set
    // lives.
    for (const auto& [type, part] : x) {
        EXPECT_EQ(part.file, set.get());
        EXPECT_EQ(part.blockSize, 512u);
    }
}

TEST(Directory, BlockStartingAtTheImageEndIsLeftOut)
{
    ImgBuilder img;
    img.addMap("M", {});
    Bytes image = img.image();
    ASSERT_EQ(image.size() % 512, 0u);
    // Block last + 1 starts exactly at the image size, the first position outside. The length is
    // measured before the entry is added, so the test relies on the entry not making the image
    // longer.
    uint16_t last = uint16_t(image.size() / 512 - 1);
    DirEntry entry{1, "X", "ONE", 512, 0, {last, uint16_t(last + 1)}};
    img.entries.push_back(entry);
    auto set = img.open();
    set->parse();
    EXPECT_EQ(set->parts["X"]["ONE"].blocks, std::vector<uint32_t>{last});
}

TEST(Directory, SkippedAndTrimmedNames)
{
    ImgBuilder img;
    img.addMap("M", {});
    std::vector<uint16_t> block = img.allocate(1);
    img.place(block, Bytes(512, 1));
    // The first two names are reserved, and a leading space or an empty name also drops the entry.
    // A tab or an inner NUL is kept; the explicit length is needed because a plain literal would
    // end at the NUL.
    const std::string names[] = {"MAPSOURC", "SENDMAP2", " LEAD", "", std::string("A\0B", 3), "TAB\t", "NUL"};
    for (const std::string& name : names) img.entries.push_back({1, name, "DAT", 10, 0, block});
    img.entries.push_back({1, "NOTYPE", "", 10, 0, block});
    img.entries.push_back({1, std::string("Z\0\0\0\0\0\0\0", 8), std::string("T\0\0", 3), 10, 0, block});
    auto set = img.open();
    set->parse();
    std::vector<std::string> seen;
    for (const auto& [name, types] : set->parts)
        for (const auto& [type, part] : types) seen.push_back(name + "/" + type);
    // Ascending byte order, with A\0B first. Z and T have lost their NUL padding, and the entry
    // without a type is absent.
    std::vector<std::string> expected = {std::string("A\0B/DAT", 7), "M/RGN", "M/TRE", "NUL/DAT", "TAB\t/DAT", "Z/T"};
    EXPECT_EQ(seen, expected);
}

TEST(Directory, TrimDropsOnlyTrailingSpacesAndNuls)
{
    // The third case mixes spaces and NULs at the end, so stripping first one kind and then the
    // other would not be enough. Tabs are neither and stay.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {std::string("AB \0 \0", 6), "AB"},
        {"  AB", "  AB"},
        {std::string("A\0B  ", 5), std::string("A\0B", 3)},
        {"A\tB\t", "A\tB\t"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trim(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size()), c.out);
}

// ---- Maps -----------------------------------------------------------------

std::vector<std::string> mapNames(const MapSet& set)
{
    std::vector<std::string> names;
    for (const Map& map : set.maps) names.push_back(map.name);
    return names;
}

TEST(Maps, AscendingNameOrderAndOwnSubfiles)
{
    ImgBuilder img;
    img.addMap("BBB", {});
    img.add("AAA", "TYP", Bytes(30, 7));
    img.addMap("AAA", {});
    img.addMap("AA", {});
    auto set = img.open();
    set->parse();
    EXPECT_EQ(mapNames(*set), (std::vector<std::string>{"AA", "AAA", "BBB"}));
    // Index 1 relies on the order just checked: AA sorts before AAA because it is a prefix of it.
    const Map& aaa = set->maps[1];
    std::vector<std::string> types;
    for (const auto& [type, view] : aaa.sections) {
        types.push_back(type);
        // Compares addresses: the view must point at the entry in parts itself, not at a copy.
        EXPECT_EQ(view.part, &set->parts["AAA"][type]);
        EXPECT_EQ(view.header, 0u);
        EXPECT_EQ(view.base, 0u);
    }
    EXPECT_EQ(types, (std::vector<std::string>{"RGN", "TRE", "TYP"}));
}

TEST(Maps, GmpSectionsCountFromTheGmpStart)
{
    MapContent content;
    // The optional has to be filled before addLabel can write into its labels.
    content.lbl = LblContent{};
    uint32_t name = addLabel(content.lbl->labels, "Gmp Road");
    content.net = NetContent{3, Bytes(40, 1)};
    // Built separately from the same content that addMap uses below, only to read the expected
    // section offsets from its header.
    Bytes gmp = buildGmp(content);

    ImgBuilder img;
    img.addMap("G", content, true);
    img.add("G", "TYP", Bytes(30, 7));  // not a section of a GMP map
    img.add("G", "TRE", buildTre({}));  // neither is a stray TRE
    auto set = img.open();
    set->parse();
    ASSERT_EQ(set->maps.size(), 1u);
    const Map& map = set->maps[0];
    const Part* part = &set->parts["G"]["GMP"];
    const char* kinds[] = {"TRE", "RGN", "LBL", "NET"};
    // Exactly four sections means that neither the TYP nor the stray TRE got in.
    ASSERT_EQ(map.sections.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(kinds[k]);
        const View& view = map.sections.at(kinds[k]);
        EXPECT_EQ(view.part, part);
        // The header holds four 4-byte offsets from 0x19 on, in the order of kinds: 0x19, 0x1D,
        // 0x21 and 0x25.
        EXPECT_EQ(view.header, u32(&gmp[0x19 + 4 * k]));
        EXPECT_EQ(view.base, 0u);
    }
    EXPECT_EQ(map.label(name), "Gmp Road");
    EXPECT_EQ(map.netShift, 3);
    EXPECT_EQ(map.netLength, 40u);
    // netOffset already counts from the start of the GMP subfile, so it goes to the part without
    // adding the section's header offset.
    EXPECT_EQ(part->get(map.netOffset, 40), Bytes(40, 1));
}

// A GMP header cut after `length` bytes whose TRE and RGN offsets still
// lie inside it.
Bytes shortGmp(size_t length)
{
    Bytes gmp = buildGmp({});
    // With 48 bytes, the RGN header at 27 still has 21 bytes after it, which is the least that is
    // taken. So only the total length decides: 48 is dropped and 49 is taken.
    put32(gmp, 0x19, 20);
    put32(gmp, 0x1D, 27);
    gmp.resize(length);
    return gmp;
}

// Maps dropped, each with one warning; a good map keeps the parse going.
TEST(Maps, DroppedWithAWarning)
{
    Bytes gmp = buildGmp({});
    struct Case {
        const char* name;
        std::function<void(ImgBuilder&)> add;
        const char* warning;
    } cases[] = {
        {"GMP without signature, own TRE and RGN",
         [&](ImgBuilder& img) {
             Bytes bad = gmp;
             bad[2] = 'g';
             img.add("D", "GMP", bad);
             img.addMap("D", {});
         },
         "Warning: skip map D: no GMP signature\n"},
        {"GMP RGN offset 0",
         [&](ImgBuilder& img) {
             Bytes bad = gmp;
             put32(bad, 0x1D, 0);
             img.add("D", "GMP", bad);
         },
         "Warning: skip map D: no RGN\n"},
        {"GMP RGN header 20 bytes from its end",
         [&](ImgBuilder& img) {
             Bytes bad = gmp;
             put32(bad, 0x1D, uint32_t(bad.size() - 20));
             img.add("D", "GMP", bad);
         },
         "Warning: skip map D: its GMP ends before the header of its RGN\n"},
        {"GMP of 48 bytes", [&](ImgBuilder& img) { img.add("D", "GMP", shortGmp(48)); },
         "Warning: skip map D: no GMP signature\n"},
        {"no RGN", [&](ImgBuilder& img) { img.add("D", "TRE", buildTre({})); }, "Warning: skip map D: no RGN\n"},
        {"no TRE", [&](ImgBuilder& img) { img.add("D", "RGN", buildRgn({})); }, "Warning: skip map D: no TRE\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImgBuilder img;
        img.addMap("OK", {});
        c.add(img);
        auto set = img.open();
        CaptureStderr err;
        EXPECT_EQ(errorOf([&] { set->parse(); }), "");
        EXPECT_EQ(err.text(), c.warning);
        EXPECT_EQ(mapNames(*set), std::vector<std::string>{"OK"});
    }
}

// Counterparts of two silent drops: these GMP sections are taken, so the
// header decoder runs and fails on them.
TEST(Maps, GmpBoundariesThatAreTaken)
{
    Bytes at21 = buildGmp({});
    // 21 bytes before the end is one more than the case dropped above, and just enough for the
    // section to be taken.
    put32(at21, 0x1D, uint32_t(at21.size() - 21));
    for (const Bytes& gmp : {at21, shortGmp(49)}) {
        SCOPED_TRACE(gmp.size());
        ImgBuilder img;
        img.add("D", "GMP", gmp);
        img.addMap("OK", {});
        auto set = img.open();
        CaptureStderr err;
        set->parse();
        // The section passes the check on its position, but its header reaches past the subfile
        // end. That costs only this map and a warning; OK is still read.
        EXPECT_EQ(err.text(), "Warning: skip map D: Invalid Garmin section read\n");
        EXPECT_EQ(mapNames(*set), std::vector<std::string>{"OK"});
    }
}

TEST(Maps, UnreadableGmpHeaderEndsTheRun)
{
    ImgBuilder img;
    img.addMap("OK", {});
    std::vector<uint16_t> blocks = img.add("G", "GMP", buildGmp({}));
    Bytes image = img.image();
    // Ten bytes of the GMP block remain, so the block starts inside the image and stays in the
    // list, and only reading the header fails. Unlike a failure while decoding a map, this one
    // ends parse() even though OK is good.
    image.resize(blocks[0] * 512 + 10);
    EXPECT_EQ(parseError(image), "IMG truncated: out-of-range read");
}

TEST(Maps, LockedMapIsSkippedWithAWarning)
{
    MapContent locked;
    locked.tre.locked = true;
    ImgBuilder img;
    img.addMap("ZZ", {});
    img.addMap("LOCKED", locked, true);
    img.addMap("AA", {});
    auto set = img.open();
    CaptureStderr err;
    set->parse();
    EXPECT_EQ(err.text(), "Warning: skip map LOCKED: locked/encrypted TRE header\n");
    EXPECT_EQ(mapNames(*set), (std::vector<std::string>{"AA", "ZZ"}));
    // The skipped map is missing from maps only; its subfiles stay in parts.
    EXPECT_EQ(set->parts.count("LOCKED"), 1u);
}

TEST(Maps, AllMapsFailing)
{
    MapContent locked;
    locked.tre.locked = true;
    ImgBuilder img;
    img.addMap("A", locked);
    img.addMap("B", locked);
    auto set = img.open();
    CaptureStderr err;
    EXPECT_EQ(errorOf([&] { set->parse(); }),
              "No readable unlocked TRE/RGN maps found. May be unsupported NT variant, locked, or malformed IMG.");
    // Both warnings are written, in name order, before the final error is thrown.
    EXPECT_EQ(err.text(),
              "Warning: skip map A: locked/encrypted TRE header\nWarning: skip map B: locked/encrypted TRE header\n");
}

// ---- Robustness -----------------------------------------------------------

// Damaged images either parse or fail with a runtime error; the sanitizer
// build shows that no damage leads to a crash or undefined behaviour.
TEST(Robustness, TruncatedAndFlippedImages)
{
    MapContent full;
    full.tre.levels = {{0, 18, 2}, {1, 22, 3}};
    // Includes the limits of a signed 24-bit value, 0x7FFFFF and -0x800000, so that coordinate
    // arithmetic is tried at its extremes.
    full.tre.subdivisions = {{0, 0x10, -50000, 30000, 0x8123, 0xFFFF}, {}, {5, 0x20, 0x7FFFFF, -0x800000, 0x7FFF, 9}};
    full.tre.extended = true;
    full.rgn.classic = Bytes(40, 0x11);
    full.rgn.extended = {Bytes(8, 1), Bytes(9, 2), Bytes(10, 3)};
    full.lbl = LblContent{};
    full.lbl->codepage = 1252;
    // The space after \xE9 ends the hex escape. The byte is not ASCII, so decoding has to go
    // through code page 1252.
    for (int i = 0; i < 20; ++i) addLabel(full.lbl->labels, "Label \xE9 " + std::to_string(i));
    full.lbl->poiProps = {1, 0, 0, 5, 0, 0, 0xFF, 0xFF, 0xFF};
    full.net = NetContent{2, Bytes(30, 4)};

    ImgBuilder img;
    img.addMap("GMPMAP", full, true);
    img.addMap("OWNMAP", full);
    const Bytes good = img.image();

    // Passes when nothing but std::runtime_error is thrown. Anything else, such as
    // std::out_of_range, which is a logic error, leaves the lambda and fails the test.
    auto exercise = [](const Bytes& image) {
        auto set = openBytes(image);
        CaptureStderr quiet;
        try {
            set->parse();
            for (const Map& map : set->maps) {
                // Looks labels up at the start, inside and far beyond the data. The inner try lets
                // the remaining offsets run after one has failed.
                for (uint32_t offset : {0u, 1u, 7u, 100u, 0x3FFFFFu, 0xFFFFFFFFu}) {
                    try {
                        map.label(offset);
                        map.poiLabel(offset);
                    } catch (const std::runtime_error&) {
                    }
                }
            }
        } catch (const std::runtime_error&) {
        }
    };

    exercise(good);
    // 0x5FF and 0x600 cut on either side of the start of the first directory entry, and 0x800 is
    // the smallest size parse() accepts. The cuts near the end hit subfile data instead.
    for (size_t cut : {size_t(0), size_t(100), size_t(0x5FF), size_t(0x600), size_t(0x700), size_t(0x800),
                       good.size() / 2, good.size() - 600, good.size() - 300, good.size() - 100, good.size() - 1}) {
        SCOPED_TRACE("cut " + std::to_string(cut));
        // The min keeps a fixed cut from running past the end if the image is ever shorter than
        // it.
        exercise(Bytes(good.begin(), good.begin() + std::min(cut, good.size())));
    }

    // Every byte of the container header fields, both directory entries of
    // the GMP map's first entry and the section headers of both maps.
    std::vector<size_t> offsets = {0, 0x10, 0x41, 0x61, 0x62, 0x40C, 0x40D, 0x40F};
    for (size_t i = 0x600; i < 0x640; ++i) offsets.push_back(i);
    // Parses the undamaged image once to learn where the section headers lie.
    auto set = openBytes(good);
    set->parse();
    for (const Map& map : set->maps) {
        for (const auto& [type, view] : map.sections) {
            size_t length = type == "TRE" ? 192 : type == "RGN" ? 125 : type == "LBL" ? 176 : 53;
            for (size_t i = 0; i < length; ++i) {
                uint64_t at = view.header + i;
                // Turns a subfile offset into an image position: 600 is byte 88 of the second
                // listed block. The 512 has to match the builder's default block size.
                uint64_t block = view.part->blocks[at / 512];
                offsets.push_back(block * 512 + at % 512);
            }
        }
    }
    for (size_t at : offsets) {
        // 0xFF inverts the whole byte and 0x80 only its top bit: 0x09 becomes 0xF6 or 0x89, so a
        // field turns either quite different or just much larger.
        for (uint8_t mask : {uint8_t(0xFF), uint8_t(0x80)}) {
            SCOPED_TRACE("flip " + std::to_string(at));
            // A fresh copy each time, so exactly one byte is damaged and the trace names it.
            Bytes image = good;
            image[at] ^= mask;
            exercise(image);
        }
    }
}

} // namespace
