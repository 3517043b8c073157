#!/bin/sh
# Measures --rebuild against the same conversion without it on generated
# landcover maps.
#
#   bench/rebuild.sh [--rounds R] [--maps LIST] [--prepare] [BUILD_DIR]
#
# LIST is a comma-separated choice of small, large and lakes (default all
# three). Builds vextrel, make_landcover and cpu_timeline (a Release build in
# build-bench unless BUILD_DIR is given), writes and compiles each map with
# mkgmap once (cached in BUILD_DIR/bench-data), then runs, R times (default
# 3) in alternating order, plain and --rebuild at --jobs 1 and 2, each under
# /usr/bin/time -v with cpu_timeline sampling its threads. Prints, per map,
# the median wall time, the median of the paired rebuild / plain ratios,
# peak RSS, rebuild minus plain RSS and how busy the cores were while the
# rebuild ran, then the thread timeline of the last --rebuild --jobs 2 run.
# Timings are reported, never checked.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

rounds=3
maps=small,large,lakes
build=""
prepare=no
usage="usage: $0 [--rounds R] [--maps small,large,lakes] [--prepare] [BUILD_DIR]"
while [ $# -gt 0 ]; do
    case $1 in
    --rounds)
        [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
        rounds=$2
        shift 2
        ;;
    --maps)
        [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
        maps=$2
        shift 2
        ;;
    --prepare)
        prepare=yes
        shift
        ;;
    -h | --help)
        echo "$usage"
        exit 0
        ;;
    -*)
        echo "$usage" >&2
        exit 2
        ;;
    *)
        build=$1
        shift
        ;;
    esac
done
case $rounds in
'' | *[!0-9]* | 0) echo "rebuild.sh: --rounds must be a positive number" >&2; exit 2 ;;
esac
build=${build:-$root/build-bench}

# ---- tools ----------------------------------------------------------------

"$root/scripts/setup" time

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVEXTREL_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j2 --target vextrel make_landcover cpu_timeline >/dev/null
vextrel=$build/vextrel
make_landcover=$build/bench/make_landcover
cpu_timeline=$build/bench/cpu_timeline
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")

# ---- the maps -------------------------------------------------------------

# mkgmap merges touching polygons of one type and label into one shape
# unless it orders them by area, so --order-by-decreasing-area keeps every
# square a piece of its own (cut where it crosses a tile or subdivision).
mkgmap_opts="--code-page=1251 --lower-case --gmapsupp --max-jobs=2 --order-by-decreasing-area"
data=$build/bench-data
mkdir -p "$data"

# map_args NAME: the generator's arguments for that map.
map_args() {
    case $1 in
    small) echo "--kind squares --tiles-x 8 --tiles-y 7" ;;
    large) echo "--kind squares --tiles-x 16 --tiles-y 15" ;;
    lakes) echo "--kind lakes --tiles-x 16 --tiles-y 16" ;;
    *) echo "rebuild.sh: unknown map $1 (small, large or lakes)" >&2; exit 2 ;;
    esac
}

