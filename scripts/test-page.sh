#!/usr/bin/env bash
# The replay's HTML page in a real browser: writes the page of the example
# recording with its truth, then drives Debian's headless Chromium through
# Selenium over it (loads cleanly, a click explains a track, keys and the
# mouse scrub). Screenshots stay in BUILD_DIR/page-test/.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${1:-$repo/build}"
out="$build_dir/page-test"
mkdir -p "$out"
"$build_dir/tools/hwtracker-replay" --format=none --no-summary \
  --truth="$repo/examples/recordings/crossing_faces.gt.txt" \
  --html="$out/crossing_faces.html" \
  "$repo/examples/recordings/crossing_faces.csv" >/dev/null
# Debian's interpreter: python3-selenium lives in its packages.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" "$repo/scripts/page_browser_test.py" "$out/crossing_faces.html" "$out"
