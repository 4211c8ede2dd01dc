#!/usr/bin/env bash
# Writes the web archive writer's sample documents with the project's writer
# and reads the file back with warcio: every record must be there in order,
# with its address, at the offset and length of the gzip member the writer
# made, and with digests that are the SHA-1 of the block warcio read.
#   warcio_reference_test.sh WRITE_REFERENCE_WARC NODE_DIR
# warcio is installed into NODE_DIR (in the build directory) by
# node_tools/install.sh; without node or npm the test fails.
set -euo pipefail
export LC_ALL=C
writer=$1
node_dir=$2
here=$(cd "$(dirname "$0")" && pwd)

bash "$here/../../node_tools/install.sh" "$node_dir" "$here/warc_listing.mjs"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$writer" "$work/sample.warc.gz" >"$work/expected"
if ! node "$node_dir/warc_listing.mjs" "$work/sample.warc.gz" >"$work/read"; then
  echo "FAIL: warcio could not read the file" >&2
  exit 1
fi
if ! diff "$work/expected" "$work/read" >"$work/diff"; then
  cut -c1-300 "$work/diff" >&2
  echo "FAIL: warcio read other records than were written" >&2
  exit 1
fi
echo "warcio reference: ok ($(($(wc -l <"$work/read") - 1)) records)"
