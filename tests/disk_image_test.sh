#!/usr/bin/env bash
# cachetree on disk images made here with mkfs.vfat, sfdisk and mtools, the
# sample put on them under DOS names with its capture times (mcopy -m): a
# floppy (FAT12), FAT16 and FAT32 without a partition table, a disk with a
# partition table and its FAT partition at an offset, letter cases, several
# caches on one image. Each export equals the export of the sample's DOS
# copy as a folder, file times included, but for the start page's note on
# FAT's local times; the image is never changed. Then deletions (mdel, one
# cache file's clusters overwritten by a later file, mdeltree of the whole
# folder): with --deleted the deleted cache files come back byte for byte
# and are named, the overwritten one is not recoverable and is left out, and
# nothing else differs. Last, files that are no images are refused.
#   disk_image_test.sh TREE_BINDIR
set -euo pipefail
export LC_ALL=C
# FAT keeps local times: one zone for the copy in and the reading.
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

for tool in mkfs.vfat mmd mcopy mdel mdeltree sfdisk python3; do
  command -v "$tool" >/dev/null ||
    { echo "SKIP: no $tool (dosfstools, mtools, fdisk, python3)"; exit 77; }
done
[ -f /usr/share/zoneinfo/right/UTC ] || { echo "SKIP: no zone database (tzdata)"; exit 77; }
"$cachetree" --help | grep -q -- '--list' || { echo "SKIP: cachetree reads no disk images"; exit 77; }

