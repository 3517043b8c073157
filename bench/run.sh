#!/bin/sh
# Measures vextrel on a large synthetic map.
#
#   bench/run.sh [--tiles N] [--prepare] [BUILD_DIR]
#
# Builds vextrel and make_osm (a Release build in build-bench unless
# BUILD_DIR is given), generates N tiles of synthetic OSM data (default 8),
# compiles them with mkgmap into one gmapsupp image and converts it three
# times under /usr/bin/time -v: --jobs 1, --jobs 2 and --inspect. Prints one
# table row per run. The image is cached in BUILD_DIR/bench-data (for N other
# than 8 in BUILD_DIR/bench-data-N), so a rerun
# with the same generator, style, tile count and mkgmap skips to the runs.
# Timings are reported, never checked. With --prepare it only builds the
# tools and the image and prints the image's path.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

tiles=8
build=""
prepare=no
while [ $# -gt 0 ]; do
    case $1 in
    --tiles)
        [ $# -ge 2 ] || { echo "run.sh: --tiles needs a value" >&2; exit 2; }
        tiles=$2
        shift 2
        ;;
    --prepare)
        prepare=yes
        shift
        ;;
    -h | --help)
        echo "usage: $0 [--tiles N] [--prepare] [BUILD_DIR]"
        exit 0
        ;;
    -*)
        echo "usage: $0 [--tiles N] [--prepare] [BUILD_DIR]" >&2
        exit 2
        ;;
    *)
        build=$1
        shift
        ;;
    esac
done
case $tiles in
'' | *[!0-9]*) echo "run.sh: --tiles must be a positive number" >&2; exit 2 ;;
esac
if [ "$tiles" -lt 1 ] || [ "$tiles" -gt 512 ]; then
    echo "run.sh: --tiles must be 1 to 512" >&2
    exit 2
fi
build=${build:-$root/build-bench}

# ---- tools ----------------------------------------------------------------

"$root/scripts/setup" time

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVEXTREL_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j2 --target vextrel make_osm >/dev/null
vextrel=$build/vextrel
make_osm=$build/bench/make_osm
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")

# ---- the map --------------------------------------------------------------

# Tiles of 0.2 degrees, four to a row, from 42.0 N 23.0 E northwards.
tile_size=0.2
origin_south=42.0
origin_west=23.0
mkgmap_opts="--code-page=1251 --lower-case --gmapsupp --max-jobs=2"

# The default map keeps its old place; other sizes get a directory each, so
# that the 1x, 4x and 16x maps of bench/growth.sh are all cached at once.
if [ "$tiles" -eq 8 ]; then
    data=$build/bench-data
else
    data=$build/bench-data-$tiles
