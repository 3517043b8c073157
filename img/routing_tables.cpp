#include "img/routing_tables.hpp"

#include <cstring>
#include <optional>
#include <unordered_set>

#include "img/bytes.hpp"
#include "img/road_records.hpp"

namespace {

// NOD header: NOD1 offset and length, the shift of the table alignment,
// and NOD2 offset and length (which only the headers long enough to hold
// them give).
constexpr uint64_t headerRead = 0x23;
constexpr size_t nod1OffsetField = 0x15;
constexpr size_t nod1LengthField = 0x19;
constexpr size_t tableShiftField = 0x21;
constexpr int maxTableShift = 16;
constexpr uint64_t nod2HeaderRead = 0x2D;
constexpr size_t nod2OffsetField = 0x25;
constexpr size_t nod2LengthField = 0x29;
// A NOD2 record: a class and speed byte, then the offset in NOD1 of the
// road's first node.
constexpr uint64_t nod2FirstNode = 1;

// A table: flags, centre longitude and latitude (24 bits each), the counts
// of Table A and Table B, then the tables.
constexpr uint64_t tableHeader = 9;
constexpr uint64_t entrySize = 5;     // Table A: a road
constexpr uint64_t nodeRefSize = 3;   // Table B: a node of another group
constexpr uint8_t restrictionLengthBits = 0x03;
// Category flags, in the order of their counts after Table C and of the
// roads in Table A.
constexpr uint8_t categoryFlags[3] = {0x04, 0x08, 0x10};
constexpr RoadCategory categories[3] = {RoadCategory::roundabout, RoadCategory::unpaved, RoadCategory::ferry};
constexpr uint8_t knownTableFlags = 0x1F;

// Table A entry: the NET1 pointer in the low 22 bits of the first three
// bytes, two access bits above it, then the class byte and the access byte.
constexpr uint32_t pointerBits = 0x3FFFFF;
constexpr uint8_t deliveryDenied = 0x40;
constexpr uint8_t emergencyDenied = 0x80;
constexpr uint8_t speedBits = 0x07;
constexpr uint8_t oneWayBit = 0x08;
constexpr uint8_t tollBit = 0x80;
constexpr uint8_t carpoolBit = 0x08;
constexpr uint8_t noThroughBit = 0x80;

// A node: the distance to its table in units of the alignment, flags, then
// its offset from the table's centre in 12 or 16 bits a coordinate.
constexpr uint8_t wideNode = 0x20;

// A restriction record: a start byte, a flag word (the arc count in bits 5
// to 7, an exception byte when bit 3 is set), the exception byte, one node
// pointer more than the arcs, and one Table A index per arc.
constexpr uint8_t recordStart = 0x05;
constexpr uint16_t exceptionFollows = 0x0008;
constexpr uint16_t knownRecordFlags = 0x00EE;
constexpr uint16_t localNode = 0x8000;
constexpr unsigned minArcs = 2;

// How the tables of NOD1 end. Compilers have laid them out two ways:
//
// - today's (mkgmap r4905, every test map): after Table B come Table C, when
//   the flags give its length a size, and one count byte per category flag;
//   the next node group starts right after them.
// - an older one (mkgmap r2328 of 2012: the city map listed in
//   tests/data/realmaps/SOURCES.md): the same, but a table without Table C ends
//   with one more byte, 0. Read that way, the 68 tables of that map read
//   whole, each such byte (15 of them) is 0 and the walk ends exactly at the
//   end of NOD1. Read today's way, the walk takes the first of those bytes
//   for the start of the third node group and stops at the table that group
//   seems to name. The map's NOD header is 0x3F bytes long (today's 0x7F,
//   with five section sizes at 0x47) and has 0x00 at 0x1E where today's
//   maps have 0x02; whether either marks the layout is unconfirmed, so NOD1
//   is walked both ways (below).
//
// One map confirms all of this, and the rest of it reads as today's maps do,
// each part checked against data of its own: the table header; Table A
// (each of the map's 3,996 roads has an entry in the table of its first
// node, whose class and speed equal those of its NOD2 record); Table B; the
// restriction records (352, start byte 0x05, flag words 0x0040 and 0x0048,
// two arcs each); NOD2 records; node headers; NET1 records (3 bytes of
// house-number data in the 9 that have it). Of the categories only 0x08
// (unpaved) occurs: no table flags a roundabout, though the map has nine
// roundabout roads (type 0x0c), and none a ferry, so the older form of
// 0x04 and 0x10 is unconfirmed. Two things differ in content, not in
// layout:
// - Seven Table A entries whose NET1 pointer is 0 belong to six roads
//   without a NET1 record: their NOD2 records (two nodes each) are named by
//   no NET1 record, and their first nodes lie in exactly the tables of those
//   entries. The road whose record is at NET1 offset 0 has an entry of its
//   own, unlike theirs. So where one pointer has entries that differ, the
//   road's own entry is the one in the table of its first node.
// - Access bit 0x08 (a carpool lane in today's maps) comes with most
//   denials of the motor classes; no tag uses it.
enum class TableEnd { today, zeroWithoutRestrictions };

struct Table {
    uint64_t offset = 0;
    uint64_t end = 0;
    uint8_t flags = 0;
    uint64_t entries = 0;     // Table A
    uint64_t others = 0;      // Table B
    uint64_t restrictions = 0, restrictionsLength = 0;  // Table C in NOD1
    uint64_t counts[3] = {0, 0, 0};
};

struct Nod1 {
    std::vector<uint8_t> bytes;
    int shift = 0;

