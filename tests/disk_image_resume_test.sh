#!/usr/bin/env bash
# cachetree --deleted and the exports that a rerun finishes, on FAT images
# made here with mkfs.vfat and mtools. Deleted files that no record names go
# to @recovered/, each from its own entry: two whose deleted names are one
# (FAT overwrites a name's first byte) both, under unique names, and one
# whose deleted name is a live file's with its own bytes. An export cut
# short (a file size limit ends the run at its start page) is refused,
# changing nothing, when rerun with other options; a file whose time is not
# the one the export gives it is named and left; two caches cut short in
# the second, and a --deleted export with such a file, are finished by the
# same command as an uninterrupted run writes them. A folder that the run
# did not make and is not finishing is never written into. The folders of
# several caches have portable names.
#   disk_image_resume_test.sh TREE_BINDIR
set -euo pipefail
export LC_ALL=C
export TZ=UTC
PATH=$PATH:/usr/sbin:/sbin
cachetree=$(cd "$1" && pwd)/cachetree
here=$(cd "$(dirname "$0")" && pwd)
source "$here/image_sample.sh"
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
failures=0
check() { echo "FAIL: $case: $*" >&2; failures=$((failures + 1)); }

for tool in mkfs.vfat mmd mcopy mdel mkfs.ext2 python3; do
  command -v "$tool" >/dev/null ||
    { echo "SKIP: no $tool (dosfstools, mtools, e2fsprogs, python3)"; exit 77; }
done
"$cachetree" --help | grep -q -- '--list' || { echo "SKIP: cachetree reads no disk images"; exit 77; }

# The sample under DOS names with capture times; tiny/ a cache of one small
# file, whose start page is shorter than the limit that cuts the sample's.
dos_sample "$work/dos" 120
mkdir "$work/tiny"
printf 'WTALK 1.5.1 CACHE INDEX\r\nhttp://h.example/a.txt\fC:\\WTALK\\CACHE\\C000001.TXT 3 1997-06-01 18:00 text/plain\r\n' \
  >"$work/tiny/INDEX.LST"
