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
work=$(mktemp -d)
service_pid=
cleanup() {
  if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then kill -KILL "$service_pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT
: >"$work/serve.out"
EPD_SIM_SPEED=fast EPD_SIM_OUT="$work/sim" "$serve" --port 0 >"$work/serve.out" 2>"$work/serve.err" &
service_pid=$!
url=
for _ in $(seq 100); do
  url=$(sed -n 's/^epd_serve: listening on \(http[^ ]*\)$/\1/p' "$work/serve.out")
  [ -n "$url" ] && break
  sleep 0.1
done
[ -n "$url" ] || { echo "epd_serve did not listen"; cat "$work/serve.err"; exit 1; }
"$node" "$(dirname "$0")/page_test.js" "$chromium" "$url" "$source/docs/panel/cat.jpg" \
  "$work/profile"
kill -TERM "$service_pid"
wait "$service_pid" || true
service_pid=
# What the page sent reached the glass with one full refresh and no ghost.
awk -F '\t' '$1 == "refresh" { print $3, $8 }' "$work/sim/summary.tsv" | grep -qx 'full 0' ||
  { echo "the simulator's record: $(grep '^refresh' "$work/sim/summary.tsv")"; exit 1; }