    uint64_t size() const { return bytes.size(); }

    // The table of the node group that holds the node at `node`: it follows
    // the node and its header lies inside NOD1.
    std::optional<uint64_t> tableOf(uint64_t node) const
    {
        if (node >= size()) return std::nullopt;
        const uint64_t table = ((node >> shift) + bytes[node] + 1) << shift;
        if (table <= node || table > size() || size() - table < tableHeader) return std::nullopt;
        return table;
    }
};

// The table at `offset`, whose parts all lie inside NOD1.
std::optional<Table> readTable(const Nod1& nod1, uint64_t offset, TableEnd layout)
{
    const uint8_t* t = nod1.bytes.data() + offset;
    const uint64_t room = nod1.size() - offset;
    Table table;
    table.offset = offset;
    table.flags = t[0];
    if (table.flags & ~knownTableFlags) return std::nullopt;
    table.entries = t[7];
    table.others = t[8];
    uint64_t at = tableHeader + entrySize * table.entries + nodeRefSize * table.others;
    const uint64_t lengthBytes = table.flags & restrictionLengthBits;
    if (at > room || room - at < lengthBytes) return std::nullopt;
    if (lengthBytes != 0) {
        for (uint64_t i = 0; i < lengthBytes; ++i) table.restrictionsLength |= uint64_t(t[at + i]) << (8 * i);
        at += lengthBytes;
        table.restrictions = offset + at;
        if (table.restrictionsLength > room - at) return std::nullopt;
        at += table.restrictionsLength;
    }
    uint64_t categorised = 0;
    for (int k = 0; k < 3; ++k) {
        if (!(table.flags & categoryFlags[k])) continue;
        if (at >= room) return std::nullopt;
        table.counts[k] = t[at++];
        categorised += table.counts[k];
    }
    if (categorised > table.entries) return std::nullopt;
    if (layout == TableEnd::zeroWithoutRestrictions && lengthBytes == 0) {
        if (at >= room || t[at] != 0) return std::nullopt;
        ++at;
    }
    table.end = offset + at;
    return table;
}

// A bit of a stored byte and the class of vehicles it stands for.
struct VehicleBit {
    uint8_t bit, vehicle;
};

// The classes whose bits are set in `byte`.
template <size_t N>
uint8_t vehiclesOf(uint8_t byte, const VehicleBit (&bits)[N])
{
    uint8_t vehicles = 0;
    for (const VehicleBit& b : bits)
        if (byte & b.bit) vehicles |= b.vehicle;
    return vehicles;
}

RoadRouting entryRouting(const uint8_t* entry)
{
    RoadRouting road;
    const uint8_t classByte = entry[3], access = entry[4];
    road.speed = classByte & speedBits;
    road.oneWay = classByte & oneWayBit;
    road.roadClass = (classByte >> 4) & 0x07;
    road.toll = classByte & tollBit;
    static constexpr VehicleBit accessBits[] = {{0x01, vehicle::car},  {0x02, vehicle::bus},
                                                {0x04, vehicle::taxi}, {0x10, vehicle::foot},
                                                {0x20, vehicle::bicycle}, {0x40, vehicle::truck}};
    road.denied = vehiclesOf(access, accessBits);
    if (entry[2] & deliveryDenied) road.denied |= vehicle::delivery;
    if (entry[2] & emergencyDenied) road.denied |= vehicle::emergency;
    road.carpool = access & carpoolBit;
    road.noThrough = access & noThroughBit;
    return road;
}

uint8_t exemptVehicles(uint8_t exception)
{
    static constexpr VehicleBit exceptionBits[] = {{0x01, vehicle::car},      {0x02, vehicle::bus},
                                                   {0x04, vehicle::taxi},     {0x10, vehicle::delivery},
                                                   {0x20, vehicle::bicycle}, {0x40, vehicle::truck}};
    return vehiclesOf(exception, exceptionBits);
}

// The position of the node at `node`, from its offset and its table's
// centre.
std::optional<NodePosition> nodePosition(const Nod1& nod1, uint64_t node)
{
    std::optional<uint64_t> table = nod1.tableOf(node);
    if (!table) return std::nullopt;
    const uint8_t* n = nod1.bytes.data() + node;
    const uint64_t room = nod1.size() - node;
    if (room < 2) return std::nullopt;
    int32_t dx, dy;
    if (n[1] & wideNode) {
        if (room < 6) return std::nullopt;
        dx = s16(n + 2);
        dy = s16(n + 4);
    } else {
        if (room < 5) return std::nullopt;
        const uint32_t packed = u24(n + 2);
        // Two 12-bit two's complement numbers, longitude in the low half.
        dx = int32_t(packed & 0xFFF) - (packed & 0x800 ? 0x1000 : 0);
        dy = int32_t(packed >> 12) - (packed & 0x800000 ? 0x1000 : 0);
    }
    const uint8_t* centre = nod1.bytes.data() + *table;
    return NodePosition{wrapAdd(s24(centre + 1), dx), wrapAdd(s24(centre + 4), dy)};
}

// The node a restriction's pointer names: one of the group before the
// table, counted back from the table, or an entry of its Table B.
std::optional<NodePosition> pointedNode(const Nod1& nod1, const Table& table, uint16_t pointer)
{
    if (pointer & localNode) {
        const uint64_t back = pointer & ~localNode;
        if (back == 0 || back > table.offset) return std::nullopt;
        return nodePosition(nod1, table.offset - back);
    }
    if (pointer >= table.others) return std::nullopt;
    const uint64_t at = table.offset + tableHeader + entrySize * table.entries + nodeRefSize * pointer;
    return nodePosition(nod1, u24(nod1.bytes.data() + at));
}

// The records of a table's Table C. One whose start byte or flags say it is
// laid out otherwise, or that runs past the table, ends it; then the length
// of Table C may be what is damaged, and so the end of the table, and false
// is returned.
bool readRestrictions(const Nod1& nod1, const Table& table, RoutingTables& out)
{
    const uint8_t* c = nod1.bytes.data() + table.restrictions;
    const uint64_t length = table.restrictionsLength;
    const uint8_t* entries = nod1.bytes.data() + table.offset + tableHeader;
    uint64_t at = 0;
    while (at < length) {
        if (length - at < 3 || c[at] != recordStart || (u16(c + at + 1) & ~knownRecordFlags)) {
            ++out.damaged;
            return false;
        }
        const uint16_t flags = u16(c + at + 1);
        const unsigned arcs = (flags >> 5) & 0x07;
        const bool hasException = flags & exceptionFollows;
        const uint64_t size = 3 + (hasException ? 1 : 0) + 2 * (arcs + 1) + arcs;
        if (length - at < size) {
            ++out.damaged;
            return false;
        }
        const uint8_t* record = c + at + 3;
        at += size;
        TurnRestriction turn;
        if (hasException) turn.exempt = exemptVehicles(*record++);
        bool whole = arcs >= minArcs;
        for (unsigned i = 0; whole && i <= arcs; ++i) {
            std::optional<NodePosition> node = pointedNode(nod1, table, u16(record + 2 * i));
            if (node) turn.nodes.push_back(*node);
            else whole = false;
        }
        const uint8_t* indexes = record + 2 * (arcs + 1);
        for (unsigned i = 0; whole && i < arcs; ++i) {
            if (indexes[i] < table.entries) turn.roads.push_back(u24(entries + entrySize * indexes[i]) & pointerBits);
            else whole = false;
        }
        if (whole) out.restrictions.push_back(std::move(turn));
        else ++out.damaged;
    }
    return true;
}

bool sameRouting(const RoadRouting& a, const RoadRouting& b)
{
    return a.roadClass == b.roadClass && a.speed == b.speed && a.toll == b.toll && a.oneWay == b.oneWay &&
           a.denied == b.denied && a.noThrough == b.noThrough && a.carpool == b.carpool && a.category == b.category;
}

// Calls take(pointer, routing) for each Table A entry of `table`, in order:
// the categorised ones first, as the counts say.
template <typename Take>
void eachEntry(const Nod1& nod1, const Table& table, Take take)
{
    const uint8_t* entries = nod1.bytes.data() + table.offset + tableHeader;
    uint64_t index = 0;
    for (int k = 0; k <= 3; ++k) {
        const uint64_t end = k < 3 ? index + table.counts[k] : table.entries;
        for (; index < end; ++index) {
            const uint8_t* entry = entries + entrySize * index;
            RoadRouting road = entryRouting(entry);
            if (k < 3) road.category = categories[k];
            take(u24(entry) & pointerBits, road);
        }
    }
}

// What a walk of NOD1 in one layout found.
struct Walk {
    TableEnd layout = TableEnd::today;
    RoutingTables tables;
    // Roads whose entries differ from table to table.
    std::unordered_set<uint32_t> differing;
    // Where the walk could not go on: NOD1's length when it read every table.
    uint64_t reached = 0;
};

// Walks the node groups and their tables from the start of NOD1 until its
// end or a table that cannot be read. Each road keeps its first entry.
Walk walkNod1(const Nod1& nod1, TableEnd layout)
{
    Walk walk;
    walk.layout = layout;
    RoutingTables& out = walk.tables;
    for (uint64_t group = 0; group < nod1.size();) {
        std::optional<uint64_t> at = nod1.tableOf(group);
        std::optional<Table> table = at ? readTable(nod1, *at, layout) : std::nullopt;
        if (!table) {
            ++out.damaged;
            break;
        }
        eachEntry(nod1, *table, [&](uint32_t pointer, const RoadRouting& road) {
            auto [found, added] = out.roads.emplace(pointer, road);
            if (!added && !sameRouting(found->second, road)) walk.differing.insert(pointer);
        });
        if (table->restrictionsLength != 0 && !readRestrictions(nod1, *table, out)) break;
        group = walk.reached = table->end;
    }
    return walk;
}

// Where the NOD2 records lie in the NOD subfile.
struct Nod2Area {
    uint64_t offset = 0;
    uint64_t length = 0;
};

// The entry of the road at `pointer` in the table of its first node, which
// its NET1 record names through its NOD2 record; empty when one of them
// cannot be read or the table holds no entry of the road.
std::optional<RoadRouting> ownEntry(const Map& map, const View& nod, const Nod2Area& nod2, const Nod1& nod1,
                                    TableEnd layout, uint32_t pointer)
{
    const std::optional<uint32_t> record = roadNod2(map, pointer);
    if (!record || *record >= nod2.length || nod2.length - *record < nod2FirstNode + 3) return std::nullopt;
    const std::vector<uint8_t> node = nod.get(nod2.offset + *record + nod2FirstNode, 3);
    const std::optional<uint64_t> at = nod1.tableOf(u24(node.data()));
    const std::optional<Table> table = at ? readTable(nod1, *at, layout) : std::nullopt;
    if (!table) return std::nullopt;
    std::optional<RoadRouting> own;
    eachEntry(nod1, *table, [&](uint32_t entryPointer, const RoadRouting& road) {
        if (entryPointer == pointer && !own) own = road;
    });
    return own;
}

} // namespace

