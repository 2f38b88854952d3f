#!/usr/bin/env bash
# docs/service.md's recipe for a web page on the glass: a local HTML page rendered by headless
# chromium at the glass's size, sent to epd_serve on the simulated panel with curl, and the glass
# compared with the screenshot pixel for pixel (Debian's python3 with Pillow reads both). Skipped,
# with its reason, where chromium is not installed.
# Arguments: EPD_SERVE SOURCE_DIR
set -euo pipefail
serve=$1 source=$2
chromium=$(command -v chromium || true)
if [ -z "$chromium" ]; then
  echo "skipped: the recipe needs Debian's chromium (apt-get install chromium)"
  exit 77
fi
. "$(dirname "$0")/serve_in_background.sh"
sandbox=()
[ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)
"$chromium" "${sandbox[@]}" --headless --disable-gpu --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$work/profile" --hide-scrollbars \
  --force-device-scale-factor=1 --window-size=250,122 --screenshot="$work/dashboard.png" \
  "file://$source/tests/service/dashboard/dashboard.html" >/dev/null 2>&1
[ -s "$work/dashboard.png" ] || { echo "chromium wrote no screenshot"; exit 1; }

start_serve
curl -fsS -o "$work/answer.json" -T "$work/dashboard.png" "${url}picture?fit=none&dither=threshold"
curl -fsS -o "$work/glass.png" "${url}glass.png"
/usr/bin/python3 - "$work/dashboard.png" "$work/glass.png" <<'PYTHON'
import sys
from PIL import Image
shot = Image.open(sys.argv[1]).convert("L")
glass = Image.open(sys.argv[2]).convert("L")
if shot.size != (250, 122) or glass.size != (250, 122):
    sys.exit(f"sizes: the screenshot {shot.size}, the glass {glass.size}")
differ = [(x, y) for y in range(122) for x in range(250)
          if (shot.getpixel((x, y)) < 128) != (glass.getpixel((x, y)) < 128)]
black = sum(1 for y in range(122) for x in range(250) if glass.getpixel((x, y)) < 128)
if differ or black == 0:
    sys.exit(f"the glass differs from the screenshot at {len(differ)} pixels, first {differ[:5]}; "
             f"{black} black")
print(f"the glass is the screenshot, pixel for pixel ({black} black)")
PYTHON
kill -TERM "$service_pid"
wait "$service_pid" || true
service_pid=
