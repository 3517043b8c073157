# Functions the generated test inputs share; give this file to awk before
# the generator:
#
#   awk -f osm-writer.awk -f make-GENERATOR.awk
#
# The generator sets `unit` (degrees per map unit) and the south-west corner
# `south`, `west` in map units, and prints ways_text and then relations_text
# after its last node: OSM files hold their nodes first.

function position(dlat, dlon) {
    return sprintf("lat=\"%.7f\" lon=\"%.7f\"", (south + dlat) * unit, (west + dlon) * unit)
}

function poi(dlat, dlon, key, value, name) {
    printf "  <node id=\"%d\" version=\"1\" %s>\n", ++id, position(dlat, dlon)
    printf "    <tag k=\"%s\" v=\"%s\"/>\n    <tag k=\"name\" v=\"%s\"/>\n  </node>\n", key, value, name
}

function node(dlat, dlon) {
    printf "  <node id=\"%d\" version=\"1\" %s/>\n", ++id, position(dlat, dlon)
    return id
}

# Adds way refs[0..n) with a tag, a name and an optional second tag; with
# no key, untagged (a member of a relation).
function way(key, value, name, key2, value2,    i, text) {
    text = sprintf("  <way id=\"%d\" version=\"1\">\n   ", 100000 + ++ways)
    for (i = 0; i < n; i++) text = text sprintf(" <nd ref=\"%d\"/>", refs[i])
    text = text "\n"
    if (key == "") {
        ways_text = ways_text text "  </way>\n"
        return
    }
    text = text sprintf("    <tag k=\"%s\" v=\"%s\"/>\n", key, value)
    if (key2 != "") text = text sprintf("    <tag k=\"%s\" v=\"%s\"/>\n", key2, value2)
    ways_text = ways_text text sprintf("    <tag k=\"name\" v=\"%s\"/>\n  </way>\n", name)
}

# Adds a multipolygon relation of members[0..nmembers) ("WAY ROLE", WAY
# counted as `ways` counts) with a tag and a name.
function relation(key, value, name,    i, m, text) {
    text = sprintf("  <relation id=\"%d\" version=\"1\">\n", 200000 + ++relations)
    for (i = 0; i < nmembers; i++) {
        split(members[i], m, " ")
        text = text sprintf("    <member type=\"way\" ref=\"%d\" role=\"%s\"/>\n", 100000 + m[1], m[2])
    }
    text = text "    <tag k=\"type\" v=\"multipolygon\"/>\n"
    text = text sprintf("    <tag k=\"%s\" v=\"%s\"/>\n    <tag k=\"name\" v=\"%s\"/>\n", key, value, name)
    relations_text = relations_text text "  </relation>\n"
}
