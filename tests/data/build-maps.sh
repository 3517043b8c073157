#!/bin/sh
# Compiles the test maps from the OSM inputs beside this script with mkgmap.
#
#   build-maps.sh OUTDIR [MAKE_OSM]
#
# Writes into OUTDIR: cp1251.img, latin1.img, three-tiles.img, features.img,
# four-tiles.img, typ.img, details.img, details-route.img, details-mask.img,
# cities.img with its generated inputs cities-1.osm and cities-2.osm,
# geometry-24.img, geometry-22.img and geometry-20.img with their generated
# input geometry.osm, areas.img and area-tiles.img with their generated
# inputs areas.osm and area-tile1..3.osm, sliver.img, duplicates.img,
# sixbit.img and unicode.img, shields.img, shields-sixbit.img and
# shields-unicode.img,
# icons.img with its generated TYP text icons.txt, types.img, legend.img, suggest.img, extended-pois.img
# with its generated input extended-pois.osm and expected points
# extended-pois.csv, routing-roads.img,
# routing-turns.img, routing-tiles.img and routing-loops.img with their
# generated inputs routing-roads.osm, routing-turns.osm, routing-grid.osm
# and routing-loops.osm, rebuild.img
# with its generated inputs rebuild-1.osm to rebuild-4.osm, whole-roads.img,
# wedges.img (what each holds
# is listed in README.md here);
# given the benchmark's generator MAKE_OSM, also mid.img and large.img.
# mkgmap runs quietly; its log is shown only when a map fails to compile.
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 OUTDIR [MAKE_OSM]" >&2
    exit 2
fi

here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
osm=$here/osm

if ! command -v mkgmap >/dev/null 2>&1; then
    echo "build-maps.sh: mkgmap is not installed (run scripts/setup)" >&2
    exit 1
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vextrel-maps.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 1' INT TERM

# Options every map shares, and our own style (so every Garmin type is
# chosen here, not by mkgmap's default style) but for the routing maps. All
# but the 6-bit map have mixed-case labels.
common="--max-jobs=1"
style="--style-file=$here/style/fixture"
mixed="--lower-case"

# compile TARGET PRODUCED MKGMAP-ARGS...
# Runs mkgmap in a scratch directory of its own and moves the file it
# produced (an 8-digit tile name or gmapsupp.img) to OUTDIR/TARGET.
compile() {
    target=$1
    produced=$2
    shift 2
    dir=$scratch/${target%.img}
    mkdir -p "$dir"
    # shellcheck disable=SC2086 # $common and $style are lists of options
    if ! mkgmap --output-dir="$dir" $common $style "$@" >"$dir.log" 2>&1 ||
        [ ! -s "$dir/$produced" ]; then
        echo "build-maps.sh: mkgmap failed to build $target:" >&2
        cat "$dir.log" >&2
        exit 1
    fi
    mv "$dir/$produced" "$out/$target.tmp"
    mv "$out/$target.tmp" "$out/$target"
}

compile cp1251.img 12510001.img \
    $mixed --code-page=1251 --mapname=12510001 --description="vextrel cp1251" \
    "$osm/cp1251.osm"

compile latin1.img 12520001.img \
    $mixed --latin1 --mapname=12520001 --description="vextrel latin1" \
    "$osm/latin1.osm"

compile three-tiles.img gmapsupp.img \
    $mixed --code-page=1252 --gmapsupp --description="vextrel three tiles" \
    --mapname=21000001 "$osm/tile1.osm" \
    --mapname=21000002 "$osm/tile2.osm" \
    --mapname=21000003 "$osm/tile3.osm"

# --net: the roads of this map are named through NET records.
compile features.img 30000001.img \
    $mixed --code-page=1251 --net --mapname=30000001 --description="vextrel features" \
    "$osm/features.osm"

compile four-tiles.img gmapsupp.img \
    $mixed --code-page=1252 --gmapsupp --description="vextrel four tiles" \
    --mapname=41000001 "$osm/tile1.osm" \
    --mapname=41000002 "$osm/tile2.osm" \
    --mapname=41000003 "$osm/tile3.osm" \
    --mapname=41000004 "$osm/tile4.osm"

# The TYP text is compiled by mkgmap itself; its FID must match --family-id.
compile typ.img gmapsupp.img \
    $mixed --code-page=1251 --family-id=4242 --product-id=1 --gmapsupp \
    --description="vextrel typ" \
    --mapname=50000001 "$osm/features.osm" "$here/typ/fixture.txt"

