#!/usr/bin/env bash
# Installs the build into a temporary prefix, converts the sample with the
# installed programs, and checks that the manual pages render cleanly.
#   install_test.sh BUILD_DIR
set -euo pipefail
export LC_ALL=C
build=$1
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for file in bin/quilbex bin/salvorin bin/cachetree share/man/man1/quilbex.1.gz \
            share/man/man1/salvorin.1.gz share/man/man1/cachetree.1.gz share/doc/quilbex/README.md; do
  [ -f "$work/prefix/$file" ] || fail "$file is not installed"
done

"$root/scripts/convert-sample" "$work/prefix/bin" "$work/site" >"$work/output"
cmp <(head -c "$(wc -c <"$root/tests/golden/sample-quilbex.out")" "$work/output") \
    "$root/tests/golden/sample-quilbex.out" || fail "installed quilbex prints otherwise"
[ -f "$work/site/index.bak" ] && [ -f "$work/site/index.htm" ] || fail "installed salvorin did not run"
"$root/scripts/copy-sample" "$work/cache"
"$work/prefix/bin/cachetree" -q "$work/cache" "$work/tree" >/dev/null || fail "installed cachetree failed"
[ -f "$work/tree/@index.html" ] || fail "installed cachetree wrote no start page"

for page in quilbex salvorin cachetree; do
  warnings=$(gzip -dc "$work/prefix/share/man/man1/$page.1.gz" | groff -man -ww -z 2>&1) ||
    fail "$page.1 does not render"
  [ -z "$warnings" ] || fail "$page.1: $warnings"
done
echo "install: ok"