# The sample under DOS names, each with its own time two minutes apart;
# small/ the same with index.lst in small letters, which mcopy keeps as a
# long name.
dos_sample "$work/dos" 120
mkdir "$work/small"
cp -p "$work/dos"/* "$work/small/"
mv "$work/small/INDEX.LST" "$work/small/index.lst"

# The export of the folder that every image's export must equal.
(cd "$work" && "$cachetree" -q dos reference >/dev/null) || fail "cachetree on the folder"

listing "$work/reference" >"$work/reference.listing"


# make_image KIND IMAGE: an empty image; prints the mtools drive's image
# argument (with the partition's offset).
make_image() {
  case $1 in
    floppy) mkfs.vfat -C "$2" 1440 >/dev/null && echo "$2" ;;
    fat16) mkfs.vfat -F 16 -C "$2" 20480 >/dev/null && echo "$2" ;;
    fat32) mkfs.vfat -F 32 -C "$2" 40960 >/dev/null && echo "$2" ;;
    partitioned)
      truncate -s 40M "$2"
      printf 'label: dos\nstart=2048, type=6\n' | sfdisk -q "$2"
      mkfs.vfat --offset 2048 -F 16 "$2" $(((40 * 2048 - 2048) / 2)) >/dev/null
      echo "$2@@1M" ;;
  esac
}

# put DRIVE FOLDER SOURCE: the files of SOURCE into FOLDER of the image.
put() {
  local path=""
  for part in $(echo "$2" | tr '/' ' '); do
    path="$path/$part"
    mmd -i "$1" "::$path" 2>/dev/null || true
  done
  mcopy -m -i "$1" "$3"/* "::$2/"
}

# Case table: name, image kind, cache folder, source, the partition in
# --list and --cache ("" for none).
while IFS='|' read -r case kind folder source partition; do
  image="$work/$case.img"
  drive=$(make_image "$kind" "$image")
  put "$drive" "$folder" "$work/$source"
  before=$(image_state "$image")
  label=${partition:+partition $partition, }
  fat=$( [ "$kind" = floppy ] && echo FAT12 || echo "${kind/partitioned/fat16}" | tr 'a-z' 'A-Z')
  expected="$label/$folder ($fat): 28 records, 1997-06-01 18:00:00 UTC to 1997-06-01 18:52:00 UTC
$fat keeps local times without a zone: taken as UTC (give the zone with --timezone)"
  [ "$("$cachetree" --list "$image")" = "$expected" ] || check "other list: $("$cachetree" --list "$image")"
  out="$work/$case.tree"
  status=0
  "$cachetree" -q "$image" "$out" >"$work/stdout" 2>"$work/stderr" || status=$?
  [ "$status" -eq 0 ] && [ ! -s "$work/stderr" ] || { cat "$work/stderr" >&2; check "status $status"; }
  listing "$out" | diff "$work/reference.listing" - >/dev/null || check "other export"
  grep -q 'keeps local times without a zone: taken as UTC' "$out/@index.html" ||
    check "no note on the times"
  [ "$(image_state "$image")" = "$before" ] || check "the image changed"
done <<'EOF'
floppy|floppy|WTALK/CACHE|dos|
fat16 small index.lst|fat16|WEB/CACHE|small|
fat32|fat32|CACHE|dos|
partitioned fat16|partitioned|WTALK/CACHE|dos|1
EOF

# Two caches on one image: each into its own folder under one start page;
# --cache takes one alone.
case="two caches"
image="$work/two.img"
drive=$(make_image fat16 "$image")
put "$drive" A/CACHE "$work/dos"
put "$drive" B/CACHE "$work/small"
"$cachetree" -q "$image" "$work/two" >/dev/null 2>"$work/stderr" || check "status $?"
for name in A_CACHE B_CACHE; do
  listing "$work/two/$name" | diff "$work/reference.listing" - >/dev/null || check "other $name"
  grep -q "<a href=\"$name/@index.html\">/${name/_//}</a> (FAT16)" "$work/two/@index.html" ||
    check "the start page does not lead to $name"
done
# --cache as --list shows it, or in any letter case, relative, with a slash
# at its end, or in DOS form.
for given in /B/CACHE b/cache/ 'C:\B\CACHE' '\b\Cache\'; do
  rm -rf "$work/one"
  "$cachetree" -q --cache "$given" "$image" "$work/one" >/dev/null || check "--cache $given"
  listing "$work/one" | diff "$work/reference.listing" - >/dev/null ||
    check "other export of --cache $given"
done
status=0
"$cachetree" --cache /C "$image" "$work/none" 2>"$work/stderr" || status=$?
[ "$status" -eq 1 ] && grep -q 'no cache of the path /C' "$work/stderr" || check "--cache of no cache"
# A command line refused for an option is refused once, before anything is
# made, however many caches the image holds.
status=0
"$cachetree" --bogus "$image" "$work/bogus" 2>"$work/stderr" || status=$?
[ "$status" -eq 2 ] && [ "$(grep -c 'unknown option --bogus' "$work/stderr")" -eq 1 ] &&
  [ ! -e "$work/bogus" ] || check "an unknown option ended with $status"

# Many pages, read by the workers at once, every seventh longer than one
# read; the index names every other cache file in small letters, the image
# holds them all in capitals, and the last record names a file the folder
# lacks: the export equals that of the same files copied off the image.
case="many pages"
mkdir "$work/many"
awk -v dir="$work/many" 'BEGIN {
  index_file = dir "/INDEX.LST"; printf "WTALK 1.5.1 CACHE INDEX\r\n" > index_file
  for (i = 1; i <= 400; i++) {
    cache = sprintf(i % 2 ? "C%06d.HTM" : "c%06d.htm", i)
    printf "http://www.example.com/docs/page%05d.html\fC:\\WTALK\\CACHE\\%s 2048\r\n", i, cache > index_file
    if (i == 400) break
    f = sprintf("%s/C%06d.HTM", dir, i)
    printf "<html><title>%d</title><a href=\"page%05d.html\">next</a>\n", i, i + 1 > f
    for (j = 0; j < (i % 7 ? 20 : 4000); j++) printf "<p>%d line %d <a href=page%05d.html#%d>back</a>\n", i, j, i - 1, j > f
    close(f) } }'
image="$work/many.img"
drive=$(make_image fat32 "$image")
put "$drive" WTALK/CACHE "$work/many"
mcopy -s -m -i "$drive" ::/WTALK/CACHE "$work/many.copied"
(cd "$work" && "$cachetree" -q many.copied many.reference >/dev/null 2>&1) || true
listing "$work/many.reference" >"$work/many.listing"
status=0
"$cachetree" -q "$image" "$work/many.tree" >/dev/null 2>"$work/stderr" || status=$?
[ "$status" -eq 0 ] && [ ! -s "$work/stderr" ] || { cat "$work/stderr" >&2; check "status $status"; }
listing "$work/many.tree" | diff "$work/many.listing" - >/dev/null || check "other export"
[ "$(ls "$work/many.tree/www.example.com/docs" | wc -l)" -eq 399 ] &&
  grep -q '	c000400.htm		cache file missing	' "$work/many.tree/@manifest.tsv" ||
  check "not every page written"

# The zone given for FAT's times: one hour east of UTC, each time an hour
# earlier.
case="timezone"
"$cachetree" -q --timezone +01:00 "$work/floppy.img" "$work/zoned" >/dev/null || check "status $?"
[ "$(stat -c %Y "$work/zoned/www.riverside-rowing.example/index.html")" = \
  "$(($(stat -c %Y "$work/reference/www.riverside-rowing.example/index.html") - 3600))" ] ||
  check "times not in the zone"
grep -q 'taken as +01:00' "$work/zoned/@index.html" || check "no note on the zone"
status=0
"$cachetree" --timezone Mars/Olympus "$work/floppy.img" "$work/z2" 2>/dev/null || status=$?
[ "$status" -eq 2 ] || check "an unknown zone ended with $status"
# Zone names of the system's database: only its compiled zones, and none
# that counts leap seconds (the C library would move each time by them).
# Columns: zone, status, seconds east of UTC on 1997-06-01 or the refusal.
while IFS='|' read -r zone expected east; do
  case="timezone $zone"
  out="$work/zone.tree"
  rm -rf "$out"
  status=0
  "$cachetree" -q --timezone "$zone" "$work/floppy.img" "$out" >/dev/null 2>"$work/stderr" ||
    status=$?
  [ "$status" -eq "$expected" ] || { check "status $status"; continue; }
  if [ "$expected" -eq 2 ]; then
    [ "$(head -1 "$work/stderr")" = "cachetree: $east" ] && [ ! -e "$out" ] ||
      check "other refusal: $(head -1 "$work/stderr")"
    continue
  fi
  [ "$(stat -c %Y "$out/www.riverside-rowing.example/index.html")" = \
    "$(($(stat -c %Y "$work/reference/www.riverside-rowing.example/index.html") - east))" ] ||
    check "times not in the zone"
  grep -q "taken as $zone (--timezone)" "$out/@index.html" || check "no note on the zone"
done <<'EOF'
Europe/Berlin|0|7200
posix/Europe/Berlin|0|7200
UTC|0|0
leapseconds|2|unknown time zone leapseconds (give +HH:MM, -HH:MM or a zone name)
right/UTC|2|time zone right/UTC counts leap seconds (give +HH:MM, -HH:MM or a zone name without them)
zone.tab|2|unknown time zone zone.tab (give +HH:MM, -HH:MM or a zone name)
Europe|2|unknown time zone Europe (give +HH:MM, -HH:MM or a zone name)
EOF

# Deletions, each on a copy of an image above: the cache files the index
# names that --deleted recovers, and the one it leaves out as not
# recoverable, whose tree is then the folder's without that file. Columns:
# name, image, what is done to it, recovered ("all": every cache file the
# index names), not recoverable. (A deleted
# folder reads as far as the first cluster of its entries: FAT keeps no
# chain of a deleted folder, so the folder of FAT16 with its 2 KiB clusters.)
documents=$(awk -F'\t' 'NR > 1 { print $3 }' "$work/reference/@manifest.tsv" |
  while read -r name; do [ ! -e "$work/dos/$name" ] || echo "$name"; done | paste -sd, |
  sed 's/,/, /g')
while IFS='|' read -r case base change recovered lost; do
  [ "$recovered" = all ] && recovered=$documents
  image="$work/deleted.img"
  cp "$work/$base.img" "$image"
  eval "$change"
  before=$(image_state "$image")
  out="$work/deleted.tree"
  rm -rf "$out"
  status=0
  "$cachetree" -q --deleted "$image" "$out" >"$work/stdout" 2>"$work/stderr" || status=$?
  [ "$(image_state "$image")" = "$before" ] || check "the image changed"
  if [ -z "$lost" ]; then
    [ "$status" -eq 0 ] || { cat "$work/stderr" >&2; check "status $status"; }
    listing "$out" | diff "$work/reference.listing" - >/dev/null || check "other export"
  else
    [ "$status" -eq 1 ] || check "status $status with a file not recoverable"
    # Nothing else differs: the tree is the folder's without the lost file.
    check_lost "$out" "$image:/WTALK/CACHE/$lost" "$lost"
  fi
  note=$(grep -o 'recovered from deleted entries: [^<]*' "$out/@index.html" || true)
  for name in ${recovered//,/}; do
    [[ "$note, " == *" $name, "* ]] || check "$name not named as recovered"
  done
  # Each recovered file is marked in the manifest and beside its address.
  check_marked "$out" "$recovered"
done <<'EOF'
two cache files|floppy|mdel -i "$image" ::/WTALK/CACHE/C000003.HTM ::/WTALK/CACHE/C000010.JPG|C000003.HTM, C000010.JPG|
one overwritten|floppy|mdel -i "$image" ::/WTALK/CACHE/C000003.HTM ::/WTALK/CACHE/C000010.JPG && head -c 400 /dev/zero >"$work/later" && mcopy -i "$image" "$work/later" ::/LATER|C000010.JPG|C000003.HTM
the whole folder|fat16 small index.lst|mdeltree -i "$image" ::/WEB/CACHE|all|
the index alone|floppy|mdel -i "$image" ::/WTALK/CACHE/INDEX.LST||
EOF

# A deleted file that no record names goes to @recovered/ under its deleted
# name, with its time, its type by its content on the start page.
case="named by no record"
image="$work/deleted.img"
cp "$work/floppy.img" "$image"
printf '<html><title>Lost</title>kept</html>\r\n' >"$work/EXTRA.BIN"
touch -d @865200000 "$work/EXTRA.BIN"
mcopy -m -i "$image" "$work/EXTRA.BIN" ::/WTALK/CACHE/
mdel -i "$image" ::/WTALK/CACHE/EXTRA.BIN
rm -rf "$work/extra"
"$cachetree" -q --deleted "$image" "$work/extra" >"$work/stdout" 2>"$work/stderr" || check "status $?"
cmp -s "$work/EXTRA.BIN" "$work/extra/@recovered/_XTRA.BIN" || check "not recovered whole"
[ "$(stat -c %Y "$work/extra/@recovered/_XTRA.BIN")" = 865200000 ] || check "not its time"
grep -q 'recovered without an address, named by no record: @recovered/_XTRA.BIN (text/html)' \
  "$work/extra/@index.html" || check "not on the start page"
rm -r "$work/extra/@recovered"
listing "$work/extra" | diff "$work/reference.listing" - >/dev/null || check "other export"

# A cache whose index is deleted is found with --deleted alone.
case="deleted index"
image="$work/deleted.img"
cp "$work/floppy.img" "$image"
mdel -i "$image" ::/WTALK/CACHE/INDEX.LST
[ "$("$cachetree" --deleted --list "$image")" = "/WTALK/CACHE (FAT12, deleted index): 28 records, \
1997-06-01 18:00:00 UTC to 1997-06-01 18:52:00 UTC, 1 deleted file
FAT12 keeps local times without a zone: taken as UTC (give the zone with --timezone)" ] ||
  check "other list: $("$cachetree" --deleted --list "$image")"
status=0
"$cachetree" --list "$image" >/dev/null 2>"$work/stderr" || status=$?
[ "$status" -eq 1 ] && grep -qx "cachetree: $image: no folder of the image holds an index.lst \
(deleted ones are read with --deleted)" "$work/stderr" || check "found without --deleted"

# Without --deleted the deleted files are counted, not read.
case="not asked"
image="$work/deleted.img"
cp "$work/floppy.img" "$image"
mdel -i "$image" ::/WTALK/CACHE/C000003.HTM
"$cachetree" -q "$image" "$work/plain" >"$work/stdout" 2>/dev/null || check "status $?"
grep -q '^1 deleted file found in the cache folder (read them with --deleted)$' "$work/stdout" ||
  check "the deleted file not counted"

# Files that are no images, or images of nothing the library reads (its
# VMDK reader among others): the refusal alone, on one line, status 1,
# nothing made, and under LeakSanitizer no report of a leak. Columns: name,
# the command that writes it, the reason (a pattern: * for the library's
# own words).
while IFS='|' read -r case make reason; do
  file="$work/no-image"
  eval "$make" >"$file"
  status=0
  "$cachetree" -q "$file" "$work/no-tree" >/dev/null 2>"$work/stderr" || status=$?
  [ "$status" -eq 1 ] && [[ $(cat "$work/stderr") == "cachetree: $file: "$reason ]] &&
    [ "$(wc -l <"$work/stderr")" -eq 1 ] &&
    [ ! -e "$work/no-tree" ] || { head -5 "$work/stderr" >&2; check "status $status"; }
done <<'EOF'
1 MiB of random bytes|python3 -c 'import random, sys; random.seed(1); sys.stdout.buffer.write(random.randbytes(1 << 20))'|no partition table or file system found
1 MiB of zeros|head -c 1048576 /dev/zero|no partition table or file system found
a VMDK descriptor cut short|printf '# Disk DescriptorFile\nversion=1\nCID=fffffffe\nparentCID=ffffffff\ncreateType="monolithicSparse"\n\n# Extent description\nRW 2048 SPARSE "dis'|a VMware disk image (VMDK) that holds no partition table or file system the library reads (*)
EOF

[ "$failures" -eq 0 ] || fail "$failures checks failed"
echo "disk images: ok"
