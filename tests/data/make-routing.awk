# Writes the OSM files of the routing maps, for mkgmap's default style:
#
#   awk -v part=roads -f make-routing.awk
#   awk -v part=turns -f make-routing.awk
#   awk -v part=grid -f make-routing.awk
#   awk -v part=loops -f make-routing.awk
#
# Every position is a whole map unit (360/2^24 degrees). Names are ASCII.
#
# roads (box 45.00..45.03 N, 24.00..24.03 E): one named road of three
# points for every highway value the default style routes, and residential
# roads with one routing tag each (toll, every access key, access=destination,
# surface, oneway) or several; a closed roundabout, a ferry, and a primary
# road with toll=yes, hgv=no and bicycle=no. Roads do not meet.
#
# turns (box 45.10..45.12 N, 24.10..24.12 E): a grid of four east-west
# streets H0..H3 (south to north) and four north-south streets V0..V3 (west
# to east) meeting at 16 junctions J(i,j) (street Vi with street Hj). Every
# street is five ways that end at the junctions (the compiler keeps a
# restriction only when its ways end at the via node), named "Hj.k" and
# "Vi.k" for the k-th from the west or south; between two junctions a way
# bends half way. Restrictions of every kind are listed below. North of the
# grid, "Bollard Lane" has a bollard half way (compiled with
# --link-pois-to-ways).
#
# loops (box 45.20..45.22 N, 24.20..24.22 E): roads of one name that leave a
# junction and meet again at their far ends, with a no_u_turn from one onto
# the other: directly ("Loop Street"), through a third way of that name
# between two side streets ("Ring Lane"), and over a via way ("Fork Road",
# via "Fork Link").
BEGIN {
    unit = 360 / 16777216
    id = 0
    print "<?xml version='1.0' encoding='UTF-8'?>"
    print "<osm version=\"0.6\" generator=\"vextrel test fixture\">"
    if (part == "roads") roads()
    else if (part == "turns") turns()
    else if (part == "grid") grid()
    else if (part == "loops") loops()
    else {
        print "make-routing.awk: part must be roads, turns, grid or loops" > "/dev/stderr"
        exit 1
    }
    # Nodes, then ways, then relations, each in ascending id.
    printf "%s%s%s", nodes, waysText, relationsText
    print "</osm>"
}

# A node at whole map units from the south-west corner; returns its id.
function node(dlat, dlon) {
    ++id
    nodes = nodes sprintf("  <node id=\"%d\" version=\"1\" lat=\"%.7f\" lon=\"%.7f\"/>\n", id, (south + dlat) * unit,
                          (west + dlon) * unit)
    return id
}

# A way over refs[0..n-1] with the tags of text "k=v;k=v".
function way(text, name,    i, count, pairs, kv, out) {
    out = sprintf("  <way id=\"%d\" version=\"1\">\n   ", 1000 + ++ways)
    for (i = 0; i < n; i++) out = out sprintf(" <nd ref=\"%d\"/>", refs[i])
    out = out "\n"
    count = split(text, pairs, ";")
    for (i = 1; i <= count; i++) {
        split(pairs[i], kv, "=")
        out = out sprintf("    <tag k=\"%s\" v=\"%s\"/>\n", kv[1], kv[2])
    }
    if (name != "") out = out sprintf("    <tag k=\"name\" v=\"%s\"/>\n", name)
    waysText = waysText out "  </way>\n"
}

# Road number k of the roads map: three points going north, in a column of
# its own.
function road(k, text, name,    lat, lon) {
    lat = 60 + int(k / 12) * 190
    lon = 60 + (k % 12) * 100
    n = 0
    refs[n++] = node(lat, lon)
    refs[n++] = node(lat + 70, lon + 15)
    refs[n++] = node(lat + 140, lon)
    way(text, name)
}