RoutingTables readRoutingTables(const Map& map)
{
    RoutingTables out;
    const View* nod = map.section("NOD");
    if (!nod) return out;
    const uint64_t subfile = nod->part->size;
    if (nod->header > subfile || subfile - nod->header < headerRead) {
        ++out.damaged;
        return out;
    }
    std::vector<uint8_t> header = nod->part->get(nod->header, headerRead);
    const uint64_t headerLength = u16(header.data());
    const uint64_t offset = u32(&header[nod1OffsetField]), length = u32(&header[nod1LengthField]);
    const int shift = u16(&header[tableShiftField]);
    if (std::memcmp(header.data() + 2, "GARMIN NOD", 10) != 0 || headerLength < headerRead || shift < 1 ||
        shift > maxTableShift || nod->base + offset > subfile || subfile - nod->base - offset < length) {
        ++out.damaged;
        return out;
    }
    const Nod1 nod1{nod->get(offset, length), shift};
    // Today's layout first; where it cannot read the whole of NOD1, the
    // older one, kept when it reads further.
    Walk walk = walkNod1(nod1, TableEnd::today);
    if (walk.reached < nod1.size()) {
        Walk older = walkNod1(nod1, TableEnd::zeroWithoutRestrictions);
        if (older.reached > walk.reached) walk = std::move(older);
    }
    if (walk.differing.empty()) return std::move(walk.tables);

    // A road whose entries differ takes the one of its own table; when that
    // cannot be found, which is the road's stays unknown.
    Nod2Area nod2;
    if (headerLength >= nod2HeaderRead && subfile - nod->header >= nod2HeaderRead) {
        header = nod->part->get(nod->header, nod2HeaderRead);
        nod2 = {u32(&header[nod2OffsetField]), u32(&header[nod2LengthField])};
        if (nod->base + nod2.offset > subfile || subfile - nod->base - nod2.offset < nod2.length) nod2 = {};
    }
    for (uint32_t pointer : walk.differing) {
        std::optional<RoadRouting> own = ownEntry(map, *nod, nod2, nod1, walk.layout, pointer);
        if (own) walk.tables.roads[pointer] = *own;
        else walk.tables.roads.erase(pointer);
    }
    return std::move(walk.tables);
}
