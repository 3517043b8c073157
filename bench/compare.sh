#!/bin/sh
# vextrel side by side with osmium writing the same OSM XML, and vextrel
# writing PBF beside vextrel's XML followed by osmium's conversion to PBF.
#
#   bench/compare.sh [--tiles N] [--rounds R] [BUILD_DIR]
#
# Builds the benchmark image once (bench/run.sh --prepare, default 8 tiles),
# converts it with vextrel --jobs 1, turns that OSM file into a PBF with
# osmium and then, R times in alternation (default 5), runs
#   vextrel --jobs 1, vextrel --jobs 2, osmium cat PBF -f osm (the reference),
#   vextrel --jobs 2 on the first half of the tiles (--limit-maps),
#   vextrel --jobs 1 and --jobs 2 writing PBF (--output out.osm.pbf), and
#   osmium cat OSM -o out.osm.pbf (what turns vextrel's XML into PBF)
# under /usr/bin/time. Prints the median wall time and the largest peak RSS
# of each, and the ratios: jobs 2 and jobs 1 against the reference, jobs 1
# against jobs 2, the peak memory of the whole input against half of it,
# PBF against XML at the same jobs, and PBF against XML plus osmium's
# conversion. Nothing is asserted; run it on an otherwise idle machine.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
tiles=8
rounds=5
build=$root/build-bench
while [ $# -gt 0 ]; do
    case $1 in
    --tiles) tiles=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    -h | --help) echo "usage: $0 [--tiles N] [--rounds R] [BUILD_DIR]"; exit 0 ;;
    -*) echo "usage: $0 [--tiles N] [--rounds R] [BUILD_DIR]" >&2; exit 2 ;;
    *) build=$1; shift ;;
    esac
done

img=$("$here/run.sh" --tiles "$tiles" --prepare "$build" | tail -n 1)
vextrel=$build/vextrel
work=$(mktemp -d "${TMPDIR:-/tmp}/vextrel-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

"$vextrel" --input "$img" --output same.osm --jobs 1 2>/dev/null
osmium cat same.osm -o same.osm.pbf
half=$((tiles / 2))
[ "$half" -ge 1 ] || half=1

# run NAME COMMAND...: appends "wall_s peak_kib" to NAME.times
run() {
    name=$1
    shift
    rm -f out.osm out.osm.pbf out.osm.stage.sqlite.worker*.sqlite out.osm.pbf.stage.sqlite.worker*.sqlite
    /usr/bin/time -f "%e %M" -o time.txt "$@" 2>/dev/null >/dev/null
    cat time.txt >>"$name.times"
}

echo "Running $rounds rounds ..." >&2
r=1
while [ "$r" -le "$rounds" ]; do
    run jobs1 "$vextrel" --input "$img" --output out.osm --jobs 1
    run jobs2 "$vextrel" --input "$img" --output out.osm --jobs 2
    run reference osmium cat same.osm.pbf -f osm -o out.osm
    run half2 "$vextrel" --input "$img" --output out.osm --jobs 2 --limit-maps "$half"
    run pbf1 "$vextrel" --input "$img" --output out.osm.pbf --jobs 1
    run pbf2 "$vextrel" --input "$img" --output out.osm.pbf --jobs 2
    run topbf osmium cat same.osm -o out.osm.pbf
    r=$((r + 1))
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
wall() { cut -d' ' -f1 "$1.times" | median; }
peak() { cut -d' ' -f2 "$1.times" | sort -n | tail -n 1; }

j1=$(wall jobs1); j2=$(wall jobs2); ref=$(wall reference); p1=$(wall pbf1); p2=$(wall pbf2); to=$(wall topbf)
echo
echo "vextrel $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?'); $tiles tiles, $(wc -c <"$img") bytes IMG;" \
    "$(nproc) cores: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-28s %10s %14s\n' "run (median of $rounds)" "wall s" "peak RSS MiB"
for n in jobs1 jobs2 reference half2 pbf1 pbf2 topbf; do
    case $n in
    jobs1) label="vextrel --jobs 1" ;;
    jobs2) label="vextrel --jobs 2" ;;
    reference) label="osmium cat (reference)" ;;
    half2) label="vextrel --jobs 2, $half tiles" ;;
    pbf1) label="vextrel --jobs 1, PBF" ;;
    pbf2) label="vextrel --jobs 2, PBF" ;;
    topbf) label="osmium cat OSM -o PBF" ;;
    esac
    printf '%-28s %10s %14.1f\n' "$label" "$(wall $n)" "$(awk -v k="$(peak $n)" 'BEGIN { print k / 1024 }')"
done
awk -v j1="$j1" -v j2="$j2" -v ref="$ref" -v p="$(peak jobs2)" -v ph="$(peak half2)" \
    -v p1="$p1" -v p2="$p2" -v to="$to" 'BEGIN {
    printf "jobs 2 / reference: %.2f (target at most 1.0)\n", j2 / ref
    printf "jobs 1 / reference: %.2f (target at most 2.0)\n", j1 / ref
    printf "jobs 1 / jobs 2:    %.2f (target at least 1.6)\n", j1 / j2
    printf "peak memory, all tiles / half the tiles (jobs 2): %.2f (flat: well below 2)\n", p / ph
    printf "PBF / XML, jobs 1: %.2f, jobs 2: %.2f (target at most 1.0)\n", p1 / j1, p2 / j2
    printf "PBF / (XML + osmium cat to PBF), jobs 1: %.2f, jobs 2: %.2f (target well below 1)\n", p1 / (j1 + to), p2 / (j2 + to)
}'