function roads(    k, count, cases, fields, i) {
    south = int(45.00 / unit) + 1
    west = int(24.00 / unit) + 1
    print "  <bounds minlat=\"45.0000\" minlon=\"24.0000\" maxlat=\"45.3400\" maxlon=\"24.0300\"/>"
    count = split("motorway|motorway_link|trunk|trunk_link|primary|primary_link|secondary|secondary_link|" \
                  "tertiary|tertiary_link|unclassified|residential|service|living_street|road|track|" \
                  "footway|pedestrian|steps|cycleway|path|bridleway", cases, "|")
    for (k = 1; k <= count; k++) road(k - 1, "highway=" cases[k], "Road " cases[k])
    count = split("toll=yes|motor_vehicle=no|motorcar=no|vehicle=no|bicycle=no|foot=no|hgv=no|psv=no|" \
                  "bus=no|taxi=no|goods=no|emergency=no|access=no|access=private|access=no;bicycle=yes|" \
                  "access=destination|access=delivery|surface=unpaved|surface=gravel|oneway=yes|" \
                  "oneway=-1|motorroad=yes", cases, "|")
    for (k = 1; k <= count; k++) road(24 + k - 1, "highway=residential;" cases[k], "With " cases[k])
    # House numbers along two roads (compiled with --housenumbers), with a
    # city and a postcode along the second.
    for (k = 0; k < 5; k++) {
        nodeTagged(70 + 25 * k, 1168, "addr:housenumber", 2 * k + 1, "addr:street", "Road residential")
        nodeTagged(450 + 25 * k, 68, "addr:housenumber", 2 * k + 2, "addr:street", "With toll=yes", "addr:city",
                   "Tolltown", "addr:postcode", "4242")
    }
    road(48, "highway=primary;toll=yes;hgv=no;bicycle=no", "Toll Primary")
    road(49, "highway=track;surface=unpaved;access=destination", "Unpaved Track")
    # A closed roundabout of six points.
    n = 0
    refs[n++] = node(1050, 140)
    refs[n++] = node(1080, 180)
    refs[n++] = node(1120, 180)
    refs[n++] = node(1150, 140)
    refs[n++] = node(1120, 100)
    refs[n++] = node(1080, 100)
    refs[n++] = refs[0]
    way("highway=residential;junction=roundabout", "Round Place")
    # A ferry line between two roads that reach its ends.
    n = 0
    refs[n++] = node(1100, 360)
    refs[n++] = ferry = node(1100, 400)
    way("highway=residential", "Ferry Road West")
    n = 0
    refs[n++] = ferry
    refs[n++] = node(1160, 460)
    refs[n++] = ferry2 = node(1220, 520)
    way("route=ferry", "Ferry Line")
    n = 0
    refs[n++] = ferry2
    refs[n++] = node(1220, 560)
    way("highway=residential", "Ferry Road East")
    # North of the others, a road of 0.3 degrees on its own, whose nodes lie
    # too far apart for 12-bit offsets from their table's centre, and a
    # no_left_turn where it ends on a short east-west road.
    n = 0
    refs[n++] = node(1500, 100)
    refs[n++] = node(8500, 160)
    refs[n++] = far = node(15500, 100)
    way("highway=residential", "Long Road")
    longRoad = 1000 + ways
    n = 0
    refs[n++] = node(15500, 20)
    refs[n++] = far
    way("highway=residential", "Far West")
    farWest = 1000 + ways
    n = 0
    refs[n++] = far
    refs[n++] = node(15500, 180)
    way("highway=residential", "Far East")
    restriction(longRoad, far, "", farWest, "no_left_turn")
}

