# Writes the inputs of extended-pois.img: every extended POI type
# 0x10000 + type * 256 + subtype (type and subtype 0 to 31), each once
# without and once with a label, and the marine ones again with the
# attributes mkgmap writes after their records.
#
#   awk -v part=style -f make-extended.awk > points      (the style's points)
#   awk -v part=osm -f make-extended.awk > extended-pois.osm
#   awk -v part=expected -f make-extended.awk > extended-pois.csv
#
# The expected list has one line a point, "code,lat,lon,name", in the
# converter's manifest format. Points lie on a grid of 64 columns, 6 map
# units apart, every position a whole map unit.
BEGIN {
    unit = 360 / 16777216
    south = 2097152  # 45 degrees
    west = 1164470   # about 25 degrees
    if (part == "style") {
        n = split("colour light note period int-desig height-above-datum facilities depth style", attribute, " ")
        for (a = 1; a <= n; a++)
            printf "xt-%s=* { add mkgmap:xt-%s='${xt-%s}' }\n", attribute[a], attribute[a], attribute[a]
        for (t = 0; t < 32; t++)
            for (s = 0; s < 32; s++)
                printf "xt=%s { name '${name}' } [%s resolution 24]\n", hex(t, s), hex(t, s)
        exit
    }
    if (part == "osm") {
        print "<?xml version='1.0' encoding='UTF-8'?>"
        print "<osm version=\"0.6\" generator=\"vextrel test fixture\">"
        printf "<bounds minlat=\"%.7f\" minlon=\"%.7f\" maxlat=\"%.7f\" maxlon=\"%.7f\"/>\n", \
            (south - 10) * unit, (west - 10) * unit, (south + 64 * 6 + 10) * unit, (west + 64 * 6 + 10) * unit
    }
    for (t = 0; t < 32; t++) {
        for (s = 0; s < 32; s++) {
            code = hex(t, s)
            point(code, "", "")
            point(code, "P" substr(code, 3), "")
            marine(t, s, code)
        }
    }
    if (part == "osm") print "</osm>"
}

function hex(t, s) {
    return sprintf("0x%x", 65536 + t * 256 + s)
}

# The attributes of the marine types, in every form of block mkgmap writes:
# lights and buoys a block with a length byte (a light of 68 sectors one of
# more than 127 bytes), depths of two and three bytes, a style of one, the
# facilities of a fuel station of three.
function marine(t, s, code,    i, sectors) {
    if (t == 1) {
        point(code, "", "xt-light=red;xt-period=4;xt-note=Group 2;xt-int-desig=L" s ";xt-height-above-datum=12")
        point(code, "L" substr(code, 3), "xt-light=green;xt-period=" s + 1)
        if (s < 3) {
            sectors = "red,0"
            for (i = 1; i < 68; i++) sectors = sectors ":" (i % 3 == 0 ? "red" : i % 3 == 1 ? "green" : "white") "," i * 5
            point(code, "S" substr(code, 3), "xt-light=" sectors)
        }
    } else if (t == 2) {
        point(code, "", "xt-colour=red;xt-note=Race buoy")
        point(code, "B" substr(code, 3), "xt-colour=green;xt-int-desig=B" s)
    } else if (t == 3 || t == 4) {
        point(code, "", "xt-depth=" s + 3)
        point(code, "D" substr(code, 3), "xt-depth=" 1000 + s)
        point(code, "", "xt-depth=" s ".5")
    } else if (t == 5) {
        point(code, "", "xt-style=" s % 8 + 1)
    } else if (t == 9 && s == 3) {
        point(code, "", "xt-facilities=0x40")
        point(code, "F" substr(code, 3), "xt-facilities=0xffff")
    }
}

function point(code, name, attributes,    dlat, dlon, n, kv, i, pair) {
    dlat = int(count / 64) * 6
    dlon = (count % 64) * 6
    count++
    if (part == "expected") {
        printf "\"%s\",%.7f,%.7f,\"%s\"\n", code, (south + dlat) * unit, (west + dlon) * unit, name
        return
    }
    if (part != "osm") return
    printf "<node id=\"%d\" version=\"1\" lat=\"%.7f\" lon=\"%.7f\">", count, (south + dlat) * unit, (west + dlon) * unit
    printf "<tag k=\"xt\" v=\"%s\"/>", code
    if (name != "") printf "<tag k=\"name\" v=\"%s\"/>", name
    n = split(attributes, kv, ";")
    for (i = 1; i <= n; i++) {
        split(kv[i], pair, "=")
        printf "<tag k=\"%s\" v=\"%s\"/>", pair[1], pair[2]
    }
    print "</node>"
}
