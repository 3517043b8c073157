# Writes the OSM files of the area maps:
#
#   awk -v part=map -f osm-writer.awk -f make-areas.awk      the areas map
#   awk -v part=tileN -f osm-writer.awk -f make-areas.awk    tile N (1 to 3) of the tiled map
#
# Every position is a whole map unit (360/2^24 degrees) from a south-west
# corner, so the maps hold the input's positions exactly.
#
# The areas map, box 45.0..46.6 N, 10.0..11.6 E (74565 units square):
# - "Great Forest" (forest): a ring of 64 points over most of the box,
#   wider than a subdivision of 24 bits may be (32767 units), so the
#   compiler cuts it; the small areas lie north of it.
# - "Island Lake" (water): a multipolygon relation, an outer ring of eight
#   points around an island of five.
# - "Two Pond Park" (park): a multipolygon relation with two inner rings,
#   each also a closed way of its own, "North Pond" and "South Pond" (water).
# - Two wetlands "Corner Marsh" that touch at one corner node.
# - "West Wood" and "East Wood" (forest) that share an edge of three nodes.
# - "Round Wood" (forest): a circle of 2,400 points, more than one OSM way
#   may hold, its radius swinging by 40 units from point to point so that
#   the compiler keeps every one.
#
# The tiled map: three tiles of 0.05 degrees (2331 units) side by side from
# 45.8 N, 12.0 E eastwards, each file with its own bounds and the whole of
# "Border Forest" (forest), which crosses both tile borders, and of "Border
# Lake" (water, a multipolygon relation), whose outer ring and island both
# cross the border of the first two tiles, as a tile splitter leaves a way to
# every tile it touches.
BEGIN {
    unit = 360 / 16777216
    id = 0
    print "<?xml version='1.0' encoding='UTF-8'?>"
    print "<osm version=\"0.6\" generator=\"vextrel test fixture\">"
    if (part == "map") {
        south = 16 * int(45.0 / unit / 16) + 16
        west = 16 * int(10.0 / unit / 16) + 16
        bounds(0, 0, 74565, 74565)
        areasMap()
    } else if (part ~ /^tile[1-3]$/) {
        south = 16 * int(45.8 / unit / 16) + 16
        west = 16 * int(12.0 / unit / 16) + 16
        tile = substr(part, 5) + 0
        bounds(0, (tile - 1) * 2331, 2331, tile * 2331)
        tiledMap()
    } else {
        print "make-areas.awk: part must be map or tile1..tile3" > "/dev/stderr"
        exit 2
    }
    # Nodes first, then ways, then relations, as OSM files have them.
    printf "%s%s", ways_text, relations_text
    print "</osm>"
}

