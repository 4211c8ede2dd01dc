#!/usr/bin/env bash
# cachetree on disk images crafted as an attacker would: small images made
# with mkfs.vfat, mkfs.ext2 -d, genisoimage and sfdisk, then bytes patched
# into them (folders reached through many entries, partition tables that
# name one file system many times or point past the image, sizes the image
# cannot hold, deleted entries that claim other files' clusters or one
# name twice, a path table that made the library wait for ever). Each row
# gives the exit status and the exact lines the run must print; every run
# ends in time, writes nothing outside OUT_DIR, and writes little.
#   crafted_image_test.sh TREE_BINDIR
set -euo pipefail
export LC_ALL=C
export TZ=UTC
PATH=$PATH:/usr/sbin:/sbin
cachetree=$(cd "$1" && pwd)/cachetree
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
failures=0
check() { echo "FAIL: $case: $*" >&2; failures=$((failures + 1)); }

for tool in mkfs.vfat mkfs.ext2 mmd mcopy mdel sfdisk genisoimage python3 timeout; do
  command -v "$tool" >/dev/null ||
    { echo "SKIP: no $tool (dosfstools, e2fsprogs, mtools, fdisk, genisoimage, python3)"; exit 77; }
done
"$cachetree" --help | grep -q -- '--list' || { echo "SKIP: cachetree reads no disk images"; exit 77; }

