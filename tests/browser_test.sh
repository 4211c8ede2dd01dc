#!/usr/bin/env bash
# Opens the converted sample in headless Chromium: the start page loads with
# its image, a rewritten link (now ending in ".htm ") is clicked and its
# target page loads with its own image, and a link with a fragment keeps it.
#   browser_test.sh BINDIR
# The browser is $CHROMIUM, or chromium found on PATH. Without one the test
# is skipped (status 77), except in CI, where it fails.
set -euo pipefail
export LC_ALL=C
bindir=$1
root=$(cd "$(dirname "$0")/.." && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$root/tests/check_tools.sh"
need_chromium "$work/profile"
"$root/scripts/convert-sample" "$bindir" "$work/site" >/dev/null

# The page under test sits in a frame of a harness page, which reports what
# the browser made of it into its own text.
cat >"$work/site/harness.html" <<'HTML'
<!DOCTYPE html>
<html><head><title>harness</title></head><body><pre id="out"></pre>
<iframe id="page" src="index.htm"></iframe>
<script>
const out = document.getElementById('out');
const frame = document.getElementById('page');
function say(line) { out.textContent += line + '\n'; }
function image(doc, src) {
  const img = doc.querySelector('img[src="' + src + '"]');
  return img && img.complete && img.naturalWidth > 0 ? img.naturalWidth + 'x' + img.naturalHeight : 'broken';
}
let clicked = false;
frame.onload = () => {
  const doc = frame.contentDocument;
  const here = frame.contentWindow.location.href.replace(/^.*\//, '');
  if (!clicked) {
    clicked = true;
    say('start: ' + here + ' "' + doc.title + '" logo.gif ' + image(doc, 'logo.gif'));
    const fragment = doc.querySelector('a[href^="schedule.htm"]');
    say('fragment link: [' + fragment.getAttribute('href') + '] opens ' + fragment.href.replace(/^.*\//, ''));
    const link = doc.querySelector('a[href^="news.htm"]');
    say('clicked link: [' + link.getAttribute('href') + ']');
    link.click();
  } else {
    say('target: ' + here + ' "' + doc.title + '" boat.jpg ' + image(doc, 'boat.jpg'));
  }
};
</script></body></html>
HTML

flags=("${browser_flags[@]}" --virtual-time-budget=10000)
timeout 120 "$browser" "${flags[@]}" --dump-dom "file://$work/site/harness.html" \
  2>"$work/browser.log" >"$work/dom" || { tail -20 "$work/browser.log" >&2; exit 1; }

sed -n '/<pre id="out">/,/<\/pre>/p' "$work/dom" | sed 's/.*<pre id="out">//; s/<\/pre>.*//' | grep -v '^$' >"$work/seen"
expected='start: index.htm "Riverside Rowing Club" logo.gif 64x32
fragment link: [schedule.htm#summer ] opens schedule.htm#summer
clicked link: [news.htm ]
target: news.htm "Club news" boat.jpg 120x60'
if ! diff <(printf '%s\n' "$expected") "$work/seen"; then
  echo "FAIL: the browser saw something else" >&2
  exit 1
fi
echo "browser check: ok"
