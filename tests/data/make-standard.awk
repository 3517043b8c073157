# Writes the OSM file of the standard-tags probe map from standard-probes.csv:
#
#   awk -f make-standard.awk standard-probes.csv
#
# Probe N (its row among the data rows, from 0) lies in a cell of 256 map
# units square, 20 cells a row from 47.0 N, 15.0 E northwards: a node in the
# cell's middle (poi), an open way of two nodes across the middle from 96 to
# 160 units (line), or a closed way around the square from 96 to 160 units
# (area), so that even at 18 bits, whose grid is 64 units, every position
# stays in its cell. Its tags are the row's, then "name"="Probe N". Every
# position is a whole map unit (360/2^24 degrees).
BEGIN {
    FS = ","
    unit = 360 / 16777216
    south = 16 * int(47.0 / unit / 16)
    west = 16 * int(15.0 / unit / 16)
    cell = 256
    id = 0
    ways = 0
    probes = 0
    print "<?xml version='1.0' encoding='UTF-8'?>"
    print "<osm version=\"0.6\" generator=\"vextrel test fixture\">"
    printf "  <bounds minlat=\"%.7f\" minlon=\"%.7f\" maxlat=\"%.7f\" maxlon=\"%.7f\"/>\n",
        south * unit, west * unit, (south + 20 * cell) * unit, (west + 20 * cell) * unit
}

function position(dlat, dlon) {
    return sprintf("lat=\"%.7f\" lon=\"%.7f\"", (south + dlat) * unit, (west + dlon) * unit)
}

function node(dlat, dlon) {
    printf "  <node id=\"%d\" version=\"1\" %s/>\n", ++id, position(dlat, dlon)
    return id
}

# The row's tags, "k=v" items joined by ";", then the probe's name.
function tags(list, name,    items, n, i, eq) {
    n = split(list, items, ";")
    text = ""
    for (i = 1; i <= n; i++) {
        eq = index(items[i], "=")
        text = text sprintf("    <tag k=\"%s\" v=\"%s\"/>\n", substr(items[i], 1, eq - 1), substr(items[i], eq + 1))
    }
    return text sprintf("    <tag k=\"name\" v=\"%s\"/>\n", name)
}

/^#/ || /^kind,/ || NF == 0 { next }

{
    row = int(probes / 20)
    col = probes % 20
    y = row * cell
    x = col * cell
    name = "Probe " probes
    if ($1 == "poi") {
        printf "  <node id=\"%d\" version=\"1\" %s>\n%s  </node>\n", ++id, position(y + 128, x + 128), tags($2, name)
    } else if ($1 == "line") {
        a = node(y + 128, x + 96)
        b = node(y + 128, x + 160)
        ways_text = ways_text sprintf("  <way id=\"%d\" version=\"1\">\n    <nd ref=\"%d\"/><nd ref=\"%d\"/>\n%s  </way>\n",
                                      100000 + ++ways, a, b, tags($2, name))
    } else {
        a = node(y + 96, x + 96)
        b = node(y + 96, x + 160)
        c = node(y + 160, x + 160)
        d = node(y + 160, x + 96)
        ways_text = ways_text sprintf("  <way id=\"%d\" version=\"1\">\n    <nd ref=\"%d\"/><nd ref=\"%d\"/><nd ref=\"%d\"/><nd ref=\"%d\"/><nd ref=\"%d\"/>\n%s  </way>\n",
                                      100000 + ++ways, a, b, c, d, a, tags($2, name))
    }
    probes++
}

END {
    printf "%s", ways_text
    print "</osm>"
}
