#!/usr/bin/env bash
# The URL parser beside Node's URL class: the same links against the same
# bases, the href (or the failure) compared case by case; every mismatch is
# printed with its input and base.
#   url_node_reference_test.sh URL_REFERENCE
# Node is required: without it the test fails (scripts/test installs it).
set -euo pipefail
export LC_ALL=C
program=$1
here=$(cd "$(dirname "$0")" && pwd)

node=$(command -v node || command -v nodejs || true)
if [ -z "$node" ]; then
  echo "FAIL: node is missing: install the Debian package nodejs (scripts/ensure-packages nodejs)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$program" cases "$work/cases"
echo "reference: Node $("$node" -p 'process.version + " (ada " + process.versions.ada + ")"')"
"$node" "$here/node_answers.js" "$work/cases" >"$work/answers"
"$program" compare "$work/cases" "$work/answers"
