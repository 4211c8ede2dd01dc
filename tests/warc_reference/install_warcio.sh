#!/usr/bin/env bash
# Installs warcio with npm ci into NODE_DIR (in the build directory), unless
# the installed one matches the lock file, and puts the listing script beside
# its node_modules, where its imports are looked up. Tests run at the same
# time share one install: a lock on NODE_DIR keeps a second npm ci out.
# Without node or npm it fails and says what to install.
#   install_warcio.sh NODE_DIR
set -euo pipefail
node_dir=$1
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

mkdir -p "$node_dir"
exec 9>"$node_dir/.install.lock"
flock 9
if [ ! -f "$node_dir/node_modules/warcio/package.json" ] ||
   ! cmp -s "$here/package-lock.json" "$node_dir/package-lock.json"; then
  cp "$here/package.json" "$here/package-lock.json" "$node_dir/"
  if ! (cd "$node_dir" && npm ci --no-audit --no-fund --loglevel=error >&2); then
    echo "FAIL: npm ci could not install warcio into $node_dir" >&2
    exit 1
  fi
fi
cmp -s "$here/warc_listing.mjs" "$node_dir/warc_listing.mjs" || cp "$here/warc_listing.mjs" "$node_dir/"
