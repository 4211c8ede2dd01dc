#!/usr/bin/env bash
# Exports the bundled sample with cachetree and follows every link of its
# pages in headless Chromium (tree_browser_harness.html): each link to a
# document of the tree must reach that document's file, fragment kept, and
# every other web link its absolute address. The counts of pages and links
# are compared with a golden file, and every file a link reaches must exist.
#   tree_browser_test.sh BINDIR
# The browser is $CHROMIUM, or chromium found on PATH. Without one the test
# is skipped (status 77), except in CI, where it fails.
set -euo pipefail
export LC_ALL=C
bindir=$1
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
fail() { echo "FAIL: $*" >&2; exit 1; }


work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$here/check_tools.sh"
need_chromium "$work/profile"
"$root/scripts/copy-sample" "$work/cache"
"$bindir/cachetree" -q "$work/cache" "$work/tree" >/dev/null

flags=("${browser_flags[@]}" --virtual-time-budget=60000)
harness="file://$here/tree_browser_harness.html?tree=file://$work/tree/&cache=file://$work/cache/"
timeout 300 "$browser" "${flags[@]}" --dump-dom "$harness" 2>"$work/browser.log" >"$work/dom" ||
  { tail -20 "$work/browser.log" >&2; exit 1; }

sed -n '/<pre id="out">/,/<\/pre>/p' "$work/dom" | sed 's/.*<pre id="out">//; s/<\/pre>.*//' |
  sed 's/&lt;/</g; s/&gt;/>/g; s/&amp;/\&/g' | grep -v '^$' >"$work/seen" || true
[ "$(tail -n 1 "$work/seen")" = "done" ] || { cat "$work/seen" >&2; fail "the harness did not finish"; }
if grep -q '^mismatch ' "$work/seen"; then
  grep '^mismatch ' "$work/seen" | head -20 >&2
  fail "$(grep -c "^mismatch " "$work/seen") mismatches"
fi
sed -n 's/^file //p' "$work/seen" | while IFS= read -r path; do
  [ -f "$work/tree/$path" ] || fail "a link leads to $path, which is not in the tree"
done
grep '^pages ' "$work/seen" >"$work/counts"
diff "$here/golden/sample-tree-links.txt" "$work/counts" || fail "other counts of pages and links"
echo "tree browser check: $(cat "$work/counts")"
