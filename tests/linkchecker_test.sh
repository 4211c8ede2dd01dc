#!/usr/bin/env bash
# Checks every link of the converted sample with linkchecker, starting at its
# start page, and asserts exactly which links resolve: all but the four the
# conversion cannot mend (a name cut to 8.3, a page in a subdirectory, a
# record without a file name, a missing cache file).
#   linkchecker_test.sh BINDIR
# Skipped (status 77) without linkchecker, except in CI, where it fails.
set -euo pipefail
export LC_ALL=C
bindir=$1
here=$(cd "$(dirname "$0")" && pwd)

. "$here/check_tools.sh"
need_linkchecker

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Run as root, linkchecker reads the files as user nobody.
chmod 755 "$work"
"$here/../scripts/convert-sample" "$bindir" "$work/site" >/dev/null

cd "$work"
status=0
timeout 300 linkchecker --no-status --verbose --output=csv --ignore-url='^(https?|mailto):' \
  "file://$work/site/index.htm" >"$work/report" 2>"$work/log" || status=$?
# Status 1 means broken links were found, which the sample has.
[ "$status" -le 1 ] || { cat "$work/log" >&2; exit 1; }

# valid;url for every URL checked, the directory's prefix removed.
grep -v '^#' "$work/report" | tail -n +2 |
  awk -F';' '{ print $7 " " $8 }' | sed "s|file://$work/site/||" |
  grep -v -E ' (https?|mailto):' | sort -u >"$work/seen"
if ! diff "$here/golden/sample-linkchecker.txt" "$work/seen"; then
  echo "FAIL: linkchecker found other links" >&2
  exit 1
fi
echo "link check: ok"
