#!/usr/bin/env bash
# The bundled sample through both programs, as the demo runs it: the
# converter's output byte for byte, the rewriter's lines, every backup, and
# exactly which links of the converted pages resolve. CACHE, a copy of the
# sample made some other way, gives the same results.
#   sample_conversion_test.sh BINDIR LINK_REPORT [CACHE]
set -euo pipefail
export LC_ALL=C
bindir=$1
link_report=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
cache=$(cd "${3:-$root/examples/cache}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$root/scripts/convert-sample" "$bindir" "$work/site" ${3:+"$cache"} >"$work/output"

# The converter's part comes first, byte for byte.
size=$(wc -c <"$here/golden/sample-quilbex.out")
head -c "$size" "$work/output" | cmp - "$here/golden/sample-quilbex.out" || fail "quilbex output differs"

# Then the rewriter's banner and question, and one line per page in the
# directory's order, which the test does not fix.
start_size=$(wc -c <"$here/golden/sample-salvorin-start.out")
tail -c +"$((size + 1))" "$work/output" >"$work/salvorin"
head -c "$start_size" "$work/salvorin" | cmp - "$here/golden/sample-salvorin-start.out" ||
  fail "salvorin banner differs"
tail -c +"$((start_size + 1))" "$work/salvorin" | grep -v '^$' | sort >"$work/edits"
expected_edits=$(cd "$work/site" && ls -- *.htm *.HTM | sort | while read -r name; do printf 'edit : [%-12s]\n' "$name"; done)
diff <(printf '%s\n' "$expected_edits") "$work/edits" || fail "salvorin's lines differ"

# Every page keeps its length, and its backup holds the bytes it came from.
while read -r backup source; do
  cmp "$work/site/$backup" "$cache/$source" || fail "$backup is not $source"
done <"$here/golden/sample-backups.txt"
[ "$(cd "$work/site" && ls -- *.bak | wc -l)" -eq "$(wc -l <"$here/golden/sample-backups.txt")" ] ||
  fail "unexpected backups"
for page in "$work/site"/*.htm "$work/site"/*.HTM; do
  [ "$(wc -c <"$page")" -eq "$(wc -c <"${page%.*}.bak")" ] || fail "$page changed its length"
done

# Which links resolve: all but the four the conversion cannot mend.
"$link_report" --list "$work/site" >"$work/links"
diff "$here/golden/sample-links.txt" "$work/links" || fail "links differ"
echo "sample conversion: ok"
