#!/usr/bin/env bash
# A table of pages, each read by headless Chromium at its own address and in
# the tree cachetree made of them: every link must lead, in the tree, to the
# file of the document the browser's own link leads to, or where the
# browser's link leads when no document of the tree has that address (see
# links_in_browser.mjs). The pages are the cases/*.sh files: each calls
#   page ADDRESS CONTENT_TYPE FORMAT      a page to check
#   document ADDRESS CONTENT_TYPE EXTENSION FORMAT   a document links lead to
# with the bytes given as a printf format. All cases go into one cache, so
# each file keeps to hosts of its own.
#   browser_links_test.sh BINDIR NODE_DIR
# The browser is $CHROMIUM, or chromium found on PATH. Without one the test
# is skipped (status 77), except in CI, where it fails. With SHOW_LINKS=1
# every page and link is printed, as the browser read them.
set -euo pipefail
export LC_ALL=C
bindir=$(cd "$1" && pwd)
node_dir=$(mkdir -p "$2" && cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$here/../check_tools.sh"
need_chromium "$work/profile"
bash "$here/../node_tools/install.sh" "$node_dir" "$here/links_in_browser.mjs"

mkdir "$work/cache"
printf 'WTALK 1.5.1 CACHE INDEX\r\n' >"$work/cache/index.lst"
count=0
cases=()
add_record() {  # ADDRESS CONTENT_TYPE EXTENSION FORMAT
  count=$((count + 1))
  local name
  name=$(printf 'C%06d.%s' "$count" "$3")
  # shellcheck disable=SC2059  # the format is the case's bytes
  printf -- "$4" >"$work/cache/$name"
  printf '%s\f C:\\WTALK\\CACHE\\%s %d 1997-06-01 18:00 %s\r\n' \
    "$1" "$name" "$(wc -c <"$work/cache/$name")" "$2" >>"$work/cache/index.lst"
  last_file="$work/cache/$name"
}
page() {
  add_record "$1" "$2" HTM "$3"
  cases+=("$(node -e 'console.log(JSON.stringify({address: process.argv[1], contentType: process.argv[2], file: process.argv[3]}))' "$1" "$2" "$last_file")")
}
document() { add_record "$1" "$2" "$3" "$4"; }
for file in "$here"/cases/*.sh; do
  # shellcheck source=/dev/null
  . "$file"
done
(IFS=,; printf '[%s]\n' "${cases[*]}") >"$work/cases.json"

"$bindir/cachetree" -q "$work/cache" "$work/tree" >"$work/summary" || fail "cachetree failed"
if ! CHROMIUM="$browser" timeout 300 node "$node_dir/links_in_browser.mjs" "$work/cases.json" \
       "$work/tree" >"$work/seen" 2>"$work/browser.log"; then
  grep -B1 -e MISMATCH -e MISSING "$work/seen" | head -40 >&2 || true
  tail -5 "$work/browser.log" >&2
  fail "$(grep -c -e MISMATCH -e MISSING "$work/seen" || true) links lead elsewhere in the tree than in the browser"
fi
if [ -n "${SHOW_LINKS:-}" ]; then cat "$work/seen"; fi
echo "browser links: $(grep -c '^page ' "$work/seen") pages, $(grep -c '^link ' "$work/seen") links, all as in the browser"
