#!/usr/bin/env bash
# Writes the web archive writer's sample documents with the project's writer
# and reads the file back with warcio: every record must be there in order,
# with its address, at the offset and length of the gzip member the writer
# made, and with digests that are the SHA-1 of the block warcio read.
#   warcio_reference_test.sh WRITE_REFERENCE_WARC NODE_DIR
# warcio is installed with npm ci into NODE_DIR (in the build directory).
# Without node or npm the test fails and says what to install.
set -euo pipefail
export LC_ALL=C
writer=$1
node_dir=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

command -v node >/dev/null 2>&1 || "$root/scripts/ensure-packages" nodejs || true
command -v npm >/dev/null 2>&1 || "$root/scripts/ensure-packages" npm || true
for tool in node npm; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "FAIL: no $tool found: install Node.js and npm (apt-get install nodejs npm)" >&2
    exit 1
  fi
done

# The script sits beside its node_modules, where its imports are looked up.
mkdir -p "$node_dir"
if [ ! -f "$node_dir/node_modules/warcio/package.json" ] ||
   ! cmp -s "$here/package-lock.json" "$node_dir/package-lock.json"; then
  cp "$here/package.json" "$here/package-lock.json" "$node_dir/"
  if ! (cd "$node_dir" && npm ci --no-audit --no-fund --loglevel=error >&2); then
    echo "FAIL: npm ci could not install warcio into $node_dir" >&2
    exit 1
  fi
fi
cp "$here/warc_listing.mjs" "$node_dir/"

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
