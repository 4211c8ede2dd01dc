# Sourced by the browser and link checks: finds the tool a check needs, or
# skips the check (status 77) when it is missing, except in CI, where a
# missing tool fails it.

# Sets `browser` to $CHROMIUM, or to chromium found on PATH, and
# `browser_flags` to the flags of a headless run with the profile in $1.
need_chromium() {
  browser=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
  if [ -z "$browser" ]; then
    echo "no chromium found (set CHROMIUM, or apt-get install chromium)" >&2
    [ -n "${CI:-}" ] && exit 1
    exit 77
  fi
  browser_flags=(--headless --disable-gpu --no-first-run --disable-background-networking
                 --disable-component-update --disable-sync --disable-quic
                 --user-data-dir="$1" --allow-file-access-from-files)
  # Chromium refuses to start as root without it.
  if [ "$(id -u)" = 0 ]; then browser_flags+=(--no-sandbox); fi
}

need_linkchecker() {
  if ! command -v linkchecker >/dev/null 2>&1; then
    echo "no linkchecker found (apt-get install linkchecker)" >&2
    [ -n "${CI:-}" ] && exit 1
    exit 77
  fi
}
