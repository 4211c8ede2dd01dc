#!/usr/bin/env bash
# cachetree on one FAT12 floppy (mkfs.vfat, the sample under DOS names with
# its capture times, mcopy -m) kept in each kind of image file: raw, qcow2,
# VMDK, VHD and VHDX (qemu-img convert), ImageDisk, Teledisk, CopyQM and CFI
# (libdsk's dsktrans), each export equal to the export of the sample's DOS
# copy as a folder, file times included; and the kinds it refuses (VDI,
# compressed files, a ZIP archive, an empty file, random bytes), each with
# its one line and status, nothing written. The kind is told by the file's
# bytes: a qcow2 and a gzip file named .img are read and refused as such.
# A damaged floppy archive, even one that makes libdsk fail, is refused
# with a line and nothing written.
# A build without libqcow or libdsk refuses their kinds, and its rows are
# then checked for that line.
#   image_formats_test.sh TREE_BINDIR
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

for tool in mkfs.vfat mmd mcopy qemu-img dsktrans gzip python3; do
  command -v "$tool" >/dev/null ||
    { echo "SKIP: no $tool (dosfstools, mtools, qemu-utils, libdsk-utils, gzip, python3)"; exit 77; }
done
"$cachetree" --help | grep -q -- '--list' || { echo "SKIP: cachetree reads no disk images"; exit 77; }

