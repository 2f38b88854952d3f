#!/usr/bin/env bash
# Instruction counts of the host's work, a figure that stays the same from run to run and machine
# to machine where timings do not: the demo's test pattern drawn on the canvas and its pieces
# (the clear, the shapes, the four strings, each counted alone), one frame through
# the transport into the simulated panel (EPD_Display: the write-RAM command, 4000 data bytes and
# the full refresh with its busy wait) on the plain wire, with the controller model and checker
# answering its 2-second busy wait (panel_frame), and with the pictures, page, summary, trace and
# panel state written too (kept_frame), and the frame writer alone (without the refresh); then
# each kind of the pattern's shapes alone (the dots, the slanted line, ...).
#
#   bench/callgrind.sh [BUILD_DIR] [TIMES]
#
# BUILD_DIR is a build with EPD_BUILD_BENCHMARKS=ON (default: build/bench, the bench preset's);
# the script builds epd_instruction_count there first. Each piece runs TIMES times (default 10)
# under valgrind --tool=callgrind, which counts only inside the piece's own function (so the
# simulator's and the panel's set-up stay out), and the script prints the count per call.
# Then the same for one frame through the driver and the Linux backend over a stand-in kernel that
# takes each SPI message without recording it (EPD_Display, and its write-RAM command and 4000
# data bytes alone), in each framing, with the count per data byte.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
times=${2:-10}

cmake --build "$build" --target epd_instruction_count epd_linux_backend_instructions >/dev/null
program=$build/bench/epd_instruction_count
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# count PIECE FUNCTION: the instructions of FUNCTION's calls while the program runs PIECE.
count() {
  local piece=$1 function=$2
  TMPDIR="$work" valgrind --tool=callgrind --callgrind-out-file="$work/$piece.out" \
    "--toggle-collect=$function" "$program" "$piece" "$times" >/dev/null 2>"$work/$piece.log" ||
    { cat "$work/$piece.log" >&2; exit 1; }
  total=$(awk '/^summary:/ {print $2}' "$work/$piece.out")
  printf '%-17s %12d instructions per call (%d calls, %d in all)\n' \
    "$piece" $((total / times)) "$times" "$total"
}

for piece in clear shapes text test_pattern frame frame_writer; do
  count "$piece" "epd::bench::counted_$piece()"
done
for piece in panel_frame kept_frame; do
  count "$piece" "epd::bench::counted_frame()"
done
for shape in dots slanted_line horizontal_line rectangle_outline filled_rectangle circle_outline \
  filled_circle; do
  count "$shape" "epd::bench::counted_shape(*)"
done

program=$build/bench/epd_linux_backend_instructions
# The driver's own share: the same run with collection toggled off again inside each library call.
library_calls=(wiringPiSetup pinMode pullUpDnControl digitalWrite digitalRead delay millis
  wiringPiSPISetup wiringPiSPIDataRW)
for piece in frame_gathered frame_byte writer_gathered writer_byte; do
  counted="--toggle-collect=epd::bench::counted_${piece%_*}()"
  valgrind --tool=callgrind --callgrind-out-file="$work/$piece.out" "$counted" "$program" \
    "$piece" "$times" >/dev/null 2>"$work/$piece.log" || { cat "$work/$piece.log" >&2; exit 1; }
  valgrind --tool=callgrind --callgrind-out-file="$work/$piece.driver.out" "$counted" \
    "${library_calls[@]/#/--toggle-collect=}" "$program" "$piece" "$times" >/dev/null \
    2>"$work/$piece.log" || { cat "$work/$piece.log" >&2; exit 1; }
  total=$(awk '/^summary:/ {print $2}' "$work/$piece.out")
  driver=$(awk '/^summary:/ {print $2}' "$work/$piece.driver.out")
  backend=$((total - driver))
  printf '%-16s %9d instructions per call, %4d per data byte; the backend %4d per data byte\n' \
    "$piece" $((total / times)) $((total / times / 4000)) $((backend / times / 4000))
done
