#!/usr/bin/env bash
# The bundled sample, with its capture times, exported with cachetree and
# checked byte for byte: the files and folders of the tree, the manifest and
# the summary against golden files; every document that is no page the very
# bytes of its cache file, and every document the time of its cache file; a
# second run into the same folder refused with status 1, changing nothing;
# and the cache as it was. Then the sample as copies change it: its index
# with LF and with mixed line ends read whole, with a note; and the cache
# after quilbex R, told apart. CACHE, a copy of the sample made some other
# way, gives the same results but for the capture times it holds, which
# each file of the tree still has (a FAT disk keeps times to two seconds).
#   tree_sample_test.sh BINDIR QUILBEX [CACHE]
set -euo pipefail
export LC_ALL=C
bindir=$(cd "$1" && pwd)
quilbex=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The folder and every name below it with its type, mode and time, then the
# SHA-1 of every file.
listing() {
  (cd "$1" && find . -printf '%y %m %T@ %p\n' | sort &&
     find . -type f -print0 | sort -z | xargs -0 sha1sum)
}

if [ -n "${3:-}" ]; then
  # The copy keeps the files' times: a cache copied with them holds the
  # capture times.
  cp -Rp "$3" "$work/cache"
  manifest_fields() { cut -f1-5 "$1"; }
else
  "$here/../scripts/copy-sample" "$work/cache"
  manifest_fields() { cat "$1"; }
fi
listing "$work/cache" >"$work/cache-before"
cd "$work"
status=0
"$bindir/cachetree" cache tree >stdout 2>stderr || status=$?
[ "$status" -eq 0 ] || { cat stderr >&2; fail "cachetree ended with status $status"; }
[ ! -s stderr ] || { cat stderr >&2; fail "cachetree wrote errors"; }
diff "$here/golden/sample-tree-summary.txt" stdout || fail "other summary"
(cd tree && find . -mindepth 1 -printf '%y %P\n' | sort) >files
diff "$here/golden/sample-tree-files.txt" files || fail "other files and folders"
diff <(manifest_fields "$here/golden/sample-tree-manifest.tsv") <(manifest_fields tree/@manifest.tsv) ||
  fail "other manifest"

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

# Pages and copies alike have the time of their cache file, to the part of a
# second; a file that two records share (a folder's address and its
# index.html) has the time of the first.
while IFS=$'\t' read -r number cache_file local_path; do
  printf -v cache_file '%b' "$cache_file"
  printf -v local_path '%b' "$local_path"
  [ "$(stat -c %.9Y "tree/$local_path")" = "$(stat -c %.9Y "cache/$cache_file")" ] ||
    fail "record $number: $local_path has not the time of $cache_file"
done < <(awk -F'\t' 'NR > 1 && $4 != "" && !seen[$4]++ { print $1 "\t" $3 "\t" $4 }' tree/@manifest.tsv)

listing tree >tree-before
status=0
"$bindir/cachetree" cache tree >stdout 2>stderr || status=$?
[ "$status" -eq 1 ] || fail "a second run into tree ended with status $status"
grep -q '^cachetree: tree: ' stderr || { cat stderr >&2; fail "a second run did not name the folder"; }
listing tree | diff tree-before - || fail "a second run changed the tree"

listing cache | diff cache-before - || fail "the cache changed"

# LF line ends (a copy as text) and LF on every other line: the same tree,
# the note before the line to open. The index may have another letter case.
index=$(cd cache && ls | grep -ix 'index.lst')
for ends in lf mixed; do
  cp -Rp cache "cache-$ends"
  case $ends in
    lf) sed -i 's/\r$//' "cache-$ends/$index"; note="index.lst has LF line ends: it was copied as text; read anyway" ;;
    mixed) sed -i '2~2s/\r$//' "cache-$ends/$index"; note="index.lst has mixed line ends (CR LF and LF): read anyway" ;;
  esac
  ! cmp -s "cache/$index" "cache-$ends/$index" || fail "$ends: the index kept its line ends"
  status=0
  "$bindir/cachetree" "cache-$ends" "tree-$ends" >stdout 2>stderr || status=$?
  [ "$status" -eq 0 ] || { cat stderr >&2; fail "$ends: cachetree ended with status $status"; }
  [ ! -s stderr ] || { cat stderr >&2; fail "$ends: cachetree wrote errors"; }
  { head -n -1 "$here/golden/sample-tree-summary.txt" | sed "s|written to tree,|written to tree-$ends,|"
    echo "$note"; echo "open tree-$ends/@index.html"; } | diff - stdout || fail "$ends: other summary"
  cmp tree/@manifest.tsv "tree-$ends/@manifest.tsv" || fail "$ends: other manifest"
  grep -qF "<p class=\"note\">$note</p>" "tree-$ends/@index.html" || fail "$ends: no note on the start page"
done

# After quilbex R the cache files have their document names.
cp -Rp cache cache-renamed
(cd cache-renamed && "$quilbex" R >/dev/null)
status=0
"$bindir/cachetree" cache-renamed tree-renamed >stdout 2>stderr || status=$?
[ "$status" -eq 0 ] || { cat stderr >&2; fail "renamed: cachetree ended with status $status"; }
grep -qx 'cache-renamed looks converted by quilbex R (index.htm is there, C000001.HTM is not): cachetree needs the cache as the browser left it' stdout ||
  { cat stdout >&2; fail "renamed: no word of quilbex R"; }
echo "tree sample: ok ($copies documents copied as they were; LF and mixed line ends; renamed by quilbex R)"
