#!/bin/sh
# Times how long headless chromium takes to open the report page of a large
# catalog (report_bench: 2,000 types with 20 examples each by default) from
# disk: from the start of the navigation to the end of its load event, as
# the page's own navigation timing has it, R times (default 5).
#
#   bench/report.sh [BUILD_DIR [TYPES [EXAMPLES [R]]]]
set -eu
build=${1:-build}
types=${2:-2000}
examples=${3:-20}
rounds=${4:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/vextrel-report-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

cmake --build "$build" --target report_bench -j2 >/dev/null
"$build/bench/report_bench" "$work/report.html" "$types" "$examples" 2>/dev/null
cat > "$work/timing.html" <<'HTML'
<!DOCTYPE html><html><body><iframe id="page" src="report.html"></iframe><script>
document.getElementById('page').addEventListener('load', function () {
  var t = this.contentWindow.performance.getEntriesByType('navigation')[0];
  var pre = document.createElement('pre');
  pre.id = 'ms';
  pre.textContent = Math.round(t.loadEventEnd || performance.now());
  document.body.appendChild(pre);
});
</script></body></html>
HTML
printf 'page: %s bytes, %s types, %s examples each\n' "$(wc -c < "$work/report.html")" "$types" "$examples"
i=0
while [ $i -lt "$rounds" ]; do
    rm -rf "$work/profile"
    chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking \
        --disable-component-update --disable-sync --user-data-dir="$work/profile" --allow-file-access-from-files \
        --dump-dom "file://$work/timing.html" 2>/dev/null | sed -n 's/.*<pre id="ms">\([0-9]*\)<.*/load: \1 ms/p'
    i=$((i + 1))
done
