#!/usr/bin/env bash
# The relative references between the files of a generated layout, and
# between files of any names, resolved by Node's URL class:
#   relative_reference_node_test.sh RELATIVE_REFERENCE_PAIRS
# Node comes from the Debian package nodejs when it is missing.
set -euo pipefail
export LC_ALL=C
program=$1
here=$(cd "$(dirname "$0")" && pwd)

if ! command -v node >/dev/null 2>&1; then
  "$here/../../scripts/ensure-packages" nodejs
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$program" "$work/pairs"
echo "reference: Node $(node -p process.version)"
node "$here/relative_reference_check.js" "$work/pairs"
