#!/usr/bin/env bash
# epd_serve's page in headless chromium (page_test.js), on a service of its own on the simulated
# panel: skipped, with its reason, where chromium or node is not installed.
# Arguments: EPD_SERVE SOURCE_DIR
set -euo pipefail
serve=$1 source=$2
chromium=$(command -v chromium || true)
node=$(command -v node || true)
if [ -z "$chromium" ] || [ -z "$node" ]; then
  echo "skipped: the page test needs Debian's chromium and nodejs (apt-get install chromium nodejs)"
  exit 77
fi
. "$(dirname "$0")/serve_in_background.sh"
start_serve
"$node" "$(dirname "$0")/page_test.js" "$chromium" "$url" "$source/docs/panel/cat.jpg" \
  "$work/profile"
kill -TERM "$service_pid"
wait "$service_pid" || true
service_pid=
# What the page sent reached the glass with one full refresh and no ghost.
awk -F '\t' '$1 == "refresh" { print $3, $8 }' "$work/sim/summary.tsv" | grep -qx 'full 0' ||
  { echo "the simulator's record: $(grep '^refresh' "$work/sim/summary.tsv")"; exit 1; }
