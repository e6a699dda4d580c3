#!/usr/bin/env bash
# Makes the reference frames of the SMIL documents in tests/data/smil/ with headless Chromium:
# for each "<document> <time>" line of frames.txt, a page that holds the document inline,
# pauses its animations and sets their clock to the time on load, screenshotted at the
# document's 64 x 64 size into <document>-<time>.png. Only local files are opened. Needs the
# chromium package (not needed to run the tests, which only read the PNGs). With a document
# name as the argument only that document's frames are made.
set -euo pipefail
here=$(cd "$(dirname "$0")/../data/smil" && pwd)
browser=${CHROMIUM:-chromium}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
grep -v '^#' "$here/frames.txt" | while read -r doc time; do
  [ -n "$doc" ] || continue
  [ -z "${1:-}" ] || [ "$doc" = "$1" ] || continue
  page="$work/page.html"
  {
    printf '<!DOCTYPE html><html><head><style>html,body{margin:0;padding:0;overflow:hidden;background:#fff}'
    printf 'svg{display:block}</style></head><body>\n'
    cat "$here/$doc"
    printf '<script>const s = document.querySelector("svg"); s.pauseAnimations(); s.setCurrentTime(%s);</script>\n' "$time"
    printf '</body></html>\n'
  } >"$page"
  profile=$(mktemp -d -p "$work")
  out="$here/${doc%.svg}-$time.png"
  "$browser" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$profile" --window-size=64,64 \
    --screenshot="$out" "file://$page" >/dev/null 2>&1
  echo "$out"
done
