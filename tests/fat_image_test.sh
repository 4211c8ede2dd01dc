#!/usr/bin/env bash
# The sample as a user gets it off a DOS disk: a FAT image holding the cache
# under the names a DOS machine gives its files, all in capitals (INDEX.LST,
# C000001.HTM), each with its own capture time, copied out with
# "mcopy -s -m" as the README says. The copy keeps those names and times,
# and it converts and exports to the same results as the sample itself.
#   fat_image_test.sh BINDIR LINK_REPORT TREE_BINDIR
set -euo pipefail
export LC_ALL=C
# FAT keeps local times; one zone for the copy in and the copy out.
export TZ=UTC
PATH=$PATH:/usr/sbin:/sbin
bindir=$1
link_report=$2
tree_bindir=$3
here=$(cd "$(dirname "$0")" && pwd)
sample="$here/../examples/cache"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

for tool in mkfs.vfat mmd mcopy; do
  command -v "$tool" >/dev/null || { echo "SKIP: no $tool (dosfstools, mtools)"; exit 77; }
done

# Each file of the sample under its DOS name, with a capture time of its
# own, two minutes apart (FAT counts in steps of two seconds). mcopy would
# keep a name with small letters as a long name, so each goes in by its
# capital name. $work/times holds each name and its time for the checks.
mkdir "$work/dos"
captured=865188000  # 1997-06-01 18:00 UTC
for file in "$sample"/*; do
  name=$(basename "$file" | tr 'a-z' 'A-Z')
  cp "$file" "$work/dos/$name"
  touch -d "@$captured" "$work/dos/$name"
  printf '%s %s\n' "$name" "$captured" >>"$work/times"
  captured=$((captured + 120))
done

image="$work/disk.img"
mkfs.vfat -C "$image" 1440 >/dev/null
mmd -i "$image" ::/WTALK ::/WTALK/CACHE
mcopy -m -i "$image" "$work/dos"/* ::/WTALK/CACHE/
(cd "$work" && mcopy -s -m -i "$image" ::/WTALK/CACHE cache)

# The copy holds every file by its capital name, with its time.
(cd "$work/cache" && ls) >"$work/names"
cut -d' ' -f1 "$work/times" | diff - "$work/names" || fail "other names came off the image"
while read -r name captured; do
  [ "$(stat -c %Y "$work/cache/$name")" = "$captured" ] || fail "$name lost its time"
  cmp "$work/dos/$name" "$work/cache/$name" || fail "$name changed"
done <"$work/times"

bash "$here/sample_conversion_test.sh" "$bindir" "$link_report" "$work/cache" ||
  fail "quilbex and salvorin on the copy"
bash "$here/tree_sample_test.sh" "$tree_bindir" "$bindir/quilbex" "$work/cache" ||
  fail "cachetree on the copy"
echo "FAT image: ok"
