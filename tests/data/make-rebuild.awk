# Writes one tile of the rebuild maps:
#
#   awk -v tile=N -f osm-writer.awk -f make-rebuild.awk      (N = 1 to 4)
#
# Every tile holds the whole data set and only its <bounds> differ, as a
# map splitter leaves ways that cross a tile border in both tiles; mkgmap
# cuts them at the border. Tiles of 0.2 x 0.8 degrees, two rows of two from
# 46.5 N 8.0 E: tile 1 south-west, 2 south-east, 3 north-west, 4 north-east.
# Every position is a whole map unit (360/2^24 degrees), counted from a
# south-west corner on the 20-bit grid. No three consecutive points of a way
# lie on one line.
#
# - "Long Road" and "One Way Road" (oneway=yes): 700-point zigzags, which
#   mkgmap cuts into pieces of at most 250 points.
# - "Very Long Road": a 4,500-point zigzag, cut the same way, and longer
#   than a way may be in OSM.
# - "Ring Road": a closed road of 400 points.
# - "Junction Street": three ways of that name that end on one node.
# - "Cross Road" (residential) and "Cross Primary" (primary, also kept at 22
#   bits): 100 points over 1.5 degrees, so wider than a subdivision may be
#   and across the border of tiles 1 and 2; "North Road" across the border
#   of tiles 1 and 3; "Red Trail" (an extended line) across tiles 1 and 2.
# - "Border Lake": a lake across the border of tiles 3 and 4.
# - Two POIs in each tile.
BEGIN {
    unit = 360 / 16777216
    south = 16 * int(46.5 / unit / 16) + 16
    west = 16 * int(8.0 / unit / 16) + 16
    row = int((tile - 1) / 2)
    col = (tile - 1) % 2
    id = 0
    print "<?xml version='1.0' encoding='UTF-8'?>"
    print "<osm version=\"0.6\" generator=\"vextrel test fixture\">"
    printf "  <bounds minlat=\"%.4f\" minlon=\"%.4f\" maxlat=\"%.4f\" maxlon=\"%.4f\"/>\n",
        46.5 + 0.2 * row, 8.0 + 0.8 * col, 46.7 + 0.2 * row, 8.8 + 0.8 * col

    poi(7001, 4001, "amenity", "restaurant", "Alpha Inn")
    poi(7301, 4501, "amenity", "place_of_worship", "Alpha Church")
    poi(2001, 45001, "tourism", "hotel", "Bravo Hotel")
    poi(3001, 46001, "amenity", "pharmacy", "Bravo Pharmacy")
    poi(12001, 5001, "amenity", "school", "Charlie School")
    poi(13001, 6001, "highway", "bus_stop", "Charlie Stop")
    poi(14001, 45001, "tourism", "camp_site", "Delta Camp")
    poi(15001, 46001, "amenity", "post_office", "Delta Post")

    n = 0
    for (i = 0; i < 700; i++) refs[n++] = node(301 + (i % 2) * 300 + (i % 5) * 6, 301 + 5 * i)
    way("highway", "residential", "Long Road")

    n = 0
    for (i = 0; i < 700; i++) refs[n++] = node(1001 + (i % 2) * 300 + (i % 5) * 6, 301 + 5 * i)
    way("highway", "residential", "One Way Road", "oneway", "yes")

    n = 0
    for (i = 0; i < 4500; i++) refs[n++] = node(8001 + (i % 2) * 300 + (i % 5) * 6, 301 + 5 * i)
    way("highway", "residential", "Very Long Road")

    # A star of 400 points on two radii round (4001, 2001), closed.
    n = 0
    for (i = 0; i < 400; i++) {
        r = i % 2 ? 960 : 1000
        a = 2 * 3.14159265358979 * i / 400
        refs[n++] = node(4001 + int(r * sin(a) + 0.5), 2001 + int(r * cos(a) + 0.5))
    }
    refs[n++] = refs[0]
    way("highway", "residential", "Ring Road")

    n = 0
    junction = node(7001, 2001)
    refs[n++] = node(6401, 1401)
    refs[n++] = node(6801, 1551)
    refs[n++] = junction
    way("highway", "residential", "Junction Street")
    n = 0
    refs[n++] = node(6951, 2901)
    refs[n++] = node(7151, 2451)
    refs[n++] = junction
    way("highway", "residential", "Junction Street")
    n = 0
    refs[n++] = node(7801, 2101)
    refs[n++] = node(7451, 1851)
    refs[n++] = junction
    way("highway", "residential", "Junction Street")

    n = 0
    for (i = 0; i < 100; i++) refs[n++] = node(2503 + (i % 2) * 40, 151 + 701 * i)
    way("highway", "residential", "Cross Road")

    n = 0
    for (i = 0; i < 100; i++) refs[n++] = node(5503 + (i % 2) * 40, 151 + 701 * i)
    way("highway", "primary", "Cross Primary")

    n = 0
    for (i = 0; i < 80; i++) refs[n++] = node(151 + 201 * i, 30003 + (i % 2) * 40)
    way("highway", "residential", "North Road")

    n = 0
    for (i = 0; i < 60; i++) refs[n++] = node(7503 + (i % 2) * 30, 30001 + 201 * i)
    way("highway", "path", "Red Trail", "trail_colour", "red")

    n = 0
    refs[n++] = node(12001, 35001)
    refs[n++] = node(12001, 39001)
    refs[n++] = node(13001, 39201)
    refs[n++] = node(13201, 35201)
    refs[n++] = refs[0]
    way("natural", "water", "Border Lake")

    printf "%s", ways_text
    print "</osm>"
}
