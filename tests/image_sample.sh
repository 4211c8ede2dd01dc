# What the tests of cachetree on disk images share, sourced by each: the
# sample as a DOS machine holds it, and how an export of it is compared.

# dos_sample FOLDER STEP: the sample in FOLDER under DOS names, all in
# capitals, each with a capture time of its own, STEP seconds after the one
# before, from 1997-06-01 18:00 UTC (FAT counts in steps of two seconds).
dos_sample() {
  local captured=865188000 file name
  mkdir -p "$1"
  for file in "$(dirname "${BASH_SOURCE[0]}")/../examples/cache"/*; do
    name=$(basename "$file" | tr 'a-z' 'A-Z')
    cp "$file" "$1/$name"
    touch -d "@$captured" "$1/$name"
    captured=$((captured + $2))
  done
}

# tree_files TREE: a tree's files with their times, then their digests,
# but for the start page, the manifest and the other files of the run's own.
tree_files() {
  (cd "$1" && find . -type f ! -name '@*' -printf '%T@ %p\n' | sort &&
     find . -type f ! -name '@*' -print0 | sort -z | xargs -0 sha1sum)
}

# listing TREE: tree_files, the manifest's first columns, and the start
# page without the notes on where its cache was read.
listing() {
  tree_files "$1" &&
    (cd "$1" && cut -f1-6 @manifest.tsv &&
     sed 's|</a> (recovered)</td>|</a></td>|' @index.html |
       grep -v -e 'keeps local times' -e 'deleted' -e 'recovered without')
}

# image_state IMAGE: an image's bytes and time, to show that no run
# changes it.
image_state() { sha1sum "$1" && stat -c '%Y %s' "$1"; }

# check_lost TREE SOURCE NAME: what an export with --deleted into TREE says
# of the cache file NAME, whose deleted entry does not read whole (SOURCE:
# its path as the run names it): its line on standard error
# ($work/stderr), its name on the start page, and a tree that is otherwise
# the export of the sample's folder ($work/dos) without it. Calls check.
check_lost() {
  grep -qx "cachetree: $2: deleted, not recoverable" "$work/stderr" ||
    { cat "$work/stderr" >&2; check "$3 not said to be lost"; }
  grep -q "deleted, not recoverable: $3" "$1/@index.html" || check "$3 not listed"
  rm -rf "$work/without" "$work/without.tree"
  cp -Rp "$work/dos" "$work/without"
  rm "$work/without/$3"
  (cd "$work" && "$cachetree" -q without without.tree >/dev/null) || true
  tree_files "$work/without.tree" | diff - <(tree_files "$1") >&2 ||
    check "other files than without $3"
}

# check_marked TREE RECOVERED: the cache files RECOVERED ("A, B") are the
# ones the manifest marks as recovered, and each is marked beside its
# address on the start page. Calls check.
check_marked() {
  local marked
  marked=$(awk -F'\t' 'NR > 1 && $7 == "recovered" { print $3 }' "$1/@manifest.tsv" |
    paste -sd, | sed 's/,/, /g')
  [ "$marked" = "$2" ] || check "marked in the manifest: $marked"
  [ "$(grep -c '</a> (recovered)</td>' "$1/@index.html")" = \
    "$(awk -F'\t' 'NR > 1 && $7 == "recovered" && $4 != ""' "$1/@manifest.tsv" | wc -l)" ] ||
    check "not marked beside their addresses"
}
