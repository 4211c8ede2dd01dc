#!/usr/bin/env bash
# Checks every local link of the sample's exported tree with linkchecker,
# starting at its start page @index.html, web addresses left out: no link may
# be broken, and the files checked are exactly those of a golden file.
#   tree_linkchecker_test.sh BINDIR
# Skipped (status 77) without linkchecker, except in CI, where it fails.
set -euo pipefail
export LC_ALL=C
bindir=$1
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

. "$here/check_tools.sh"
need_linkchecker

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Run as root, linkchecker reads the files as user nobody.
chmod 755 "$work"
"$here/../scripts/copy-sample" "$work/cache"
"$bindir/cachetree" -q "$work/cache" "$work/tree" >/dev/null

cd "$work"
status=0
timeout 300 linkchecker --no-status --verbose --output=csv --ignore-url='^(https?|ftp|mailto):' \
  "file://$work/tree/@index.html" >"$work/report" 2>"$work/log" || status=$?
[ "$status" -le 1 ] || { cat "$work/log" >&2; fail "linkchecker ended with status $status"; }

# valid and url for every URL checked, the tree's prefix removed.
grep -v '^#' "$work/report" | tail -n +2 |
  awk -F';' '{ print $7 " " $8 }' | sed "s|file://$work/tree/||" |
  grep -v -E ' (https?|ftp|mailto):' | sort -u >"$work/seen"
if ! diff "$here/golden/sample-tree-linkchecker.txt" "$work/seen"; then
  fail "linkchecker found other links"
fi
[ "$status" -eq 0 ] || fail "linkchecker found broken links"
echo "tree link check: ok ($(wc -l <"$work/seen") local URLs)"