printf 'abc' >"$work/tiny/C000001.TXT"
touch -d @865188000 "$work/tiny"/*

# image NAME FOLDER SOURCE [FOLDER SOURCE]: a floppy holding the caches.
image() {
  local image="$work/$1.img"
  shift
  rm -f "$image"
  mkfs.vfat -C "$image" 1440 >/dev/null
  while [ $# -gt 0 ]; do
    local path=""
    for part in $(echo "$1" | tr '/' ' '); do
      path="$path/$part"
      mmd -i "$image" "::$path" 2>/dev/null || true
    done
    mcopy -m -i "$image" "$2"/* "::$1/"
    shift 2
  done
}
# deleted IMAGE NAME=BYTES...: files put into the sample's folder of the
# image, one after the other, then deleted.
deleted() {
  local image="$work/$1.img" named
  shift
  mkdir -p "$work/put"
  for named in "$@"; do
    printf '%s' "${named#*=}" >"$work/put/${named%%=*}"
    touch -d @865200000 "$work/put/${named%%=*}"
    mcopy -m -i "$image" "$work/put/${named%%=*}" ::/WTALK/CACHE/
  done
}
# The mark a later name takes in the tree: '~' and the FNV-1a 64 hash of
# its name folded to 32 bits.
hash_mark() {
  python3 -c 'import sys
h = 0xcbf29ce484222325
for b in sys.argv[1].encode():
    h = ((h ^ b) * 0x100000001b3) % 2**64
print("~%08x" % ((h >> 32) ^ (h & 0xffffffff)))' "$1"
}
# A folder's every name with its kind, every file's digest, and the time of
# each but the top files, which have the time they were written.
state() {
  (cd "$1" && find . ! -type f -printf '%y %p\n' | sort &&
     find . -type f ! -name '@*' -printf '%T@ %p\n' | sort && find . -type f -print0 | sort -z |
     xargs -0 -r sha1sum)
}
# cut_short KIBIBYTES IMAGE OUT [OPTION...]: an export ended by the file size
# limit as by a crash, at the first file that passes it.
cut_short() {
  local limit=$1 image=$2 out=$3
  shift 3
  { (ulimit -f "$limit" && exec "$cachetree" -q "$@" "$image" "$out") >/dev/null 2>&1; } 2>/dev/null ||
    true
}

# Deleted files that no record names. Columns: name, files put into the
# cache folder in order (NAME=BYTES), those then deleted, what @recovered/
# holds (WRITTEN=PUT, the file it is a copy of), the start page's note.
mark=$(hash_mark _ORPHAN.HTM)
while IFS='|' read -r case put gone expected note; do
  image orphans WTALK/CACHE "$work/dos"
  rm -rf "$work/put"
  eval "deleted orphans $put"
  for name in $gone; do mdel -i "$work/orphans.img" "::/WTALK/CACHE/$name"; done
  out="$work/orphans.tree"
  rm -rf "$out"
  status=0
  "$cachetree" -q --deleted "$work/orphans.img" "$out" >"$work/stdout" 2>"$work/stderr" ||
    status=$?
  [ "$status" -eq 0 ] && [ ! -s "$work/stderr" ] || { cat "$work/stderr" >&2; check "status $status"; }
  expected=${expected//MARK/$mark}
  names=$(for pair in $expected; do echo "${pair%%=*}"; done | sort | paste -sd' ')
  [ "$(ls -A "$out/@recovered" | sort | paste -sd' ')" = "$names" ] ||
    check "@recovered holds $(ls -A "$out/@recovered" | paste -sd' ')"
  for pair in $expected; do
    cmp -s "$work/put/${pair#*=}" "$out/@recovered/${pair%%=*}" || check "${pair%%=*} is not ${pair#*=}"
    [ "$(stat -c %Y "$out/@recovered/${pair%%=*}")" = 865200000 ] || check "${pair%%=*}: other time"
  done
  note=${note//MARK/$mark}
  grep -qF "<p class=\"note\">$note</p>" "$out/@index.html" || check "no note: $note"
  grep -qxF "$note" "$work/stdout" || check "not in the summary: $note"
  [ ! -e "$out/@unfinished.txt" ] || check "unfinished"
done <<'EOF_CASES'
two deleted names that are one|AORPHAN.HTM='<html>a</html>' BORPHAN.HTM='<html>b</html>'|AORPHAN.HTM BORPHAN.HTM|_ORPHAN.HTM=AORPHAN.HTM _ORPHANMARK.HTM=BORPHAN.HTM|recovered without an address, named by no record: @recovered/_ORPHAN.HTM (text/html), _ORPHAN.HTM as @recovered/_ORPHANMARK.HTM (text/html)
a deleted name that a live file has|_LIVE.HTM='<html>live</html>' QLIVE.HTM='<html>deleted</html>'|QLIVE.HTM|_LIVE.HTM=QLIVE.HTM|recovered without an address, named by no record: @recovered/_LIVE.HTM (text/html)
EOF_CASES

# Exports cut short and run again. The file size limit of 8 KiB ends a run
# at the sample's start page (11 KiB), every document written; the tiny
# cache's whole export is under it. Columns: name, image, the first run's
# options, what changes between the runs, the rerun's options, its status,
# its standard error (OUT for the output folder), and what it leaves:
# "finished" (what an uninterrupted run with the rerun's options writes),
# "unchanged" (all as the cut run left it).
image sample WTALK/CACHE "$work/dos"
image orphan WTALK/CACHE "$work/dos"
deleted orphan EXTRA.BIN='<html><title>Lost</title>kept</html>'
mdel -i "$work/orphan.img" ::/WTALK/CACHE/EXTRA.BIN
image two A/CACHE "$work/tiny" B/CACHE "$work/dos"
while IFS='|' read -r case kind first between rerun expected_status errors outcome; do
  out="$work/cut.tree"
  rm -rf "$out" "$work/clean.tree"
  cut_short 8 "$work/$kind.img" "$out" $first
  [ -e "$out/@unfinished.txt" ] || { check "the first run finished"; continue; }
  eval "$between"
  before=$(state "$out")
  status=0
  "$cachetree" -q $rerun "$work/$kind.img" "$out" >"$work/stdout" 2>"$work/stderr" || status=$?
  [ "$status" -eq "$expected_status" ] || check "status $status"
  [ "$(cat "$work/stderr")" = "${errors//OUT/$out}" ] || check "other errors: $(cat "$work/stderr")"
  case $outcome in
    finished)
      "$cachetree" -q $rerun "$work/$kind.img" "$work/clean.tree" >/dev/null 2>&1 ||
        check "the clean run failed"
      diff <(state "$work/clean.tree") <(state "$out") >&2 || check "not the clean tree"
      [ -z "$(find "$out" -name @unfinished.txt)" ] || check "a mark is left" ;;
    unchanged)
      [ "$(state "$out")" = "$before" ] || check "the folder changed" ;;
  esac
done <<'EOF_CASES'
another --timezone|sample|--timezone +05:00||--timezone +01:00|1|cachetree: OUT: an unfinished export with --timezone +05:00 (this run: --timezone +01:00): run it with the same options, or export into another folder|unchanged
no --timezone|sample|--timezone +05:00|||1|cachetree: OUT: an unfinished export with --timezone +05:00 (this run: no options): run it with the same options, or export into another folder|unchanged
no --deleted|orphan|--deleted|||1|cachetree: OUT: an unfinished export with --deleted (this run: no options): run it with the same options, or export into another folder|unchanged
--deleted added|orphan|||--deleted|1|cachetree: OUT: an unfinished export with no options (this run: --deleted): run it with the same options, or export into another folder|unchanged
a file whose time changed|sample||touch -d @865000000 "$out/www.riverside-rowing.example/news.html"||1|cachetree: OUT/www.riverside-rowing.example/news.html: not the file this export writes there, so left as it is (written by another program, or the cache changed): move it away and run the same command again|unchanged
the same options|sample|--timezone +05:00||--timezone +05:00|0||finished
two caches cut in the second|two||||0||finished
a --deleted export with a file no record names|orphan|--deleted||--deleted|0||finished
EOF_CASES

# A folder the run did not make and is not finishing: never written into.
# Columns: name, what the folder holds (made by a command), the options,
# the image, the standard error (a pattern; OUT for the folder).
image tinyone WTALK/CACHE "$work/tiny"
while IFS='|' read -r case make options kind errors; do
  out="$work/home"
  rm -rf "$out"
  eval "$make"
  before=$(state "$out")
  status=0
  "$cachetree" -q $options "$work/$kind.img" "$out" >/dev/null 2>"$work/stderr" || status=$?
  [ "$status" -eq 1 ] || check "status $status"
  # shellcheck disable=SC2053
  [[ "$(cat "$work/stderr")" == ${errors//OUT/$out} ]] || check "other errors: $(cat "$work/stderr")"
  [ "$(state "$out")" = "$before" ] || check "the folder changed"
done <<'EOF_CASES'
a folder of notes|mkdir "$out" && echo mine >"$out/notes.txt"|--deleted|orphan|cachetree: OUT: folder is not empty
a folder of notes, two caches|mkdir "$out" && echo mine >"$out/notes.txt"||two|cachetree: OUT: folder is not empty
another cache's unfinished export|cut_short 2 "$work/tinyone.img" "$out"|--deleted|orphan|cachetree: OUT: an unfinished export of another cache (*/tinyone.img:/WTALK/CACHE, index.lst: * bytes, SHA-1 *): finish it with that cache, or export into another folder
an unfinished export of two caches|cut_short 8 "$work/two.img" "$out"|--deleted|orphan|cachetree: OUT: folder is not empty
EOF_CASES

# The folders of several caches, on an ext2 image whose folders have names
# that FAT cannot hold: portable as the tree's names, never hidden.
case="folder names"
mkdir -p "$work/ext2/dot." "$work/ext2/.cache"
cp -p "$work/tiny"/* "$work/ext2/dot./"
cp -p "$work/tiny"/* "$work/ext2/.cache/"
mkfs.ext2 -q -d "$work/ext2" "$work/ext2.img" 2048 >/dev/null
"$cachetree" -q "$work/ext2.img" "$work/named" >/dev/null 2>"$work/stderr" || check "status $?"
[ "$(ls -A "$work/named" | paste -sd' ')" = "@index.html _.cache dot%2E" ] ||
  check "folders $(ls -A "$work/named" | paste -sd' ')"
grep -q '<a href="dot%2E/@index.html">/dot.</a>' "$work/named/@index.html" ||
  check "the start page does not lead to dot%2E"

[ "$failures" -eq 0 ] || fail "$failures checks failed"
echo "disk images, recovered and resumed: ok"
