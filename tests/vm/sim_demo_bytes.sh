#!/usr/bin/env bash
# The demo's bytes as the simulated panel receives them, one "byte XX dc L" line each (a command at
# data/command 0, data at 1), from the simulator's wire log of the demo run in fast virtual time to
# its last deep sleep; what the tests on real kernels (tests/vm, tests/pi-board) compare the bus
# with. Builds the demo on the simulated panel in BUILD/sim and writes BUILD/sim-run/demo.bytes.
#
#   tests/vm/sim_demo_bytes.sh BUILD
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$1

cmake -S . -B "$build/sim" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEPD_PLATFORM=sim \
  -DEPD_BUILD_TESTS=OFF -DEPD_BUILD_TOOLS=OFF -DEPD_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build/sim" --target epd_demo
sim_out=$build/sim-run
rm -rf "$sim_out" && mkdir -p "$sim_out"
EPD_SIM_SPEED=fast EPD_SIM_WIRE_LOG="$sim_out/wire.log" EPD_SIM_OUT="$sim_out/glass" \
  "$build/sim/epd_demo" >"$sim_out/out" 2>&1 &
sim_demo=$!
wire_bytes() {
  awk '$4 == "transfer" && $5 == "channel" && $6 == "0" {
         level = ($8 == "command") ? 0 : ($8 == "data") ? 1 : -1
         printf "byte %s dc %d\n", substr($7, 3), level }' "$sim_out/wire.log"
}
for _ in $(seq 600); do
  if [ -f "$sim_out/wire.log" ] && [ "$(wire_bytes | grep -c '^byte 10 dc 0$')" -ge 3 ] &&
    [ "$(wire_bytes | tail -n 1)" = "byte 01 dc 1" ]; then
    break
  fi
  sleep 0.1
done
kill -TERM "$sim_demo" 2>/dev/null || true
wait "$sim_demo" 2>/dev/null || true
wire_bytes >"$sim_out/demo.bytes"
[ "$(grep -c '^byte 10 dc 0$' "$sim_out/demo.bytes")" -ge 3 ] ||
  { echo "the simulated demo did not reach its last deep sleep"; exit 1; }
