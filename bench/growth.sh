#!/bin/sh
# How vextrel's cost grows with the size of the map: the benchmark map at
# several sizes, converted plain and with --rebuild at --jobs 1 and 2, next
# to osmium writing the same OSM XML.
#
#   bench/growth.sh [--tiles "8 32 128"] [--rounds R] [BUILD_DIR]
#
# For each tile count (default 8, 32 and 128: 1x, 4x and 16x the default
# map) it builds the image once (bench/run.sh --prepare, cached per size;
# 128 tiles take mkgmap several minutes, so generate it on demand, never in
# CI), converts it once with --jobs 1 and turns that output into a PBF with
# osmium. Then, R times (default 1), every size in turn runs
#   vextrel --jobs 1, vextrel --jobs 2, vextrel --rebuild --jobs 1,
#   vextrel --rebuild --jobs 2, and osmium cat PBF -f osm (the reference)
# under /usr/bin/time. Prints one row per size and run: the median wall and
# CPU (user + system) seconds, the largest peak RSS, the size against the
# smallest (the factor that growth should not exceed), the wall time
# against the smallest size's in the same round (growth) and against the
# reference's in the same round (/osmium), each the median over the rounds. The
# largest temporary disk (blocks in use: stages and part file beside the
# output, and the removed files the run holds open) of a plain run at
# --jobs 1 and 2 and of --rebuild at --jobs 1 goes to standard error.
# Nothing is asserted; run it on an otherwise idle machine.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
sizes="8 32 128"
rounds=1
build=$root/build-bench
while [ $# -gt 0 ]; do
    case $1 in
    --tiles) sizes=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    -h | --help) echo "usage: $0 [--tiles \"8 32 128\"] [--rounds R] [BUILD_DIR]"; exit 0 ;;
    -*) echo "usage: $0 [--tiles \"8 32 128\"] [--rounds R] [BUILD_DIR]" >&2; exit 2 ;;
    *) build=$1; shift ;;
    esac
done

case $build in
/*) ;;
*) build=$PWD/$build ;;
esac
vextrel=$build/vextrel
work=$(mktemp -d "${TMPDIR:-/tmp}/vextrel-growth.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

clean() { rm -f out.osm out.osm.stage.sqlite.worker*.sqlite out.osm.part-* out.osm.*.tmp* 2>/dev/null || true; }

# run NAME COMMAND...: appends "wall_s cpu_s peak_kib" to NAME.times
run() {
    name=$1
    shift
    clean
    /usr/bin/time -f "%e %U %S %M" -o time.txt "$@" >/dev/null 2>&1 || {
        echo "growth.sh: $name failed" >&2
        exit 1
    }
    awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' time.txt >>"$name.times"
}

# The largest number of bytes the conversion keeps on disk beside its
# output, sampled while it runs: its stages and the merge's part file, and
# the temporary files it has open but already removed (the workers' runs of
# positions, SQLite's sorter), wherever they are.
disk_peak() {
    clean
    "$@" >/dev/null 2>&1 &
    pid=$!
    peak=0
    while kill -0 "$pid" 2>/dev/null; do
        now=$(du -s --block-size=1 --exclude='same*.osm*' --exclude=out.osm --exclude='*.times' . | cut -f1)
        removed=$(for fd in /proc/"$pid"/fd/*; do
                case $(readlink "$fd" 2>/dev/null) in *' (deleted)') stat -L -c '%b %B' "$fd" 2>/dev/null ;; esac
            done | awk '{ s += $1 * $2 } END { printf "%d", s }')
        now=$((now + removed))
        [ "$now" -gt "$peak" ] && peak=$now
        sleep 0.2
    done
    wait "$pid"
    echo "$peak"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
col() { cut -d' ' -f"$2" "$1.times"; }

# Every size is prepared first; then each round runs every size in turn, so
# that a machine whose speed drifts over the minutes of a run (a virtual
# machine's neighbours) slows the sizes alike rather than one of them.
for tiles in $sizes; do
    img=$("$here/run.sh" --tiles "$tiles" --prepare "$build" | tail -n 1)
    eval "img_$tiles=\$img"
    stats=$(dirname "$img")/big.stats
    vertices=$(sed -n 's/.*way_vertices=\([0-9]*\).*/\1/p' "$stats")
    rm -f same.osm "same-$tiles.osm.pbf"
    "$vextrel" --input "$img" --output same.osm --jobs 1 2>/dev/null
    osmium cat same.osm -o "same-$tiles.osm.pbf"
    out_bytes=$(wc -c <same.osm)
    rm -f same.osm
    disk1=$(disk_peak "$vextrel" --input "$img" --output out.osm --jobs 1)
    disk2=$(disk_peak "$vextrel" --input "$img" --output out.osm --jobs 2)
    diskr=$(disk_peak "$vextrel" --input "$img" --output out.osm --jobs 1 --rebuild)
    echo "$tiles tiles: $vertices way vertices, $(wc -c <"$img") bytes IMG, $out_bytes bytes OSM," \
        "temporary disk at most $disk1 bytes at jobs 1, $disk2 at jobs 2, $diskr with --rebuild at jobs 1" >&2
done

rm -f ./*.times
r=1
while [ "$r" -le "$rounds" ]; do
    echo "Round $r of $rounds ..." >&2
    for tiles in $sizes; do
        eval "img=\$img_$tiles"
        run "plain1-$tiles" "$vextrel" --input "$img" --output out.osm --jobs 1
        run "plain2-$tiles" "$vextrel" --input "$img" --output out.osm --jobs 2
        run "rebuild1-$tiles" "$vextrel" --input "$img" --output out.osm --jobs 1 --rebuild
        run "rebuild2-$tiles" "$vextrel" --input "$img" --output out.osm --jobs 2 --rebuild
        run "osmium-$tiles" osmium cat "same-$tiles.osm.pbf" -f osm -o out.osm
    done
    r=$((r + 1))
done
clean

table=""
first=""
for tiles in $sizes; do
    [ -n "$first" ] || first=$tiles
    for n in plain1 plain2 rebuild1 rebuild2 osmium; do
        wall=$(col "$n-$tiles" 1 | median)
        cpu=$(col "$n-$tiles" 2 | median)
        peak=$(col "$n-$tiles" 3 | sort -n | tail -n 1)
        # Growth and /osmium are medians of the ratios within each round.
        growth=$(paste -d' ' "$n-$tiles.times" "$n-$first.times" | awk '{ print $1 / $4 }' | median)
        versus=$(paste -d' ' "$n-$tiles.times" "osmium-$tiles.times" | awk '{ print $1 / $4 }' | median)
        table="$table$(awk -v t="$tiles" -v f="$first" -v n="$n" -v w="$wall" -v c="$cpu" -v p="$peak" \
            -v g="$growth" -v v="$versus" 'BEGIN {
            printf "%5d %8.1fx %-10s %8.2f %8.2f %9.1f %8.1fx %8.2f\n", t, t / f, n, w, c, p / 1024, g, v }')
"
    done
done

echo
echo "vextrel $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?'); $(nproc) cores:" \
    "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); medians of $rounds"
echo "load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%5s %9s %-10s %8s %8s %9s %9s %8s\n' tiles size run "wall s" "cpu s" "peak MiB" growth "/osmium"
printf '%s' "$table"
