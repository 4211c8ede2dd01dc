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

# listing TREE: a tree's files with their times, then their digests; the
# start page without the notes on where its cache was read.
listing() {
  (cd "$1" && find . -type f ! -name '@*' -printf '%T@ %p\n' | sort &&
     find . -type f ! -name '@*' -print0 | sort -z | xargs -0 sha1sum &&
     cut -f1-6 @manifest.tsv &&
     sed 's|</a> (recovered)</td>|</a></td>|' @index.html |
       grep -v -e 'keeps local times' -e 'deleted' -e 'recovered without')
}

# image_state IMAGE: an image's bytes and time, to show that no run
# changes it.
image_state() { sha1sum "$1" && stat -c '%Y %s' "$1"; }