# The sample under DOS names, each with its own time two minutes apart.
dos_sample "$work/dos" 120
floppy="$work/floppy.img"
mkfs.vfat -C "$floppy" 1440 >/dev/null
mmd -i "$floppy" ::/WTALK ::/WTALK/CACHE
mcopy -m -i "$floppy" "$work/dos"/* ::/WTALK/CACHE/

# The export of the folder that every image's export must equal.
(cd "$work" && "$cachetree" -q dos reference >/dev/null) || fail "cachetree on the folder"

listing "$work/reference" >"$work/reference.listing"

# What a build without libqcow or libdsk says of their kinds; the raw
# image a command makes of NAME.
without() { echo "$2, which this build does not read (it is built without $1): convert it with $3"; }
raw_name() { if [ "${1%.*}.img" = "$1" ]; then echo "$1.raw"; else echo "${1%.*}.img"; fi; }
qcow="a QEMU disk image (qcow2)"
imd="an ImageDisk floppy image (IMD)"
tele="a Teledisk floppy image (TD0)"
cqm="a CopyQM floppy image"
cfi="a CFI floppy image"
reads_qcow=yes reads_dsk=yes
qemu-img convert -O qcow2 "$floppy" "$work/probe.qcow2"
"$cachetree" --list "$work/probe.qcow2" >/dev/null 2>&1 || reads_qcow=no
dsktrans -itype raw -otype imd "$floppy" "$work/probe.imd" >/dev/null 2>&1
"$cachetree" --list "$work/probe.imd" >/dev/null 2>&1 || reads_dsk=no

# Rows: name | the image's file name | how it is made from $floppy into
# $image | the library it needs ("" for none) | status | the line on
# standard error ("" for none: then the export equals the folder's; *
# stands for any text: what libdsk makes of an archive of no tracks, on
# which it fails, is its own).
rows=$(cat <<EOF
raw floppy|disk.img|cp "\$floppy" "\$image"||0|
qcow2|disk.qcow2|qemu-img convert -O qcow2 "\$floppy" "\$image"|libqcow|0|
qcow2 named .img|disk.img|qemu-img convert -O qcow2 "\$floppy" "\$image"|libqcow|0|
VMDK|disk.vmdk|qemu-img convert -O vmdk "\$floppy" "\$image"||0|
VHD|disk.vhd|qemu-img convert -O vpc "\$floppy" "\$image"||0|
VHDX|disk.vhdx|qemu-img convert -O vhdx "\$floppy" "\$image"||0|
ImageDisk|DISK.IMD|dsktrans -itype raw -otype imd "\$floppy" "\$image"|libdsk|0|
Teledisk|DISK.TD0|dsktrans -itype raw -otype tele "\$floppy" "\$image"|libdsk|0|
CopyQM|DISK.CQM|dsktrans -itype raw -otype copyqm "\$floppy" "\$image"|libdsk|0|
CFI|DISK.CFI|dsktrans -itype raw -otype cfi "\$floppy" "\$image"|libdsk|0|
VDI|disk.vdi|qemu-img convert -O vdi "\$floppy" "\$image"||1|cachetree: disk.vdi: a VirtualBox disk image (VDI), which is not read: convert it with qemu-img convert -O raw disk.vdi disk.img
gzip|disk.img.gz|gzip -c "\$floppy" >"\$image"||1|cachetree: disk.img.gz: a gzip-compressed file: unpack it first with gunzip -k disk.img.gz
gzip named .img|disk.img|gzip -c "\$floppy" >"\$image"||1|cachetree: disk.img: a gzip-compressed file: unpack it first with gunzip -c disk.img >disk.img.raw
ZIP|disk.zip|cp "\$floppy" disk.img && python3 -m zipfile -c "\$image" disk.img && rm disk.img||1|cachetree: disk.zip: a ZIP archive: unpack it first with unzip disk.zip
empty file|disk.img|: >"\$image"||1|cachetree: disk.img: an empty file, not a disk image
qcow2 over a backing file|disk.qcow2|qemu-img create -q -f qcow2 -b "\$floppy" -F raw "\$image"|libqcow|1|cachetree: disk.qcow2: a QEMU disk image (qcow2) that holds only the changes to another image (its backing file), which is not read: convert it with qemu-img convert -O raw disk.qcow2 disk.img, which reads both
ImageDisk cut short|DISK.IMD|dsktrans -itype raw -otype imd "\$floppy" whole.imd && head -c 20000 whole.imd >"\$image" && rm whole.imd|libdsk|1|cachetree: DISK.IMD: an ImageDisk floppy image (IMD): it is damaged or cut short
ImageDisk with no tracks|DISK.IMD|{ printf 'IMD 1.18: 01/01/1990 00:00:00\\r\\n\\x1a'; head -c 3000 /dev/zero; } >"\$image"|libdsk|1|cachetree: DISK.IMD: an ImageDisk floppy image (IMD): *
random bytes|disk.img|python3 -c 'import random, sys; random.seed(7); sys.stdout.buffer.write(random.randbytes(1474560))' >"\$image"||1|cachetree: disk.img: no partition table or file system found
EOF
)

row=0
while IFS='|' read -r case name make library status message; do
  row=$((row + 1))
  run="$work/run$row"
  mkdir "$run"
  image="$run/$name"
  (cd "$run" && eval "$make" >/dev/null 2>&1) || { check "not made"; continue; }
  case $library in
    libqcow) [ "$reads_qcow" = yes ] ||
      { status=1 message="cachetree: $name: $(without libqcow "$qcow" "qemu-img convert -O raw $name $(raw_name "$name")")"; } ;;
    libdsk) [ "$reads_dsk" = yes ] || {
        status=1
        kind=${name##*.}
        description=$(case $kind in IMD) echo "$imd";; TD0) echo "$tele";; CQM) echo "$cqm";; CFI) echo "$cfi";; esac)
        driver=$(case $kind in IMD) echo imd;; TD0) echo tele;; CQM) echo copyqm;; CFI) echo cfi;; esac)
        message="cachetree: $name: $(without libdsk "$description" "dsktrans -itype $driver -otype raw $name $(raw_name "$name")")"
      } ;;
  esac
  before=$(sha1sum <"$image")
  got=0
  (cd "$run" && "$cachetree" -q "$name" out >"$work/stdout" 2>"$work/stderr") || got=$?
  [ "$got" = "$status" ] || check "status $got"
  # shellcheck disable=SC2053 # $message is a pattern
  [[ "$(cat "$work/stderr")" == $message ]] || check "other errors: $(head -c 300 "$work/stderr")"
  [ "$(sha1sum <"$image")" = "$before" ] || check "the image changed"
  if [ -z "$message" ]; then
    listing "$run/out" | diff "$work/reference.listing" - >/dev/null || check "other export"
  else
    [ ! -e "$run/out" ] || check "an export was written"
  fi
done <<<"$rows"

echo "image kinds read: qcow2 $reads_qcow, floppy archives $reads_dsk"
[ "$failures" -eq 0 ] || fail "$failures checks failed"
echo "image formats: ok"
