# Writes an OSM file of thin wedges of one tag around one common point, for
# the rebuild's benchmark and its test map:
#
#   awk -v wedges=N [-v radius=DEG] -f bench/make-wedges.awk > wedges.osm
#
# N closed ways tagged landuse=forest (default 4,000), each a triangle from
# the centre (47.0 N, 8.0 E) out to two points at RADIUS degrees (default
# 0.1). Each spans half its share of the full turn, so a gap as wide as the
# wedge lies between neighbours out to their far ends and no two share a
# stretch of border. The outer points are written to seven decimals, off the
# compiler's grid, so mkgmap rounds them as it rounds real data; near the
# centre the rounded edges of neighbours run along the same grid points.
# The same arguments always give the same file.
BEGIN {
    if (wedges == "") wedges = 4000
    if (radius == "") radius = 0.1
    pi = atan2(0, -1)
    lat0 = 47.0
    lon0 = 8.0
    # Degrees of longitude are shorter by the cosine of the latitude.
    stretch = 1 / cos(lat0 * pi / 180)
    print "<?xml version='1.0' encoding='UTF-8'?>"
    print "<osm version=\"0.6\" generator=\"vextrel bench make-wedges\">"
    printf "  <bounds minlat=\"%.7f\" minlon=\"%.7f\" maxlat=\"%.7f\" maxlon=\"%.7f\"/>\n",
        lat0 - 2 * radius, lon0 - 2 * radius * stretch, lat0 + 2 * radius, lon0 + 2 * radius * stretch
    printf "  <node id=\"1\" lat=\"%.7f\" lon=\"%.7f\"/>\n", lat0, lon0
    share = 2 * pi / wedges
    for (k = 0; k < wedges; k++) {
        a = k * share
        b = a + share / 2
        printf "  <node id=\"%d\" lat=\"%.7f\" lon=\"%.7f\"/>\n", 2 * k + 2, lat0 + radius * sin(a), lon0 + radius * stretch * cos(a)
        printf "  <node id=\"%d\" lat=\"%.7f\" lon=\"%.7f\"/>\n", 2 * k + 3, lat0 + radius * sin(b), lon0 + radius * stretch * cos(b)
    }
    for (k = 0; k < wedges; k++) {
        printf "  <way id=\"%d\">\n", k + 1
        printf "    <nd ref=\"1\"/>\n    <nd ref=\"%d\"/>\n    <nd ref=\"%d\"/>\n    <nd ref=\"1\"/>\n", 2 * k + 2, 2 * k + 3
        print "    <tag k=\"landuse\" v=\"forest\"/>"
        print "  </way>"
    }
    print "</osm>"
}
