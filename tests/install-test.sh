#!/bin/sh
# Installs the build into a scratch prefix and checks what lands there: the
# program, which runs, its manual pages, which man renders without a warning
# (the program's page naming every option the program reads, the files'
# page every CSV file it reads and writes), and the tables of the
# standard tags, which the installed program loads as rule files, and the
# iD editor's presets with their licence.
#
#   install-test.sh CMAKE BUILD_DIR SOURCE_DIR
set -eu

cmake=$1
build=$2
source=$3
prefix=$(mktemp -d "${TMPDIR:-/tmp}/vextrel-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
page=$prefix/share/man/man1/vextrel.1
files_page=$prefix/share/man/man5/vextrel-files.5

[ -x "$prefix/bin/vextrel" ] || { echo "no $prefix/bin/vextrel"; exit 1; }
"$prefix/bin/vextrel" --help | grep -q '^vextrel v0.6 --input MAP.img' || { echo "installed vextrel does not run"; exit 1; }
[ -f "$page" ] || { echo "no $page"; exit 1; }

[ -f "$files_page" ] || { echo "no $files_page"; exit 1; }

for each in "$page" "$files_page"; do
    warnings=$(MANWIDTH=80 man --warnings -l "$each" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "man warns on $each:"; echo "$warnings"; exit 1; }
done

files_text=$(MANWIDTH=80 man -l "$files_page" 2>/dev/null)
for format in "POI override rules (--poi-overrides)" "Line and area override rules" \
    "NAME FIXES (--poi-name-fixes)" "ADDITIONS (--poi-additions)" "POI type catalog (--poi-types-out)" \
    "Catalog of every type (--types-out)" "POI MANIFEST (--poi-manifest)" \
    "REPAIR REPORT (--rebuild-report)" "REPORT PAGE (--report)"; do
    printf '%s\n' "$files_text" | grep -qF -- "$format" || { echo "no section \"$format\" in $files_page"; exit 1; }
done

text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
missing=""
for option in $(grep -o 'word == "-[-a-z]*"' "$source/vector/common/options.cpp" | cut -d'"' -f2); do
    printf '%s\n' "$text" | grep -q -- "^ *\(-[a-z], \)\?$option\( \|,\|$\)" || missing="$missing $option"
done
[ -z "$missing" ] || { echo "options without an entry in the manual page:$missing"; exit 1; }

tables=$prefix/share/vextrel/standard-tags
for table in pois:poi:POI lines:line:line areas:area:area; do
    file=$tables/${table%%:*}.csv
    kind=${table#*:}
    [ -f "$file" ] || { echo "no $file"; exit 1; }
    # The program loads the rules, then stops at the missing map.
    err=$("$prefix/bin/vextrel" --input "$prefix/missing.img" --inspect "--${kind%%:*}-overrides" "$file" 2>&1 || true)
    printf '%s\n' "$err" | grep -q "^Loaded [0-9]* ${kind#*:} override rules from $file\$" ||
        { echo "the installed $file does not load as a rule file:"; echo "$err"; exit 1; }
done

for file in languages.tsv presets.tsv texts.tsv options.tsv LICENSE.md; do
    [ -s "$prefix/share/vextrel/presets/$file" ] || { echo "no $prefix/share/vextrel/presets/$file"; exit 1; }
done