# The cache every image holds: an index of three records and their files,
# each file captured at 1997-06-01 18:00 UTC (FAT counts in steps of two
# seconds).
captured=865188000
cache="$work/cache"
mkdir "$cache"
printf '<html><title>One</title>one</html>\r\n' >"$cache/C000001.HTM"
printf '<html><title>Two</title>two</html>\r\n' >"$cache/C000002.HTM"
head -c 2048 /dev/zero | tr '\0' 'x' >"$cache/C000003.HTM"
{
  printf 'WTALK 1.5.1 CACHE INDEX\r\n'
  for n in 1 2 3; do
    printf 'http://www.example/%s.html\fC:\\WTALK\\CACHE\\C00000%s.HTM 1 1997-06-01 18:00 text/html\r\n' \
      "$n" "$n"
  done
} >"$cache/INDEX.LST"
touch -d "@$captured" "$cache"/*
list_line="/CACHE (FAT12): 3 records, 1997-06-01 18:00:00 UTC to 1997-06-01 18:00:00 UTC"
zone_line="FAT12 keeps local times without a zone: taken as UTC (give the zone with --timezone)"

# Byte helpers: the offset of the first occurrence of bytes (a grep -P
# pattern), a little-endian number read, bytes written in place.
offset_of() { grep -obUaP "$2" "$1" | head -1 | cut -d: -f1; }
read_le() { od -An -tu"$3" -j "$2" -N "$3" "$1" | tr -d ' '; }
poke() { printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
le32() { printf '%s%s' "$(le16 $(($1 & 65535)))" "$(le16 $(($1 >> 16 & 65535)))"; }

# A FAT12 floppy image holding the cache in /CACHE.
fat_cache() {
  mkfs.vfat -C "$1" 1440 >/dev/null
  mmd -i "$1" ::/CACHE
  mcopy -m -i "$1" "$cache"/* ::/CACHE/
}
# The first cluster of /CACHE, from its entry in the root folder.
cache_cluster() { read_le "$1" $(($(offset_of "$1" 'CACHE      \x10') + 26)) 2; }
# Where cluster $2 of image $1 begins, as its boot sector tells: after the
# reserved sectors, the FATs and the root folder.
cluster_offset() {
  local sector reserved fats root fat_sectors cluster_sectors
  sector=$(read_le "$1" 11 2) cluster_sectors=$(read_le "$1" 13 1) reserved=$(read_le "$1" 14 2)
  fats=$(read_le "$1" 16 1) root=$(read_le "$1" 17 2) fat_sectors=$(read_le "$1" 22 2)
  echo $(((reserved + fats * fat_sectors + root * 32 / sector + ($2 - 2) * cluster_sectors) * sector))
}

# One folder reached through 150 more entries, each a folder at its own
# first cluster.
make_aliases() {
  fat_cache "$1"
  mkdir -p "$work/aliases"
  for n in $(seq -w 1 150); do : >"$work/aliases/A$n"; done
  mcopy -i "$1" "$work/aliases"/* ::/CACHE/
  python3 - "$1" "$(cache_cluster "$1")" <<'EOF2'
import struct, sys
image = bytearray(open(sys.argv[1], "rb").read())
for n in range(1, 151):
    at = image.index(b"A%03d       " % n)
    image[at + 11] = 0x10                                # a folder
    image[at + 26:at + 28] = struct.pack("<H", int(sys.argv[2]))  # at the cache's cluster
open(sys.argv[1], "wb").write(image)
EOF2
}

# A partition table of 8 MiB with the cache's file system at sector 2048,
# then slots patched: slot N as `start:type`.
partitioned() {
  local image=$1
  shift
  truncate -s 8M "$image"
  printf 'label: dos\nstart=2048, size=4096, type=6\n' | sfdisk -q "$image"
  mkfs.vfat --offset 2048 "$image" 2048 >/dev/null 2>&1
  mmd -i "$image@@1M" ::/CACHE
  mcopy -m -i "$image@@1M" "$cache"/* ::/CACHE/
  local slot
  for slot in "$@"; do
    local n=${slot%%=*} start=${slot#*=}
    poke "$image" $((446 + 16 * (n - 1))) "\\x00\\x00\\x00\\x00\\x06\\x00\\x00\\x00$(le32 "$start")$(le32 4096)"
  done
}
make_overlapping() { partitioned "$1" 2=2048 3=2056 4=2000; }
make_past_the_end() { partitioned "$1" 2=$((0xFFFFFF00)); }

# An extended partition whose chain of 1,000 logical partitions names the
# one file system at sector 2048 each time.
make_chain() {
  partitioned "$1"
  python3 - "$1" <<'EOF'
import struct, sys
with open(sys.argv[1], "r+b") as image:
    def table(at, slots):
        sector = bytearray(512)
        for i, (kind, start, size) in enumerate(slots):
            sector[446 + 16 * i + 4] = kind
            sector[446 + 16 * i + 8:446 + 16 * i + 16] = struct.pack("<II", start, size)
        sector[510:512] = b"\x55\xaa"
        image.seek(at * 512)
        image.write(sector)
    table(0, [(0x05, 100, 1900)])
    for i in range(1000):
        at = 100 + i
        table(at, [(0x06, 2048 - at, 4096)] + ([(0x05, i + 1, 1)] if i < 999 else []))
EOF
}

# A GUID partition table of 1,000 entries, all over the one range.
make_gpt() {
  truncate -s 8M "$1"
  printf 'label: gpt\ntable-length: 1000\nstart=2048, size=4096\n' | sfdisk -q "$1"
  mkfs.vfat --offset 2048 "$1" 2048 >/dev/null 2>&1
  mmd -i "$1@@1M" ::/CACHE
  mcopy -m -i "$1@@1M" "$cache"/* ::/CACHE/
  python3 - "$1" <<'EOF'
import struct, sys, zlib
with open(sys.argv[1], "r+b") as image:
    image.seek(512)
    header = bytearray(image.read(92))
    entries_at, count, size = struct.unpack_from("<QII", header, 72)
    image.seek(entries_at * 512)
    first = image.read(size)
    entries = bytearray(first * count)
    for i in range(count):  # each its own partition GUID
        entries[i * size + 16:i * size + 20] = struct.pack("<I", i)
    image.seek(entries_at * 512)
    image.write(entries)
    struct.pack_into("<I", header, 88, zlib.crc32(entries))
    struct.pack_into("<I", header, 16, 0)
    struct.pack_into("<I", header, 16, zlib.crc32(header))
    image.seek(512)
    image.write(header)
EOF
}

# ext2 of 8 MiB holding sizes it cannot: sparse files of 1 GiB and 40 GiB,
# and one of 6 MiB of which 100 bytes are data.
make_sparse() {
  mkdir -p "$work/ext/CACHE"
  cp -p "$cache/C000001.HTM" "$work/ext/CACHE/"
  { cat "$cache/INDEX.LST"
    printf 'http://www.example/4.bin\fC:\\WTALK\\CACHE\\C000004.BIN 1 1997-06-01 18:00 text/plain\r\n'
  } >"$work/ext/CACHE/INDEX.LST"
  rm -f "$work/ext/CACHE/C000002.HTM" "$work/ext/CACHE/C000003.HTM"
  truncate -s 1G "$work/ext/CACHE/C000002.HTM"
  head -c 100 /dev/zero | tr '\0' 'y' >"$work/ext/CACHE/C000003.HTM"
  truncate -s 6M "$work/ext/CACHE/C000003.HTM"
  truncate -s 40G "$work/ext/CACHE/C000004.BIN"
  mkfs.ext2 -q -b 4096 -d "$work/ext" "$1" 8M >/dev/null
}

# Deleted entries of /CACHE: 30 that each claim the free clusters from 400
# on (100 KiB), and one alone at cluster 1500 whose bytes are known.
make_claims() {
  fat_cache "$1"
  printf 'alone and whole\r\n' >"$work/K99"
  : >"$work/empty"
  for n in $(seq -w 1 30) 99; do mcopy -i "$1" "$work/empty" "::/CACHE/X$n"; done
  mdel -i "$1" "::/CACHE/X*"
  for n in $(seq -w 1 30) 99; do
    local at cluster=400 size=102400
    at=$(offset_of "$1" "\xe5$n       ")
    [ "$n" = 99 ] && cluster=1500 size=$(wc -c <"$work/K99")
    poke "$1" $((at + 26)) "$(le16 "$cluster")$(le32 "$size")"
  done
  dd if="$work/K99" of="$1" bs=1 seek="$(cluster_offset "$1" 1500)" conv=notrunc status=none
}

# C000002.HTM deleted, its size patched to run on into C000003.HTM, whose
# clusters follow its own.
make_into_live() {
  fat_cache "$1"
  mdel -i "$1" ::/CACHE/C000002.HTM
  poke "$1" $(($(offset_of "$1" '\xe5000002 HTM') + 28)) "$(le32 2560)"
}

# C000002.HTM and X000002.HTM both deleted: both read as _000002.HTM.
make_two_deleted() {
  fat_cache "$1"
  printf '<html>another</html>\r\n' >"$work/X000002.HTM"
  mcopy -i "$1" "$work/X000002.HTM" ::/CACHE/
  mdel -i "$1" ::/CACHE/C000002.HTM ::/CACHE/X000002.HTM
}

# ISO 9660 with the big-endian size of its path table made 0.
make_iso_path_table() {
  mkdir -p "$work/iso/CACHE"
  cp "$cache"/* "$work/iso/CACHE/"
  genisoimage -quiet -o "$1" "$work/iso"
  poke "$1" 32907 '\x00'
}

# Rows: name | maker | arguments (IMG, OUT) | status | standard output
# (\n between lines; * for any) | standard error (lines sorted; \n
# between lines; * for any).
nl=$'\n'
rows=$(cat <<EOF
a folder reached through 150 entries|make_aliases|--list IMG|0|$list_line\n$zone_line\n150 folder entries lead to a folder read already: it is read once|
and exported once|make_aliases|-q IMG OUT|0|*|
one file system in four slots|make_overlapping|--list IMG|0|partition 1, $list_line\n$zone_line\npartition 2 starts where partition 1 does: its file system is read once|
a chain of 1,000 logical partitions|make_chain|--list IMG|0|partition 5, $list_line\n$zone_line\nthe partition table holds more partitions than are read (128): the rest are left out\n127 partitions start where partition 5 does (6 to 132): its file system is read once|
a GUID table of 1,000 entries|make_gpt|--list IMG|0|partition 1, $list_line\n$zone_line\nthe partition table holds more partitions than are read (128): the rest are left out\n127 partitions start where partition 1 does (2 to 128): its file system is read once|
an entry past the end of the image|make_past_the_end|--list IMG|0|partition 1, $list_line\n$zone_line\npartition 2 starts past the end of the image|
sizes the image cannot hold|make_sparse|-q IMG OUT|1|*|cachetree: IMG:/CACHE/C000002.HTM: its size is larger than the image\ncachetree: IMG:/CACHE/C000003.HTM: its data does not cover its size\ncachetree: IMG:/CACHE/C000004.BIN: its size is larger than the image
deleted entries claiming one run|make_claims|-q --deleted IMG OUT|0|*|
a deleted file running into a live one|make_into_live|-q --deleted IMG OUT|1|*|cachetree: IMG:/CACHE/C000002.HTM: deleted, not recoverable
two deleted files for one name|make_two_deleted|-q --deleted IMG OUT|1|*|cachetree: IMG:/CACHE/C000002.HTM: several deleted files could be it
a path table of size 0|make_iso_path_table|--list IMG|1||cachetree: IMG: no folder of the image holds an index.lst (deleted ones are read with --deleted)
EOF
)

: >"$work/empty"
row=0
while IFS='|' read -r case maker arguments status stdout stderr; do
  row=$((row + 1))
  image="$work/image$row.img"
  "$maker" "$image"
  before=$(sha1sum <"$image")
  run="$work/run$row"
  mkdir "$run"
  args=()
  for word in $arguments; do
    word=${word/IMG/$image}
    args+=("${word/OUT/$run/out}")
  done
  got=0
  (cd "$run" && timeout 20 "$cachetree" "${args[@]}" >"$work/stdout" 2>"$work/stderr") || got=$?
  [ "$got" != 124 ] || check "did not end"
  [ "$got" = "$status" ] || check "status $got"
  [ "$stdout" = '*' ] || [ "$(cat "$work/stdout")" = "$(printf '%b' "$stdout")" ] ||
    check "other output: $(head -c 300 "$work/stdout")"
  expected=$(printf '%b' "${stderr//IMG/$image}" | sort)
  [ "$stderr" = '*' ] || [ "$(sort "$work/stderr")" = "$expected" ] ||
    check "other errors: $(head -c 300 "$work/stderr")"
  [ "$(sha1sum <"$image")" = "$before" ] || check "the image changed"
  leftover=$(cd "$run" && ls -A | grep -vx out || true)
  [ -z "$leftover" ] || check "written outside OUT_DIR: $leftover"
  [ ! -e "$run/out" ] || [ "$(du -sk "$run/out" | cut -f1)" -le 512 ] ||
    check "$(du -sk "$run/out" | cut -f1) KiB written"
  case $maker in
    make_aliases)
      [ "$arguments" = "--list IMG" ] || [ "$(ls "$run/out" | grep -c '@index.html')" = 1 ] ||
        check "exported more than once"
      [ "$arguments" = "--list IMG" ] || grep -q '150 folder entries lead to a folder read already' \
        "$run/out/@index.html" || check "the start page does not say what was read once" ;;
    make_claims)
      # The entries that claim one run are none of them taken; the one
      # alone comes back whole.
      [ "$(ls "$run/out/@recovered")" = "_99" ] || check "recovered: $(ls "$run/out/@recovered" | head -3)"
      cmp -s "$work/K99" "$run/out/@recovered/_99" || check "_99 not whole" ;;
    make_two_deleted)
      [ ! -e "$run/out/www.example/2.html" ] || check "a page taken from an ambiguous entry" ;;
  esac
done <<<"$rows"

[ "$failures" -eq 0 ] || fail "$failures checks failed"
echo "crafted images: ok"
