#!/usr/bin/env bash
# The bundled sample, with its capture times, written as a web archive by
# cachetree and read back by warcio: a warcinfo record, then one resource
# record per record of the manifest that has a web address and a cache file,
# duplicates included, in the index's order, each under its address as Node's
# URL class writes it and holding the very bytes of its cache file; the
# records tile the file, each a gzip member of its own; and a second run onto
# the same file is refused with status 1 and leaves it as it was.
#   tree_warc_test.sh BINDIR NODE_DIR
# warcio is installed into NODE_DIR by node_tools/install.sh.
set -euo pipefail
export LC_ALL=C
bindir=$(cd "$1" && pwd)
node_dir=$(mkdir -p "$2" && cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

bash "$here/node_tools/install.sh" "$node_dir" "$here/warc_reference/warc_listing.mjs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cache=$work/cache
"$(dirname "$here")/scripts/copy-sample" "$cache"
"$bindir/cachetree" --warc sample.warc.gz "$cache" tree >stdout || fail "cachetree failed"
node "$node_dir/warc_listing.mjs" sample.warc.gz >listing || fail "warcio could not read the file"

# The captures: the records written to the tree and those skipped as a
# second capture of an address, each with its address as a WARC-Target-URI.
awk -F'\t' 'NR > 1 && ($4 != "" || $5 ~ /^same address as /) { print $3 "\t" $2 }' \
  tree/@manifest.tsv >captures
node "$here/tree_warc_uris.mjs" <captures >expected
{ echo "warcinfo -"; cut -f1 expected | sed 's/^/resource /'; } >expected-records
awk '$1 != "end" { print $1, $2 }' listing | diff expected-records - || fail "other records"
grep -qx "web archive sample.warc.gz written, $(wc -l <expected-records) records" stdout ||
  fail "the summary counts other records"

# Each record where the last ended, a gzip member that opens alone.
next=0
while read -r type uri offset length rest; do
  [ "$type" = end ] && break
  [ "$offset" -eq "$next" ] || fail "$uri starts at $offset, the record before ends at $next"
  dd if=sample.warc.gz of=member iflag=skip_bytes,count_bytes skip="$offset" count="$length" status=none
  [ "$(head -c 2 member | od -An -tx1 | tr -d ' ')" = 1f8b ] || fail "$uri: no gzip member at $offset"
  gzip -dc <member >record || fail "$uri: its bytes are no gzip member of their own"
  [ "$(head -n 1 record)" = $'WARC/1.1\r' ] || fail "$uri: its member holds no record"
  next=$((offset + length))
done <listing
[ "$next" -eq "$(stat -c %s sample.warc.gz)" ] || fail "the records end at $next, not at the end of the file"

# Each block is the cache file: its length, its SHA-1 and the digest written.
paste -d ' ' <(tail -n +2 listing | grep -v '^end ') expected |
  while read -r _ uri _ _ content_length block_sha1 block_digest _ _ cache_file; do
    file="$cache/$cache_file"
    [ "$content_length" -eq "$(stat -c %s "$file")" ] || fail "$uri: Content-Length $content_length"
    hex=$(printf '%s' "${block_sha1#sha1:}" | base32 -d | od -An -tx1 | tr -d ' \n')
    [ "$hex" = "$(sha1sum <"$file" | cut -c1-40)" ] || fail "$uri: its block is not ${file##*/}"
    [ "$block_digest" = "$block_sha1" ] || fail "$uri: WARC-Block-Digest $block_digest"
  done

cp sample.warc.gz before.warc.gz
status=0
"$bindir/cachetree" --warc sample.warc.gz "$cache" >stdout 2>stderr || status=$?
[ "$status" -eq 1 ] || fail "a second run onto sample.warc.gz ended with status $status"
grep -q '^cachetree: sample.warc.gz: ' stderr || { cat stderr >&2; fail "a second run did not name the file"; }
cmp before.warc.gz sample.warc.gz || fail "a second run changed the file"
[ ! -e sample.warc.gz.partial ] || fail "a second run left sample.warc.gz.partial"
echo "tree web archive: ok ($(($(wc -l <expected-records) - 1)) documents)"