function areasMap(    i, a, r, outer, inner, north, southPond, corner, edge) {
    # A ring of 64 points whose radius swings by a tenth, around the
    # middle of the lower part of the box.
    n = 0
    for (i = 0; i < 64; i++) {
        a = 2 * 3.14159265358979 * i / 64
        r = 27001 + (i % 2) * 3000 + (i % 3) * 500
        refs[n++] = node(int(34001 + r * sin(a)), int(37001 + r * cos(a)))
    }
    refs[n++] = refs[0]
    way("landuse", "forest", "Great Forest")

    # The lake and its island: a multipolygon relation, untagged rings.
    n = 0
    refs[n++] = node(68001, 3001)
    refs[n++] = node(67601, 4201)
    refs[n++] = node(68201, 5401)
    refs[n++] = node(69401, 5801)
    refs[n++] = node(70601, 5201)
    refs[n++] = node(71001, 4001)
    refs[n++] = node(70401, 2801)
    refs[n++] = node(69201, 2401)
    refs[n++] = refs[0]
    way()
    outer = ways
    n = 0
    refs[n++] = node(68801, 3601)
    refs[n++] = node(68801, 4401)
    refs[n++] = node(69601, 4801)
    refs[n++] = node(70001, 4001)
    refs[n++] = node(69601, 3401)
    refs[n++] = refs[0]
    way()
    inner = ways
    members[0] = outer " outer"
    members[1] = inner " inner"
    nmembers = 2
    relation("natural", "water", "Island Lake")

    # The park around two ponds; each pond ring is the park's inner ring
    # and a tagged area of its own.
    n = 0
    refs[n++] = node(67001, 9001)
    refs[n++] = node(67001, 13001)
    refs[n++] = node(69001, 14001)
    refs[n++] = node(71001, 13001)
    refs[n++] = node(71001, 9001)
    refs[n++] = node(69001, 8001)
    refs[n++] = refs[0]
    way()
    outer = ways
    n = 0
    refs[n++] = node(69601, 10001)
    refs[n++] = node(69601, 11001)
    refs[n++] = node(70401, 11201)
    refs[n++] = node(70401, 9801)
    refs[n++] = refs[0]
    way("natural", "water", "North Pond")
    north = ways
    n = 0
    refs[n++] = node(67601, 11601)
    refs[n++] = node(67601, 12601)
    refs[n++] = node(68401, 12801)
    refs[n++] = node(68601, 12001)
    refs[n++] = node(68201, 11401)
    refs[n++] = refs[0]
    way("natural", "water", "South Pond")
    southPond = ways
    members[0] = outer " outer"
    members[1] = north " inner"
    members[2] = southPond " inner"
    nmembers = 3
    relation("leisure", "park", "Two Pond Park")

    # Two equal wetlands on one corner node.
    n = 0
    refs[n++] = node(67001, 17001)
    refs[n++] = node(67001, 19001)
    corner = refs[n++] = node(69001, 19001)
    refs[n++] = node(69001, 17001)
    refs[n++] = refs[0]
    way("natural", "wetland", "Corner Marsh")
    n = 0
    refs[n++] = corner
    refs[n++] = node(69001, 21001)
    refs[n++] = node(71001, 21001)
    refs[n++] = node(71001, 19001)
    refs[n++] = refs[0]
    way("natural", "wetland", "Corner Marsh")

    # Two forests of different names on one edge of three nodes.
    edge[0] = node(67001, 27001)
    edge[1] = node(69001, 27401)
    edge[2] = node(71001, 27001)
    n = 0
    refs[n++] = edge[0]
    refs[n++] = edge[1]
    refs[n++] = edge[2]
    refs[n++] = node(71001, 25001)
    refs[n++] = node(67001, 25001)
    refs[n++] = refs[0]
    way("landuse", "forest", "West Wood")
    n = 0
    refs[n++] = edge[2]
    refs[n++] = edge[1]
    refs[n++] = edge[0]
    refs[n++] = node(67001, 29001)
    refs[n++] = node(71001, 29001)
    refs[n++] = refs[0]
    way("landuse", "forest", "East Wood")

    n = 0
    for (i = 0; i < 2400; i++) {
        a = 2 * 3.14159265358979 * i / 2400
        r = 4000 + (i % 2) * 40
        refs[n++] = node(int(70201 + r * sin(a)), int(52001 + r * cos(a)))
    }
    refs[n++] = refs[0]
    way("landuse", "forest", "Round Wood")
}

function tiledMap(    i, outer, island) {
    # From 465 units into the first tile to 465 units short of the end of
    # the third, over both borders, with a wavy south edge and a straight
    # north one.
    n = 0
    for (i = 0; i <= 20; i++) refs[n++] = node(601 + (i % 2) * 200, 465 + i * 302)
    refs[n++] = node(1801, 465 + 20 * 302)
    refs[n++] = node(1701, 3497)
    refs[n++] = node(1801, 465)
    refs[n++] = refs[0]
    way("landuse", "forest", "Border Forest")

    # North of it, over the border of the first two tiles, a lake around an
    # island that the border cuts as well (a multipolygon relation).
    n = 0
    refs[n++] = node(1951, 1801)
    refs[n++] = node(1951, 2901)
    refs[n++] = node(2251, 3001)
    refs[n++] = node(2281, 2301)
    refs[n++] = node(2201, 1701)
    refs[n++] = refs[0]
    way()
    outer = ways
    n = 0
    refs[n++] = node(2051, 2201)
    refs[n++] = node(2051, 2501)
    refs[n++] = node(2151, 2501)
    refs[n++] = node(2151, 2201)
    refs[n++] = refs[0]
    way()
    island = ways
    members[0] = outer " outer"
    members[1] = island " inner"
    nmembers = 2
    relation("natural", "water", "Border Lake")
}

function bounds(s, w, n, e) {
    printf "  <bounds minlat=\"%.7f\" minlon=\"%.7f\" maxlat=\"%.7f\" maxlon=\"%.7f\"/>\n",
        (south + s) * unit, (west + w) * unit, (south + n) * unit, (west + e) * unit
}
