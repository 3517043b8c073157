# Writes the OSM file of the geometry maps:
#
#   awk -f osm-writer.awk -f make-geometry.awk
#
# Box 47.50..47.58 N, 9.50..9.57 E. Every position is a whole map unit
# (360/2^24 degrees) counted from a south-west corner on the 20-bit grid, at
# odd offsets, so that no position lies on the 22-bit or 20-bit grid and none
# lies halfway between two of its points.
#
# - Eight POIs, six classic and two extended (a guidepost, a camp site).
# - "Long Road" (residential) and "Long Trail" (red path): zigzags of 160
#   and 120 points whose bitstreams need the two-byte length forms.
# - "Comb Wood" (forest): a ring of a 140-point zigzag closed by two corners,
#   with a bitstream of the same kind.
# - "Main Street", and "Side Street" which ends on Main Street's third node.
# - "Elm Street" and "Oak Street", which cross between their vertices.
# - "Geo Lake" (water): a ring of six corners.
# No three consecutive points of a way lie on one line.
BEGIN {
    unit = 360 / 16777216
    south = 16 * int(47.50 / unit / 16) + 16
    west = 16 * int(9.50 / unit / 16) + 16
    id = 0
    print "<?xml version='1.0' encoding='UTF-8'?>"
    print "<osm version=\"0.6\" generator=\"vextrel test fixture\">"
    print "  <bounds minlat=\"47.5000\" minlon=\"9.5000\" maxlat=\"47.5800\" maxlon=\"9.5700\"/>"

    poi(51, 45, "amenity", "restaurant", "Geo Restaurant")
    poi(1893, 3215, "amenity", "place_of_worship", "Geo Church")
    poi(3655, 1633, "amenity", "pharmacy", "Geo Pharmacy")
    poi(89, 3179, "highway", "bus_stop", "Geo Stop")
    poi(1867, 77, "tourism", "hotel", "Geo Hotel")
    poi(3613, 1599, "amenity", "school", "Geo School")
    poi(1215, 2409, "information", "guidepost", "Geo Guidepost")
    poi(2545, 823, "tourism", "camp_site", "Geo Camp")

    # Latitude swings of about 1100, 700 and 500 units against longitude
    # steps of under 32: wide fields, so the streams grow past one byte's
    # length.
    n = 0
    for (i = 0; i < 160; i++) refs[n++] = node(151 + (i % 2) * 1100 + (i % 5) * 6, 101 + 17 * i)
    way("highway", "residential", "Long Road")

    n = 0
    for (i = 0; i < 120; i++) refs[n++] = node(1401 + (i % 2) * 700 + (i % 3) * 4, 131 + 21 * i)
    way("highway", "path", "Long Trail", "trail_colour", "red")

    n = 0
    for (i = 0; i < 140; i++) refs[n++] = node(2601 + (i % 2) * 500 + (i % 4) * 3, 115 + 19 * i)
    refs[n++] = node(2251, 115 + 19 * 139)
    refs[n++] = node(2251, 115)
    refs[n++] = refs[0]
    way("landuse", "forest", "Comb Wood")

    n = 0
    refs[n++] = node(3201, 203)
    refs[n++] = node(3301, 611)
    junction = refs[n++] = node(3187, 1013)
    refs[n++] = node(3351, 1405)
    way("highway", "residential", "Main Street")

    n = 0
    refs[n++] = node(3551, 905)
    refs[n++] = node(3451, 987)
    refs[n++] = junction
    way("highway", "residential", "Side Street")

    n = 0
    refs[n++] = node(3171, 1801)
    refs[n++] = node(3421, 1881)
    refs[n++] = node(3651, 1811)
    way("highway", "residential", "Elm Street")

    n = 0
    refs[n++] = node(3301, 1601)
    refs[n++] = node(3331, 2011)
    refs[n++] = node(3291, 2301)
    way("highway", "residential", "Oak Street")

    n = 0
    refs[n++] = node(3451, 2401)
    refs[n++] = node(3431, 2701)
    refs[n++] = node(3531, 2951)
    refs[n++] = node(3661, 2831)
    refs[n++] = node(3681, 2531)
    refs[n++] = node(3571, 2371)
    refs[n++] = refs[0]
    way("natural", "water", "Geo Lake")

    # Nodes first, then the ways, as OSM files have them.
    printf "%s", ways_text
    print "</osm>"
}