function turns(    i, j, k) {
    south = int(45.10 / unit) + 1
    west = int(24.10 / unit) + 1
    print "  <bounds minlat=\"45.1000\" minlon=\"24.1000\" maxlat=\"45.1200\" maxlon=\"24.1200\"/>"
    # Junction J(i,j) at (100 + 200 j, 100 + 200 i) units; the stubs end 80
    # units past the outer junctions.
    for (i = 0; i < 4; i++)
        for (j = 0; j < 4; j++) J[i, j] = node(100 + 200 * j, 100 + 200 * i)
    for (k = 0; k < 4; k++) {
        westEnd[k] = node(100 + 200 * k, 20)
        eastEnd[k] = node(100 + 200 * k, 780)
        southEnd[k] = node(20, 100 + 200 * k)
        northEnd[k] = node(780, 100 + 200 * k)
    }
    # Segment k of street Hj runs from the west towards the east, segment k
    # of street Vi from the south towards the north; between two junctions
    # each bends half way.
    for (j = 0; j < 4; j++) {
        for (k = 0; k < 5; k++) {
            n = 0
            refs[n++] = k == 0 ? westEnd[j] : J[k - 1, j]
            if (k > 0 && k < 4) refs[n++] = node(117 + 200 * j, 200 * k)
            refs[n++] = k == 4 ? eastEnd[j] : J[k, j]
            way("highway=residential", "H" j "." k)
            H[j, k] = 1000 + ways
        }
    }
    for (i = 0; i < 4; i++) {
        for (k = 0; k < 5; k++) {
            n = 0
            refs[n++] = k == 0 ? southEnd[i] : J[i, k - 1]
            if (k > 0 && k < 4) refs[n++] = node(200 * k, 113 + 200 * i)
            refs[n++] = k == 4 ? northEnd[i] : J[i, k]
            way("highway=residential", "V" i "." k)
            V[i, k] = 1000 + ways
        }
    }
    # A bollard in the middle of a road of its own, which the compiler turns
    # into a restriction through it both ways.
    n = 0
    refs[n++] = node(900, 100)
    refs[n++] = node(900, 300)
    refs[n++] = nodeTagged(900, 500, "barrier", "bollard")
    refs[n++] = node(915, 700)
    refs[n++] = node(900, 900)
    way("highway=residential", "Bollard Lane")

    # At J(i,j) the south arm is V[i,j], the north arm V[i,j+1], the west arm
    # H[j,i] and the east arm H[j,i+1]. Heading north, west is left; heading
    # east, north is left.
    restriction(V[0, 0], J[0, 0], "", H[0, 0], "no_left_turn")
    restriction(V[1, 0], J[1, 0], "", H[0, 2], "no_right_turn")
    restriction(V[2, 0], J[2, 0], "", V[2, 1], "no_straight_on")
    restriction(V[3, 0], J[3, 0], "", V[3, 0], "no_u_turn")
    restriction(V[0, 1], J[0, 1], "", V[0, 2], "only_straight_on")
    restriction(H[1, 1], J[1, 1], "", V[1, 2], "only_left_turn")
    restriction(H[1, 2], J[2, 1], "", V[2, 1], "only_right_turn")
    restriction(V[3, 1], J[3, 1], "", H[1, 3], "no_left_turn", "except=bicycle")
    restriction(V[0, 2], J[0, 2], "", H[2, 1], "no_right_turn", "except=hgv")
    restriction(V[1, 2], J[1, 2], "", V[1, 3], "no_straight_on", "except=psv")
    restriction(H[2, 2], J[2, 2], "", V[2, 2], "no_right_turn", "except=bicycle;hgv")
    restriction(H[2, 3], J[3, 2], "", V[3, 3], "no_left_turn", "except=motorcar")
    # North on V0 into J(0,3), east along H3 to J(1,3), south on V1.
    restriction(V[0, 3], "", H[3, 1], V[1, 3], "no_u_turn")
}

# The grid map: size x size junctions 180 units apart, every street a way
# from one junction to the next (with a bend half way), and at junction
# (i,j) a restriction from its south arm of the kind that i + j picks: its
# from road is V(i,j) ("Vi.j"), its to road the arm the kind names.
function grid(    i, j, k, kinds, kind, arm, size, count) {
    size = 50
    south = int(45.30 / unit) + 1
    west = int(24.30 / unit) + 1
    print "  <bounds minlat=\"45.3000\" minlon=\"24.3000\" maxlat=\"45.5000\" maxlon=\"24.5000\"/>"
    for (i = 0; i < size; i++)
        for (j = 0; j < size; j++) J[i, j] = node(100 + 180 * j, 100 + 180 * i)
    for (j = 0; j < size; j++)
        for (i = 0; i + 1 < size; i++) {
            n = 0
            refs[n++] = J[i, j]
            refs[n++] = node(100 + 180 * j + 11, 190 + 180 * i)
            refs[n++] = J[i + 1, j]
            way("highway=residential", "H" j "." i)
            H[j, i] = 1000 + ways
        }
    for (i = 0; i < size; i++)
        for (j = 0; j + 1 < size; j++) {
            n = 0
            refs[n++] = J[i, j]
            refs[n++] = node(190 + 180 * j, 100 + 180 * i + 7)
            refs[n++] = J[i, j + 1]
            way("highway=residential", "V" i "." j)
            V[i, j] = 1000 + ways
        }
    count = split("no_left_turn|no_right_turn|no_straight_on|no_u_turn|only_straight_on|no_left_turn", kinds, "|")
    for (i = 1; i + 1 < size; i++)
        for (j = 1; j + 1 < size; j++) {
            kind = kinds[1 + (i + j) % count]
            # The south arm of J(i,j) is V(i,j-1), heading north.
            if (kind == "no_left_turn") arm = H[j, i - 1]
            else if (kind == "no_right_turn") arm = H[j, i]
            else if (kind == "no_u_turn") arm = V[i, j - 1]
            else arm = V[i, j]
            restriction(V[i, j - 1], J[i, j], "", arm, kind, (i * j) % 7 == 3 ? "except=bicycle" : "")
        }
}

# A way through the nodes of the ids in text "a b c ...".
function wayThrough(text, tags, name,    i, count, ids) {
    count = split(text, ids, " ")
    n = 0
    for (i = 1; i <= count; i++) refs[n++] = ids[i]
    way(tags, name)
    return 1000 + ways
}