# prepare_map NAME: writes $data/landcover-NAME.img unless it is cached.
prepare_map() {
    name=$1
    args=$(map_args "$name")
    img=$data/landcover-$name.img
    key=$( {
        cat "$here/make_landcover.cpp" "$here"/style/*
        echo "$args $mkgmap_opts"
        mkgmap --version 2>&1
    } | sha256sum | cut -d' ' -f1)
    if [ -s "$img" ] && [ -f "$img.key" ] && [ "$(cat "$img.key")" = "$key" ]; then
        return
    fi
    rm -f "$img" "$img.key"
    gen=$data/gen-$name
    rm -rf "$gen"
    mkdir -p "$gen/mkgmap"
    echo "Generating $name ($args) ..." >&2
    # shellcheck disable=SC2086 # $args is a list of options
    "$make_landcover" $args --dir "$gen" >"$gen/counts"
    set --
    i=1
    for tile in "$gen"/tile*.osm; do
        set -- "$@" "--mapname=$(printf '%08d' $((74000000 + i)))" "$tile"
        i=$((i + 1))
    done
    echo "Compiling $name with mkgmap ..." >&2
    # shellcheck disable=SC2086 # $mkgmap_opts is a list of options
    if ! mkgmap --output-dir="$gen/mkgmap" --style-file="$here/style" $mkgmap_opts \
            --description="vextrel landcover $name" "$@" >"$gen/mkgmap.log" 2>&1 ||
        [ ! -s "$gen/mkgmap/gmapsupp.img" ]; then
        tail -20 "$gen/mkgmap.log" >&2
        echo "rebuild.sh: mkgmap failed" >&2
        exit 1
    fi
    mv "$gen/mkgmap/gmapsupp.img" "$img"
    echo "$key" >"$img.key"
    rm -rf "$gen"
}

map_list=$(echo "$maps" | tr ',' ' ')
for name in $map_list; do
    map_args "$name" >/dev/null
    prepare_map "$name"
done
if [ "$prepare" = yes ]; then
    for name in $map_list; do echo "$data/landcover-$name.img"; done
    exit 0
fi

# ---- the runs -------------------------------------------------------------

work=$data/rebuild-runs
rm -rf "$work"
mkdir -p "$work"
cd "$work"
load_before=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo '?')

# run MAP CONFIG ROUND: one conversion; appends "config round wall rss
# phase-figures" to results.
run() {
    name=$1 config=$2 round=$3
    case $config in
    plain1) set -- --jobs 1 ;;
    plain2) set -- --jobs 2 ;;
    rebuild1) set -- --jobs 1 --rebuild ;;
    rebuild2) set -- --jobs 2 --rebuild ;;
    esac
    rm -f out.osm out.osm.part-* out.osm.stage.sqlite.worker*.sqlite
    echo "  $name $config round $round ..." >&2
    /usr/bin/time -v -o time.txt "$vextrel" --input "$data/landcover-$name.img" --output "$work/out.osm" "$@" \
        2>stderr.txt &
    pid=$!
    "$cpu_timeline" --pid "$pid" --stderr "$work/stderr.txt" --output "$work/out.osm" \
        --timeline "timeline-$name-$config.txt" >phases.txt || true
    if ! wait "$pid"; then
        cat stderr.txt >&2
        echo "rebuild.sh: vextrel failed ($name $config)" >&2
        exit 1
    fi
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {
            n = split($2, p, ":"); s = 0
            for (k = 1; k <= n; k++) s = s * 60 + p[k]
            printf "%.2f", s }' time.txt)
    rss_kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' time.txt)
    rebuild=$(awk '/^phase=rebuild/ { print }' phases.txt)
    compute=$(awk '/^phase=compute/ { print }' phases.txt)
    echo "$name $config $round $wall $rss_kb $rebuild ${compute#phase=compute }" >>results
    if [ "$config" = rebuild1 ]; then
        grep '^Rebuilt: ' stderr.txt >"rebuilt-$name.txt" || true
    fi
    rm -f out.osm out.osm.part-*
}

for name in $map_list; do
    r=1
    while [ "$r" -le "$rounds" ]; do
        # Alternate the order so that neither run of a pair always goes first.
        if [ $((r % 2)) -eq 1 ]; then
            order="plain1 rebuild1 plain2 rebuild2"
        else
            order="rebuild2 plain2 rebuild1 plain1"
        fi
        for config in $order; do run "$name" "$config" "$r"; done
        r=$((r + 1))
    done
done

# ---- report ---------------------------------------------------------------

echo
echo "vextrel $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?') ($build_type build in $build), $rounds rounds"
echo "mkgmap $(mkgmap --version 2>&1 | tail -1); load average before the runs: $load_before"
for name in $map_list; do
    echo
    echo "$name: $(map_args "$name"), $(wc -c <"$data/landcover-$name.img") bytes IMG; $(sed 's/^Rebuilt: //' "rebuilt-$name.txt" 2>/dev/null)"
    awk -v map="$name" '
        function median(list, n,    i, j, t, a) {
            n = split(list, a, " ")
            for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
            return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
        }
        function field(line, key,    m) {
            if (match(line, key "=[^ ]*")) return substr(line, RSTART + length(key) + 1, RLENGTH - length(key) - 1)
            return ""
        }
        $1 == map {
            c = $2; r = $3
            wall[c, r] = $4; rss[c, r] = $5; walls[c] = walls[c] " " $4; rsss[c] = rsss[c] " " $5
            rounds[r] = 1
            if (c ~ /^rebuild/) {
                rest = $0
                step[c] = step[c] " " field(rest, "wall")
                cores[c] = cores[c] " " field(rest, "cores")
                busy2[c] = busy2[c] " " field(rest, "busy2")
                sub(/.*threads=[0-9]+ /, "", rest)
                cwall[c] = cwall[c] " " field(rest, "wall")
                ccores[c] = ccores[c] " " field(rest, "cores")
                cbusy2[c] = cbusy2[c] " " field(rest, "busy2")
            }
        }
        END {
            printf "%-12s %8s %8s %8s %9s %9s   %s\n", "run", "wall s", "min", "max", "RSS MiB", "ratio", "rebuild step: wall s, cores, share with 2 busy (compute part)"
            for (j = 1; j <= 2; j++) {
                for (k = 1; k <= 2; k++) {
                    c = (k == 1 ? "plain" : "rebuild") j
                    n = split(walls[c], w, " ")
                    lo = hi = w[1]; for (i = 2; i <= n; i++) { if (w[i] < lo) lo = w[i]; if (w[i] > hi) hi = w[i] }
                    ratios = ""; drss = ""
                    for (r in rounds) {
                        p = "plain" j
                        if (wall[p, r] > 0) ratios = ratios " " wall[c, r] / wall[p, r]
                        drss = drss " " (rss[c, r] - rss[p, r]) / 1024
                    }
                    label = (k == 1 ? "plain" : "--rebuild") " -j" j
                    if (k == 1)
                        printf "%-12s %8.2f %8.2f %8.2f %9.1f\n", label, median(walls[c]), lo, hi, median(rsss[c]) / 1024
                    else
                        printf "%-12s %8.2f %8.2f %8.2f %9.1f %8.2fx   %.2f s, %.2f, %.0f%% (%.2f s, %.2f, %.0f%%); RSS +%.1f MiB\n",
                            label, median(walls[c]), lo, hi, median(rsss[c]) / 1024, median(ratios),
                            median(step[c]), median(cores[c]), 100 * median(busy2[c]),
                            median(cwall[c]), median(ccores[c]), 100 * median(cbusy2[c]), median(drss)
                }
            }
        }' results
done
for name in $map_list; do
    echo
    echo "$name, --rebuild --jobs 2, last round: threads over time (busy = threads running at least half of each sample)"
    cat "timeline-$name-rebuild2.txt"
done
