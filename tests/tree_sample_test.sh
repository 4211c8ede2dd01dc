#!/usr/bin/env bash
# The bundled sample exported with cachetree, checked byte for byte: the
# files and folders of the tree, the manifest and the summary against golden
# files; every document that is no page the very bytes of its cache file; a
# second run into the same folder refused with status 1, changing nothing;
# and the cache as it was. CACHE, a copy of the sample made some other way,
# gives the same results.
#   tree_sample_test.sh BINDIR [CACHE]
set -euo pipefail
export LC_ALL=C
bindir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
cache=$(cd "${2:-$here/../examples/cache}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The folder and every name below it with its type, mode and time, then the
# SHA-1 of every file.
listing() {
  (cd "$1" && find . -printf '%y %m %T@ %p\n' | sort &&
     find . -type f -print0 | sort -z | xargs -0 sha1sum)
}

# The copy keeps the files' times: a cache copied with them holds the
# capture times.
cp -Rp "$cache" "$work/cache"
listing "$work/cache" >"$work/cache-before"
cd "$work"
status=0
"$bindir/cachetree" cache tree >stdout 2>stderr || status=$?
[ "$status" -eq 0 ] || { cat stderr >&2; fail "cachetree ended with status $status"; }
[ ! -s stderr ] || { cat stderr >&2; fail "cachetree wrote errors"; }
diff "$here/golden/sample-tree-summary.txt" stdout || fail "other summary"
(cd tree && find . -mindepth 1 -printf '%y %P\n' | sort) >files
diff "$here/golden/sample-tree-files.txt" files || fail "other files and folders"
cmp "$here/golden/sample-tree-manifest.tsv" tree/@manifest.tsv || fail "other manifest"

# The manifest's fields are written with \t, \\ and \xHH, as printf %b reads them.
copies=0
while IFS=$'\t' read -r number cache_file local_path; do
  printf -v cache_file '%b' "$cache_file"
  printf -v local_path '%b' "$local_path"
  case "${local_path,,}" in *.htm | *.html) continue ;; esac
  cmp "cache/$cache_file" "tree/$local_path" || fail "record $number: $local_path is not $cache_file"
  copies=$((copies + 1))
done < <(awk -F'\t' 'NR > 1 && $4 != "" { print $1 "\t" $3 "\t" $4 }' tree/@manifest.tsv)
[ "$copies" -gt 0 ] || fail "no document besides pages"

listing tree >tree-before
status=0
"$bindir/cachetree" cache tree >stdout 2>stderr || status=$?
[ "$status" -eq 1 ] || fail "a second run into tree ended with status $status"
grep -q '^cachetree: tree: ' stderr || { cat stderr >&2; fail "a second run did not name the folder"; }
listing tree | diff tree-before - || fail "a second run changed the tree"

listing cache | diff cache-before - || fail "the cache changed"
echo "tree sample: ok ($copies documents copied as they were)"