# The loops map. Each loop leaves its junction from the west, where a street
# of another name ends, and its two sides run close together, so that
# turning from one onto the other is a u-turn.
function loops(    v, w, x, y, a, b, c, via, v2, k, text) {
    south = int(45.20 / unit) + 1
    west = int(24.20 / unit) + 1
    print "  <bounds minlat=\"45.2000\" minlon=\"24.2000\" maxlat=\"45.2200\" maxlon=\"24.2200\"/>"
    # Two ways from V to W.
    v = node(100, 100)
    w = node(100, 500)
    wayThrough(node(100, 20) " " v, "highway=residential", "Loop Approach")
    a = wayThrough(v " " node(112, 200) " " node(112, 400) " " w, "highway=residential", "Loop Street")
    b = wayThrough(v " " node(88, 200) " " node(88, 400) " " w, "highway=residential", "Loop Street")
    restriction(a, v, "", b, "no_u_turn")
    # From V along the north side to X, round the far end to Y, back along
    # the south side; a side street ends at X and at Y.
    v = node(350, 100)
    x = node(362, 300)
    y = node(338, 300)
    wayThrough(node(350, 20) " " v, "highway=residential", "Ring Approach")
    a = wayThrough(v " " node(362, 200) " " x, "highway=residential", "Ring Lane")
    # Round the far end in a zigzag of 300 points, more than the compiler
    # keeps in one polyline.
    text = x
    for (k = 1; k <= 150; k++) text = text " " node(362 + 8 * (k % 2), 300 + 2 * k)
    for (k = 150; k >= 1; k--) text = text " " node(338 - 8 * (k % 2), 300 + 2 * k)
    c = wayThrough(text " " y, "highway=residential", "Ring Lane")
    b = wayThrough(y " " node(338, 200) " " v, "highway=residential", "Ring Lane")
    wayThrough(x " " node(420, 300), "highway=residential", "Ring Spur North")
    wayThrough(y " " node(280, 300), "highway=residential", "Ring Spur South")
    restriction(a, v, "", b, "no_u_turn")
    # From V over the short "Fork Link" to V2, the two sides meeting at W.
    v = node(650, 100)
    v2 = node(620, 100)
    w = node(635, 400)
    wayThrough(node(650, 20) " " v, "highway=residential", "Fork Approach North")
    wayThrough(node(620, 20) " " v2, "highway=residential", "Fork Approach South")
    via = wayThrough(v " " v2, "highway=residential", "Fork Link")
    a = wayThrough(v " " node(660, 250) " " w, "highway=residential", "Fork Road")
    b = wayThrough(v2 " " node(610, 250) " " w, "highway=residential", "Fork Road")
    restriction(a, "", via, b, "no_u_turn")
}

# A node with up to four tags; returns its id.
function nodeTagged(dlat, dlon, k1, v1, k2, v2, k3, v3, k4, v4) {
    ++id
    nodes = nodes sprintf("  <node id=\"%d\" version=\"1\" lat=\"%.7f\" lon=\"%.7f\">\n", id, (south + dlat) * unit,
                          (west + dlon) * unit)
    nodes = nodes sprintf("    <tag k=\"%s\" v=\"%s\"/>\n", k1, v1)
    if (k2 != "") nodes = nodes sprintf("    <tag k=\"%s\" v=\"%s\"/>\n", k2, v2)
    if (k3 != "") nodes = nodes sprintf("    <tag k=\"%s\" v=\"%s\"/>\n", k3, v3)
    if (k4 != "") nodes = nodes sprintf("    <tag k=\"%s\" v=\"%s\"/>\n", k4, v4)
    nodes = nodes "  </node>\n"
    return id
}

# A restriction relation from way `from` to way `to` via a node or a way.
function restriction(from, vianode, viaway, to, kind, extra,    kv, out) {
    out = sprintf("  <relation id=\"%d\" version=\"1\">\n", 5000 + ++relations)
    out = out sprintf("    <member type=\"way\" ref=\"%d\" role=\"from\"/>\n", from)
    if (vianode != "") out = out sprintf("    <member type=\"node\" ref=\"%d\" role=\"via\"/>\n", vianode)
    else out = out sprintf("    <member type=\"way\" ref=\"%d\" role=\"via\"/>\n", viaway)
    out = out sprintf("    <member type=\"way\" ref=\"%d\" role=\"to\"/>\n", to)
    out = out "    <tag k=\"type\" v=\"restriction\"/>\n"
    out = out sprintf("    <tag k=\"restriction\" v=\"%s\"/>\n", kind)
    if (extra != "") {
        split(extra, kv, "=")
        out = out sprintf("    <tag k=\"%s\" v=\"%s\"/>\n", kv[1], kv[2])
    }
    relationsText = relationsText out "  </relation>\n"
}