# POI addresses and phone numbers (--poi-address, the style copies the
# addr:* and phone tags) and one-way streets, plain and routable.
compile details.img 31000001.img \
    $mixed --code-page=1251 --poi-address --mapname=31000001 --description="vextrel details" \
    "$osm/details.osm"

compile details-route.img 31000002.img \
    $mixed --code-page=1251 --poi-address --route --mapname=31000002 --description="vextrel details route" \
    "$osm/details.osm"

# Only street, city and phone occur: a map field mask without the others.
compile details-mask.img 31000003.img \
    $mixed --code-page=1252 --poi-address --mapname=31000003 --description="vextrel details mask" \
    "$osm/details-mask.osm"

# City and postcode tables on both sides of 256 records; the generated OSM
# files stay beside the maps for the tests to compare against.
awk -v tile=1 -v cities=256 -v postcodes=255 -v pois=900 -v south=45.0 -v west=26.0 \
    -f "$here/make-cities.awk" > "$out/cities-1.osm"
awk -v tile=2 -v cities=255 -v postcodes=256 -v pois=256 -v south=45.1 -v west=26.1 \
    -f "$here/make-cities.awk" > "$out/cities-2.osm"
compile cities.img gmapsupp.img \
    $mixed --code-page=1252 --poi-address --gmapsupp --description="vextrel cities" \
    --mapname=32000001 "$out/cities-1.osm" \
    --mapname=32000002 "$out/cities-2.osm"

# One input at three finest resolutions, with a style of its own that puts
# every feature down to 20 bits (mkgmap takes this later --style-file): 0:24
# with 22- and 20-bit copies below it, and maps whose finest level is 22 or
# 20 bits. The generated OSM file stays beside the maps for the tests to
# compare against.
awk -f "$here/osm-writer.awk" -f "$here/make-geometry.awk" > "$out/geometry.osm"
compile geometry-24.img 70240001.img \
    --style-file="$here/style/geometry" $mixed --code-page=1252 --levels=0:24,1:22,2:20,3:18 \
    --mapname=70240001 --description="vextrel geometry 24" "$out/geometry.osm"
compile geometry-22.img 70220001.img \
    --style-file="$here/style/geometry" $mixed --code-page=1252 --levels=0:22,1:20,2:18 \
    --mapname=70220001 --description="vextrel geometry 22" "$out/geometry.osm"
compile geometry-20.img 70200001.img \
    --style-file="$here/style/geometry" $mixed --code-page=1252 --levels=0:20,1:18 \
    --mapname=70200001 --description="vextrel geometry 20" "$out/geometry.osm"

# Areas as compilers cut them: a forest wider than a subdivision, a lake
# around an island and a park around two ponds (multipolygon relations),
# areas that touch at a corner or share an edge; and a forest over the
# borders of three tiles. The generated OSM files stay beside the maps for
# the tests to compare against.
awk -v part=map -f "$here/osm-writer.awk" -f "$here/make-areas.awk" > "$out/areas.osm"
compile areas.img 85000001.img \
    $mixed --code-page=1252 --mapname=85000001 --description="vextrel areas" "$out/areas.osm"
for tile in 1 2 3; do
    awk -v part=tile$tile -f "$here/osm-writer.awk" -f "$here/make-areas.awk" > "$out/area-tile$tile.osm"
done
compile area-tiles.img gmapsupp.img \
    $mixed --code-page=1252 --gmapsupp --description="vextrel area tiles" \
    --mapname=85100001 "$out/area-tile1.osm" \
    --mapname=85100002 "$out/area-tile2.osm" \
    --mapname=85100003 "$out/area-tile3.osm"

# One park whose ring runs out along a diagonal and back over it, crossed
# by another loop: rings on which GEOS's make-valid returns a hole outside
# its shell.
compile sliver.img 85200001.img \
    $mixed --code-page=1252 --mapname=85200001 --description="vextrel sliver" "$osm/sliver.osm"

# A road and a park, each given twice with the same tags: the road as two
# ways of the same nodes, the park as two ways of nodes of the same
# positions (mkgmap keeps one of two areas over the very same nodes). mkgmap
# stores both copies of each.
compile duplicates.img 85300001.img \
    $mixed --code-page=1252 --mapname=85300001 --description="vextrel duplicates" "$osm/duplicates.osm"

# Labels in mkgmap's default encoding: 6-bit codes, upper case only
# (LBL encoding 6). Routable, so the roads are named through NET; with POI
# addresses, so that their labels come in this encoding too.
compile sixbit.img 60600001.img \
    --route --poi-address --mapname=60600001 --description="vextrel six-bit" \
    "$osm/sixbit.osm"

