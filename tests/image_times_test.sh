#!/usr/bin/env bash
# cachetree on disk images whose times the image library reads short, each
# made here with Debian's own tools, the sample on it under DOS names with
# its capture times, one every 121 seconds, so that odd seconds come too:
# ISO 9660 (genisoimage plain, Joliet, Rock Ridge), written in a zone east
# of UTC and read in one west of it; exFAT (mkfs.exfat, the files copied in
# through exfat-fuse on a loop device, where this machine lets one be
# mounted), whose odd seconds are kept as a 10 ms increment of 100; NTFS
# (mkntfs, the files put in by ntfscp). Each --list and export equals the
# export of the sample's folder, file times included. Then NTFS's deleted
# files (removed through ntfs-3g's FUSE mount, where it mounts): with
# --deleted the deleted cache files come back byte for byte and are marked,
# and one whose clusters a live file took since, or another deleted file's
# record claims too, is named not recoverable; a deleted cache folder is
# found and read whole.
#   image_times_test.sh TREE_BINDIR
set -euo pipefail
export LC_ALL=C
PATH=$PATH:/usr/sbin:/sbin
cachetree=$(cd "$1" && pwd)/cachetree
here=$(cd "$(dirname "$0")" && pwd)
source "$here/image_sample.sh"
work=$(mktemp -d)
mounted=""
cleanup() {
  [ -z "$mounted" ] || umount "$mounted" 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
failures=0
check() { echo "FAIL: $case: $*" >&2; failures=$((failures + 1)); }

for tool in genisoimage mkfs.exfat mkntfs ntfscp; do
  command -v "$tool" >/dev/null ||
    { echo "SKIP: no $tool (genisoimage, exfatprogs, ntfs-3g)"; exit 77; }
done
"$cachetree" --help | grep -q -- '--list' || { echo "SKIP: cachetree reads no disk images"; exit 77; }

# The sample under DOS names, each with its own time.
dos_sample "$work/dos" 121
(cd "$work" && "$cachetree" -q dos reference >/dev/null) || fail "cachetree on the folder"

listing "$work/reference" >"$work/reference.listing"

# make_image KIND IMAGE FOLDER: IMAGE holding the sample in FOLDER (empty:
# the root); status 77, and why on standard output, where this machine
# cannot make it.
make_image() {
  local kind=$1 image=$2 folder=$3 status=0 loop
  case $kind in
    iso*)
      rm -rf "$work/disc" && mkdir -p "$work/disc/$folder"
      cp -p "$work/dos"/* "$work/disc/$folder/"
      genisoimage -quiet ${kind#iso} -o "$image" "$work/disc" || return 1 ;;
    exfat)
      truncate -s 8M "$image" && mkfs.exfat "$image" >/dev/null || return 1
      mkdir -p "$work/mnt"
      loop=$(losetup -f --show "$image" 2>/dev/null) || { echo "no loop device"; return 77; }
      # exFAT keeps local times: copied in, as read, in UTC.
      TZ=UTC mount.exfat-fuse "$loop" "$work/mnt" >/dev/null 2>&1 ||
        { losetup -d "$loop"; echo "exfat-fuse does not mount here"; return 77; }
      mkdir -p "$work/mnt/$folder" && cp -p "$work/dos"/* "$work/mnt/$folder/" || status=1
      umount "$work/mnt" && losetup -d "$loop" || return 1
      return "${status:-0}" ;;
    ntfs)
      truncate -s 8M "$image" && mkntfs -F -f -Q -q "$image" >/dev/null 2>&1 || return 1
      for file in "$work/dos"/*; do
        ntfscp -q -t "$image" "$file" "$(basename "$file")" || return 1
      done ;;
  esac
}

# Case table: name, image kind, the zone it is made in, the zone it is read
# in, the file system's name in --list, the cache folder (empty: the root).
while IFS='|' read -r case kind made read fs folder; do
  image="$work/${case// /_}.img"
  status=0
  why=$(TZ=$made make_image "$kind" "$image" "$folder") || status=$?
  if [ "$status" -eq 77 ]; then
    echo "SKIP: $case: $why: the row did not run"
    rm -f "$image"
    continue
  fi
  [ "$status" -eq 0 ] || { check "the image was not made"; continue; }
  before=$(image_state "$image")
  expected="/$folder ($fs): 28 records, 1997-06-01 18:00:00 UTC to 1997-06-01 18:52:26 UTC"
  # A file system of local times says in which zone they were taken.
  [ "$fs" != EXFAT ] ||
    expected+=$'\nEXFAT keeps local times without a zone: taken as UTC (give the zone with --timezone)'
  got=$(TZ=$read "$cachetree" --list "$image" || true)
  [ "$got" = "$expected" ] || check "other list: $got"
  out="$work/${case// /_}.tree"
  status=0
  TZ=$read "$cachetree" -q "$image" "$out" >"$work/stdout" 2>"$work/stderr" || status=$?
  [ "$status" -eq 0 ] && [ ! -s "$work/stderr" ] || { cat "$work/stderr" >&2; check "status $status"; }
  listing "$out" | diff "$work/reference.listing" - >&2 || check "other export"
  [ "$(image_state "$image")" = "$before" ] || check "the image changed"
done <<'EOF'
iso plain|iso|Europe/Berlin|America/New_York|ISO9660|WTALK/CACHE
iso joliet|iso -J|Europe/Berlin|America/New_York|ISO9660|WTALK/CACHE
iso rock ridge|iso -R|Asia/Kolkata|America/New_York|ISO9660|WTALK/CACHE
exfat|exfat|UTC|UTC|EXFAT|WTALK/CACHE
ntfs|ntfs|UTC|UTC|NTFS|
EOF

# exFAT's hundredths: C000001.HTM's increment set to 37 (its set's checksum
# made anew, as fsck.exfat checks), which the export keeps.
case="exfat hundredths"
if [ -e "$work/exfat.img" ]; then
  cp "$work/exfat.img" "$work/hundredths.img"
  python3 - "$work/hundredths.img" <<'PY'
import sys
image = open(sys.argv[1], "r+b")
data = bytearray(image.read())
name = b"\xc1\x00" + "C000001.HTM".encode("utf-16-le")
at = data.find(name) - 64  # the file entry, before the stream extension
assert at >= 0 and at % 32 == 0 and data[at] == 0x85
data[at + 21] = 37  # last modified 10 ms increment
count = 32 * (1 + data[at + 1])
checksum = 0
for i in range(count):
    if i not in (2, 3):
        checksum = ((checksum >> 1) | ((checksum & 1) << 15)) + data[at + i] & 0xFFFF
data[at + 2:at + 4] = checksum.to_bytes(2, "little")
image.seek(0)
image.write(data)
PY
  fsck.exfat -n "$work/hundredths.img" >/dev/null 2>&1 || check "fsck.exfat refuses the image"
  rm -rf "$work/hundredths.tree"
  TZ=UTC "$cachetree" -q "$work/hundredths.img" "$work/hundredths.tree" >/dev/null || check "status $?"
  [ "$(stat -c %y "$work/hundredths.tree/www.riverside-rowing.example/index.html")" = \
    "1997-06-01 18:00:00.370000000 +0000" ] || check "not the hundredths"
else
  echo "SKIP: $case: no exFAT image was made: the row did not run"
fi

# Deletions on copies of the NTFS image, through ntfs-3g's mount: the cache
# files --deleted recovers, and the one it names not recoverable, whose tree
# is then the folder's without that file. Columns: name, what is done in the
# mounted image, recovered, not recoverable.
fill_disk() { head -c 8M /dev/zero >>EXTRA.BIN 2>/dev/null || true; }
case="ntfs deletions"
mkdir -p "$work/ntfs"
cp "$work/ntfs.img" "$work/deleted.img"
if ! ntfs-3g "$work/deleted.img" "$work/ntfs" 2>/dev/null; then
  echo "SKIP: ntfs deletions: ntfs-3g does not mount here: the rows did not run"
else
  umount "$work/ntfs"
  while IFS='|' read -r case change recovered lost; do
    image="$work/deleted.img"
    cp "$work/ntfs.img" "$image"
    # A live file no record names, which the export passes over.
    printf 'x' >"$work/EXTRA.BIN"
    ntfscp -q "$image" "$work/EXTRA.BIN" EXTRA.BIN
    ntfs-3g "$image" "$work/ntfs" && mounted="$work/ntfs"
    (cd "$work/ntfs" && eval "$change")
    umount "$work/ntfs" && mounted=""
    before=$(image_state "$image")
    out="$work/deleted.tree"
    rm -rf "$out"
    status=0
    TZ=UTC "$cachetree" -q --deleted "$image" "$out" >"$work/stdout" 2>"$work/stderr" || status=$?
    [ "$(image_state "$image")" = "$before" ] || check "the image changed"
    deleted=$(echo "$recovered${lost:+, $lost}" | tr -cd ',' | wc -c)
    grep -q "^$((deleted + 1)) deleted files\? found in the cache folder$" "$work/stdout" ||
      { cat "$work/stdout" >&2; check "the deleted files not counted"; }
    if [ -z "$lost" ]; then
      [ "$status" -eq 0 ] || { cat "$work/stderr" >&2; check "status $status"; }
      listing "$out" | diff "$work/reference.listing" - >&2 || check "other export"
    else
      [ "$status" -eq 1 ] || check "status $status with a file not recoverable"
      check_lost "$out" "$image:/$lost" "$lost"
    fi
    note=$(grep -o 'recovered from deleted entries: [^<]*' "$out/@index.html" || true)
    [ "$note" = "${recovered:+recovered from deleted entries: $recovered}" ] ||
      check "named as recovered: $note"
    check_marked "$out" "$recovered"
  done <<'EOF'
two cache files, one resident in its record|rm C000003.HTM C000010.JPG|C000003.HTM, C000010.JPG|
clusters taken by a live file|rm C000003.HTM C000010.JPG && fill_disk|C000003.HTM|C000010.JPG
EOF

  # Two deleted records whose runs name one cluster: C000010.JPG's, and a
  # later file's, deleted too, its run set by its bytes to the same first
  # cluster. At most one of them is there, and nothing tells which: neither
  # is taken.
  case="a cluster two deleted records claim"
  image="$work/deleted.img"
  cp "$work/ntfs.img" "$image"
  ntfs-3g "$image" "$work/ntfs" && mounted="$work/ntfs"
  # Two records freed before C000010.JPG's, so that the later file takes one
  # of them and C000010.JPG's stays its own.
  (cd "$work/ntfs" && rm C000003.HTM C000004.HTM C000010.JPG)
  head -c 1294 /dev/urandom >"$work/ntfs/LATER.BIN"
  umount "$work/ntfs" && ntfs-3g "$image" "$work/ntfs"
  rm "$work/ntfs/LATER.BIN"
  umount "$work/ntfs" && mounted=""
  python3 - "$image" C000010.JPG LATER.BIN <<'PY'
import struct, sys
path, owner, other = sys.argv[1:]
image = open(path, "r+b")
boot = image.read(512)
cluster = struct.unpack_from("<H", boot, 11)[0] * boot[13]
mft = struct.unpack_from("<Q", boot, 48)[0] * cluster

def attribute(entry, kind):
    at = struct.unpack_from("<H", entry, 20)[0]  # the first attribute
    while at + 8 <= len(entry) and struct.unpack_from("<I", entry, at)[0] not in (kind, 0xFFFFFFFF):
        at += struct.unpack_from("<I", entry, at + 4)[0]
    return at if struct.unpack_from("<I", entry, at)[0] == kind else None

def record(name):  # the MFT record of the file of that name, and its bytes
    for number in range(256):
        image.seek(mft + number * 1024)
        entry = bytearray(image.read(1024))
        at = attribute(entry, 0x30) if entry[:4] == b"FILE" else None  # $FILE_NAME
        if at is None:
            continue
        value = at + struct.unpack_from("<H", entry, at + 20)[0]
        length = entry[value + 64]
        if entry[value + 66:value + 66 + 2 * length].decode("utf-16-le") == name:
            return number, entry
    raise SystemExit("no record of " + name)

def first_run(entry):  # where the first run's cluster is, and its width
    at = attribute(entry, 0x80)  # $DATA
    assert entry[at + 8] == 1  # not resident
    run = at + struct.unpack_from("<H", entry, at + 32)[0]
    place = run + 1 + (entry[run] & 0x0F)
    assert all(p % 512 < 510 for p in range(place, place + (entry[run] >> 4)))
    return place, entry[run] >> 4

_, own = record(owner)
number, entry = record(other)
place, width = first_run(own)
other_place, other_width = first_run(entry)
assert width == other_width
entry[other_place:other_place + width] = own[place:place + width]
image.seek(mft + number * 1024)
image.write(entry)
PY
  rm -rf "$work/claimed.tree"
  status=0
  TZ=UTC "$cachetree" -q --deleted "$image" "$work/claimed.tree" >"$work/stdout" 2>"$work/stderr" ||
    status=$?
  [ "$status" -eq 1 ] && grep -qx "cachetree: $image:/C000010.JPG: deleted, not recoverable" \
    "$work/stderr" || { cat "$work/stderr" >&2; check "C000010.JPG not said to be lost"; }
  grep -q 'deleted, not recoverable: C000010.JPG' "$work/claimed.tree/@index.html" &&
    grep -q 'deleted, not recoverable, named by no record: LATER.BIN' \
      "$work/claimed.tree/@index.html" || check "the two not listed"

  # A whole cache folder deleted: found with --deleted as a deleted folder,
  # each of its files from its own record.
  case="the whole folder"
  image="$work/deleted.img"
  cp "$work/ntfs.img" "$image"
  ntfs-3g "$image" "$work/ntfs" && mounted="$work/ntfs"
  mkdir -p "$work/ntfs/WTALK/CACHE" && cp -p "$work/dos"/* "$work/ntfs/WTALK/CACHE/"
  umount "$work/ntfs" && ntfs-3g "$image" "$work/ntfs"
  rm -r "$work/ntfs/WTALK"
  umount "$work/ntfs" && mounted=""
  expected="/WTALK/CACHE (NTFS, deleted folder, deleted index): 28 records, 28 deleted files"
  got=$("$cachetree" --deleted --list "$image" | grep WTALK || true)
  [ "$got" = "$expected" ] || check "other list: $got"
  rm -rf "$work/folder.tree"
  TZ=UTC "$cachetree" -q --deleted --cache /WTALK/CACHE "$image" "$work/folder.tree" >/dev/null ||
    check "status $?"
  listing "$work/folder.tree" | diff "$work/reference.listing" - >&2 || check "other export"
fi

[ "$failures" -eq 0 ] || fail "$failures checks failed"
echo "image times: ok"
