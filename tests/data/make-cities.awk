# Writes an OSM file of POIs with addresses for the city and postcode tables:
#
#   awk -v tile=T -v cities=C -v postcodes=P -v pois=N -v south=S -v west=W -f make-cities.awk
#
# POI i (1..N) is "Place T-i ..." with street "... Street i" and house number
# "iB" (odd i) or "i"; the first C POIs name city "City i", the first P
# postcode "PC i"; the phone is "+359 i" for every third POI, "88i" else.
# Names and streets are long, so that labels of a tile with many POIs lie
# beyond offset 0xFFFF. POIs sit on a grid of whole map units, 40 a row.
BEGIN {
    unit = 360 / 16777216
    long = "Lorem Ipsum Dolor Sit Amet Consectetur Adipiscing Elit Sed Do Eiusmod Tempor"
    print "<?xml version='1.0' encoding='UTF-8'?>"
    print "<osm version=\"0.6\" generator=\"vextrel test fixture\">"
    printf "  <bounds minlat=\"%.4f\" minlon=\"%.4f\" maxlat=\"%.4f\" maxlon=\"%.4f\"/>\n", south, west,
        south + 0.04, west + 0.04
    for (i = 1; i <= pois; i++) {
        lat = int((south + 0.0005 + int((i - 1) / 40) * 0.0009) / unit + 0.5) * unit
        lon = int((west + 0.0005 + ((i - 1) % 40) * 0.0009) / unit + 0.5) * unit
        printf "  <node id=\"%d\" version=\"1\" lat=\"%.7f\" lon=\"%.7f\">\n", i, lat, lon
        print "    <tag k=\"amenity\" v=\"restaurant\"/>"
        printf "    <tag k=\"name\" v=\"Place %d-%d %s\"/>\n", tile, i, long
        printf "    <tag k=\"addr:street\" v=\"%s Street %d\"/>\n", long, i
        printf "    <tag k=\"addr:housenumber\" v=\"%d%s\"/>\n", i, i % 2 ? "B" : ""
        if (i <= cities) printf "    <tag k=\"addr:city\" v=\"City %d\"/>\n", i
        if (i <= postcodes) printf "    <tag k=\"addr:postcode\" v=\"PC %d\"/>\n", i
        if (i % 3 == 0) printf "    <tag k=\"phone\" v=\"+359 %d\"/>\n", i
        else printf "    <tag k=\"phone\" v=\"88%d\"/>\n", i
        print "  </node>"
    }
    print "</osm>"
}
