#!/bin/sh
# Checks the layers of ARCHITECTURE.md: every file of img/ and vector/
# includes files of its own folder and of folders below it, never of a
# folder above it or beside it. Names each include that breaks them.
#
#   include-layers.sh SOURCE_DIR
set -eu

cd "$1"
[ -d img ] && [ -d vector ] || { echo "no img/ and vector/ in $1"; exit 1; }

# The layer of a folder, numbered from the top down as in ARCHITECTURE.md;
# folders of one layer stand side by side. A folder that is not here fails
# the check until it is given its place.
layer() {
    case $1 in
        vector) echo 1 ;;
        vector/walk | vector/merge | vector/rebuild) echo 2 ;;
        vector/curation) echo 3 ;;
        vector/stage) echo 4 ;;
        vector/output) echo 5 ;;
        vector/tags) echo 6 ;;
        vector/common) echo 7 ;;
        img) echo 8 ;;
        *) echo none ;;
    esac
}

broken=0
for file in $(find img vector -type f \( -name '*.hpp' -o -name '*.cpp' -o -name '*.in' \) | sort); do
    folder=${file%/*}
    own=$(layer "$folder")
    if [ "$own" = none ]; then
        echo "$file: $folder/ has no layer in ARCHITECTURE.md and tests/include-layers.sh"
        broken=1
        continue
    fi
    # "line:path" for each include in quotes.
    for include in $(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
                     sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/'); do
        line=${include%%:*}
        path=${include#*:}
        case $path in
            img/* | vector/*) ;;
            *)
                echo "$file:$line: includes \"$path\", which is not a path from the source root"
                broken=1
                continue
                ;;
        esac
        target=${path%/*}
        [ "$target" = "$folder" ] && continue
        theirs=$(layer "$target")
        if [ "$theirs" = none ] || [ "$theirs" -le "$own" ]; then
            echo "$file:$line: includes \"$path\": $folder/ may include only folders below it"
            broken=1
        fi
    done
done
exit $broken