fi
mkdir -p "$data"
img=$data/big.img
key=$( {
    cat "$here/make_osm.cpp" "$here"/style/*
    echo "tiles=$tiles size=$tile_size origin=$origin_south,$origin_west $mkgmap_opts"
    mkgmap --version 2>&1
} | sha256sum | cut -d' ' -f1)

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

if [ -s "$img" ] && [ -f "$data/big.key" ] && [ "$(cat "$data/big.key")" = "$key" ] &&
    [ -f "$data/big.stats" ]; then
    cached=yes
else
    cached=no
    rm -f "$img" "$data/big.key" "$data/big.stats"
    gen=$data/gen
    rm -rf "$gen"
    mkdir -p "$gen/mkgmap"

    echo "Generating $tiles tiles ..." >&2
    t0=$(now)
    : >"$gen/counts"
    i=1
    while [ "$i" -le "$tiles" ]; do
        south=$(awk -v o="$origin_south" -v s="$tile_size" -v i="$i" 'BEGIN { printf "%.4f", o + int((i - 1) / 4) * s }')
        west=$(awk -v o="$origin_west" -v s="$tile_size" -v i="$i" 'BEGIN { printf "%.4f", o + ((i - 1) % 4) * s }')
        "$make_osm" --south "$south" --west "$west" --size "$tile_size" \
            --output "$gen/tile$i.osm" >>"$gen/counts"
        i=$((i + 1))
    done
    t1=$(now)

    # One --mapname before each tile names that tile.
    set --
    i=1
    while [ "$i" -le "$tiles" ]; do
        set -- "$@" "--mapname=$(printf '%08d' $((73000000 + i)))" "$gen/tile$i.osm"
        i=$((i + 1))
    done
    echo "Compiling with mkgmap ..." >&2
    # shellcheck disable=SC2086 # $mkgmap_opts is a list of options
    if ! mkgmap --output-dir="$gen/mkgmap" --style-file="$here/style" $mkgmap_opts \
            --description="vextrel bench" "$@" >"$gen/mkgmap.log" 2>&1 ||
        [ ! -s "$gen/mkgmap/gmapsupp.img" ]; then
        cat "$gen/mkgmap.log" >&2
        echo "run.sh: mkgmap failed" >&2
        exit 1
    fi
    t2=$(now)

    awk -v gen="$(elapsed "$t0" "$t1")" -v mk="$(elapsed "$t1" "$t2")" '
        { for (f = 1; f <= NF; f++) { split($f, kv, "="); sum[kv[1]] += kv[2] } }
        END {
            printf "way_vertices=%.0f pois=%.0f nodes=%.0f ways=%.0f generate_s=%s mkgmap_s=%s\n",
                sum["way_vertices"], sum["pois"], sum["nodes"], sum["ways"], gen, mk
        }' "$gen/counts" >"$data/big.stats"
    mv "$gen/mkgmap/gmapsupp.img" "$img"
    echo "$key" >"$data/big.key"
    rm -rf "$gen"
fi

stat_of() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" "$data/big.stats"; }
if [ "$prepare" = yes ]; then
    echo "$img"
    exit 0
fi
img_bytes=$(wc -c <"$img")

# ---- the runs -------------------------------------------------------------

cd "$data"
# Other work on the machine skews every figure; the header shows how busy it was.
load_before=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo '?')
clean() { rm -f out.osm out.osm.stage.sqlite.worker*.sqlite; }
rows=""
out_bytes=""

# measure LABEL VEXTREL-ARGS...
measure() {
    label=$1
    shift
    clean
    echo "Running $label ..." >&2
    if ! /usr/bin/time -v -o time.txt "$vextrel" "$@" 2>stderr.txt; then
        cat stderr.txt >&2
        echo "run.sh: vextrel failed in run $label" >&2
        exit 1
    fi
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {
            n = split($2, p, ":"); s = 0
            for (k = 1; k <= n; k++) s = s * 60 + p[k]
            printf "%.2f", s }' time.txt)
    rss_kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' time.txt)
    if [ -f out.osm ]; then
        bytes=$(wc -c <out.osm)
        [ -n "$out_bytes" ] || out_bytes=$bytes
    else
        bytes=""
    fi
    finished=$(grep '^Finished ' stderr.txt || true)
    row=$(awk -v l="$label" -v w="$wall" -v i="$img_bytes" -v o="$bytes" -v r="$rss_kb" -v f="$finished" 'BEGIN {
        if (w <= 0) w = 0.01
        out = (o == "") ? "-" : sprintf("%.1f", o / 1e6 / w)
        printf "%-8s %8.2f %9.2f %9s %10.1f  %s", l, w, i / 1e6 / w, out, r / 1024, f }')
    rows="$rows$row
"
    clean
}

measure "jobs 1" --input big.img --output out.osm --jobs 1
measure "jobs 2" --input big.img --output out.osm --jobs 2
measure "inspect" --input big.img --inspect --jobs 1
rm -f time.txt stderr.txt

# ---- report ---------------------------------------------------------------

echo
echo "vextrel $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?') ($build_type build in $build)"
echo "input: $tiles tiles, $img_bytes bytes IMG ($img); generated $(stat_of way_vertices) way vertices, $(stat_of pois) POIs"
if [ "$cached" = yes ]; then
    echo "generation $(stat_of generate_s) s + mkgmap $(stat_of mkgmap_s) s (cached image, reused)"
else
    echo "generation $(stat_of generate_s) s + mkgmap $(stat_of mkgmap_s) s"
fi
echo "output: ${out_bytes:-?} bytes OSM XML (jobs 1)"
echo "load average before the runs: $load_before"
echo
printf '%-8s %8s %9s %9s %10s  %s\n' "run" "wall s" "IMG MB/s" "out MB/s" "RSS MiB" "Finished line"
printf '%s' "$rows"