# Unicode labels: LBL encoding 10, code page 65001 (UTF-8).
compile unicode.img 60650001.img \
    $mixed --unicode --route --poi-address --mapname=60650001 --description="vextrel unicode" \
    "$osm/unicode.osm"

# Road numbers, in mkgmap's default style (which names a motorway or a
# primary road with a ref by its number after a highway shield code and
# adds its name as a second label), routable so that the roads are named
# through NET; a residential road whose name begins with the text form of a
# shield code. Once in code page 1252, once with 6-bit and once with
# Unicode labels.
style=""
compile shields.img 60700001.img \
    $mixed --code-page=1252 --route --mapname=60700001 --description="vextrel shields" "$osm/shields.osm"
compile shields-sixbit.img 60700002.img \
    --route --mapname=60700002 --description="vextrel shields six-bit" "$osm/shields.osm"
compile shields-unicode.img 60700003.img \
    $mixed --unicode --route --mapname=60700003 --description="vextrel shields unicode" "$osm/shields.osm"
style="--style-file=$here/style/fixture"

# Point icons of every kind mkgmap compiles, in a TYP of their own beside
# the first tile; the generated TYP text stays beside the maps for the tests
# to compare against.
awk -f "$here/make-icons.awk" > "$out/icons.txt"
compile icons.img gmapsupp.img \
    $mixed --code-page=1252 --family-id=4343 --product-id=1 --gmapsupp \
    --description="vextrel icons" \
    --mapname=80000001 "$osm/tile1.osm" "$out/icons.txt"

# Labels in two languages and the day colours of every kind of point, line
# and polygon record, in a TYP of its own (code page 1252), over features of
# codes it names and does not, named and not, with a style of its own
# (mkgmap takes this later --style-file).
compile types.img gmapsupp.img \
    --style-file="$here/style/types" $mixed --code-page=1252 --family-id=4444 --product-id=1 --gmapsupp \
    --description="vextrel types" \
    --mapname=90000001 "$osm/types.osm" "$here/typ/types.txt"

# The settlement codes of Garmin's public type list (0x0c00 to 0x1100),
# which mkgmap's default style never writes, one named POI each, with a
# style of its own (mkgmap takes this later --style-file) and a TYP that
# labels some of them in French and English, as a map's legend does.
compile legend.img gmapsupp.img \
    --style-file="$here/style/legend" $mixed --code-page=1252 --family-id=4545 --product-id=1 --gmapsupp \
    --description="vextrel legend" \
    --mapname=91000001 "$osm/legend.osm" "$here/typ/legend.txt"

# Named camp sites and wayside crosses on extended POI codes no table tags,
# with a style of its own (mkgmap takes this later --style-file) and a TYP
# that labels the crosses in French and English and says nothing of the
# camp sites, for the rules drafted from a legend and from names.
compile suggest.img gmapsupp.img \
    --style-file="$here/style/suggest" $mixed --code-page=1252 --family-id=4646 --product-id=1 --gmapsupp \
    --description="vextrel suggest" \
    --mapname=92000001 "$osm/suggest.osm" "$here/typ/suggest.txt"

# Every extended POI type, each without and with a label, and the marine
# ones again with the attributes mkgmap writes after their records, with a
# style of its own (mkgmap takes this later --style-file) whose points file
# is generated with the input. The generated OSM file and the list of points
# it must come back as stay beside the maps for the tests to compare
# against.
mkdir -p "$scratch/extended-style"
cp "$here/style/extended/"* "$scratch/extended-style/"
awk -v part=style -f "$here/make-extended.awk" > "$scratch/extended-style/points"
awk -v part=osm -f "$here/make-extended.awk" > "$out/extended-pois.osm"
awk -v part=expected -f "$here/make-extended.awk" > "$out/extended-pois.csv"
compile extended-pois.img 88000001.img \
    --style-file="$scratch/extended-style" $mixed --code-page=1252 --mapname=88000001 \
    --description="vextrel extended pois" "$out/extended-pois.osm"

# Routable maps in mkgmap's default style, from generated inputs that stay
# beside the maps for the tests to compare against: roads with every
# routing attribute (and house numbers along two of them), a grid of
# junctions with turn restrictions of every kind (and a bollard, which
# --link-pois-to-ways turns into restrictions), the two with a grid of
# 2,500 junctions as three tiles of one gmapsupp, and roads of one name that
# meet again beyond a junction with a turn restriction.
style=""
for part in roads turns grid loops; do
    awk -v part=$part -f "$here/make-routing.awk" > "$out/routing-$part.osm"
done
compile routing-roads.img 80000001.img \
    $mixed --code-page=1252 --route --housenumbers --mapname=80000001 --description="vextrel routing roads" \
    "$out/routing-roads.osm"
compile routing-turns.img 80000002.img \
    $mixed --code-page=1252 --route --link-pois-to-ways --mapname=80000002 --description="vextrel routing turns" \
    "$out/routing-turns.osm"
compile routing-tiles.img gmapsupp.img \
    $mixed --code-page=1252 --route --housenumbers --link-pois-to-ways --gmapsupp \
    --description="vextrel routing tiles" \
    --mapname=80100001 "$out/routing-roads.osm" \
    --mapname=80100002 "$out/routing-turns.osm" \
    --mapname=80100003 "$out/routing-grid.osm"
compile routing-loops.img 80000003.img \
    $mixed --code-page=1252 --route --mapname=80000003 --description="vextrel routing loops" \
    "$out/routing-loops.osm"

# A feature for every main tag of the standard tags' tables, as mkgmap's
# default style compiles them (standard-probes.csv says which and what each
# must come back as).
awk -f "$here/make-standard.awk" "$here/standard-probes.csv" > "$out/standard.osm"
compile standard.img 87000001.img \
    $mixed --code-page=1252 --mapname=87000001 --description="vextrel standard tags" "$out/standard.osm"
style="--style-file=$here/style/fixture"

# Four tiles of one generated data set, which only their bounds tell apart,
# so mkgmap cuts what crosses a tile border; its lines are also cut at its
# piece length and at subdivision borders. The generated OSM files stay
# beside the maps for the tests to compare against.
for tile in 1 2 3 4; do
    awk -v tile="$tile" -f "$here/osm-writer.awk" -f "$here/make-rebuild.awk" > "$out/rebuild-$tile.osm"
done
compile rebuild.img gmapsupp.img \
    $mixed --code-page=1252 --gmapsupp --description="vextrel rebuild" \
    --mapname=80200001 "$out/rebuild-1.osm" \
    --mapname=80200002 "$out/rebuild-2.osm" \
    --mapname=80200003 "$out/rebuild-3.osm" \
    --mapname=80200004 "$out/rebuild-4.osm"

# What the rebuild must not join or write twice, routable in mkgmap's
# default style: a road given twice over the same nodes, once one-way; two
# ways of one road that overlap where they meet end to end; two ways of
# one road that leave a junction with a turn restriction onto one of them
# and meet again at their far ends; a building given twice, once named
# (over nodes of its own, which mkgmap needs to keep both).
style=""
compile whole-roads.img 85400001.img \
    $mixed --code-page=1252 --route --mapname=85400001 --description="vextrel whole roads" "$osm/whole-roads.osm"
style="--style-file=$here/style/fixture"

# 200 thin wedges of one forest meeting at one point, written by the
# benchmark's generator off the grid so that mkgmap rounds them; it stores
# neighbours as rings through that point and cuts them at subdivision
# borders. --order-by-decreasing-area keeps mkgmap from merging them.
awk -v wedges=200 -f "$here/../../bench/make-wedges.awk" > "$scratch/wedges.osm"
compile wedges.img 75200001.img \
    $mixed --code-page=1252 --order-by-decreasing-area --mapname=75200001 --description="vextrel wedges" \
    "$scratch/wedges.osm"

# A mid-size map of generated data: two tiles of 0.1 degrees, about 92,000
# way vertices and 2,500 POIs, half of the names Cyrillic.
if [ $# -eq 2 ]; then
    "$2" --south 42.0 --west 23.0 --size 0.1 --output "$scratch/mid1.osm" > /dev/null
    "$2" --south 42.0 --west 23.1 --size 0.1 --output "$scratch/mid2.osm" --seed 2 > /dev/null
    compile mid.img gmapsupp.img \
        $mixed --code-page=1251 --gmapsupp --description="vextrel mid" \
        --mapname=60000001 "$scratch/mid1.osm" \
        --mapname=60000002 "$scratch/mid2.osm"
    # Four tiles of 0.15 degrees, about 515,000 way vertices: a conversion
    # whose workers and merge each last long enough to be interrupted.
    make_osm=$2
    set --
    for i in 1 2 3 4; do
        "$make_osm" --south 43.0 --west "$(awk -v i="$i" 'BEGIN { printf "%.2f", 24 + (i - 1) * 0.15 }')" --size 0.15 \
            --output "$scratch/large$i.osm" --seed "$((i + 2))" > /dev/null
        set -- "$@" "--mapname=6100000$i" "$scratch/large$i.osm"
    done
    compile large.img gmapsupp.img \
        $mixed --code-page=1251 --gmapsupp --description="vextrel large" "$@"
fi
