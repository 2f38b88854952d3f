#!/usr/bin/env bash
# Instruction counts of the host's work, a figure that stays the same from run to run and machine
# to machine where timings do not: the demo's test pattern drawn on the canvas and its pieces
# (the clear, the shapes, the four strings, each counted alone), one frame through
# the transport into the simulated panel (EPD_Display: the write-RAM command, 4000 data bytes and
# the full refresh with its busy wait) on the plain wire, with the controller model and checker
# answering its 2-second busy wait (panel_frame), and with the pictures, page, summary, trace and
# panel state written too (kept_frame), and the frame writer alone (without the refresh); then
# each kind of the pattern's shapes alone (the dots, the slanted line, ...) and each of the other
# canvas calls (a pixel, a window, a bitmap, lines, rectangles and circles of other styles and
# sizes, characters, a number, a time, UTF-8 text), as `epd_instruction_count canvas_calls` lists
# them. Where a figure of the faster of two widely used embedded graphics libraries drawing the same
# pixels into the same frame was measured (docs/performance.md), the line shows it beside.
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

# The other library's instructions for the same pixels, measured side by side (-O3).
declare -A library=([test_pattern]=257382 [shapes]=30991 [text]=222314 [dots]=2447
  [slanted_line]=7168 [horizontal_line]=309 [rectangle_outline]=953 [filled_rectangle]=6674
  [circle_outline]=7146 [filled_circle]=6292)
# count PIECE FUNCTION: the instructions of FUNCTION's calls while the program runs PIECE.
count() {
  local piece=$1 function=$2
  TMPDIR="$work" valgrind --tool=callgrind --callgrind-out-file="$work/$piece.out" \
    "--toggle-collect=$function" "$program" "$piece" "$times" >/dev/null 2>"$work/$piece.log" ||
    { cat "$work/$piece.log" >&2; exit 1; }
  total=$(awk '/^summary:/ {print $2}' "$work/$piece.out")
  local beside=""
  if [[ -n ${library[$piece]:-} ]]; then
    beside=$(printf '; the other library %d, %s' "${library[$piece]}" \
      "$( ((total / times <= library[$piece])) && echo "at or under it" || echo "OVER it")")
  fi
  printf '%-23s %9d instructions per call (%d calls, %d in all)%s\n' \
    "$piece" $((total / times)) "$times" "$total" "$beside"
}

for piece in clear shapes text test_pattern frame frame_writer; do
  count "$piece" "epd::bench::counted_$piece()"
done
for piece in panel_frame kept_frame; do
  count "$piece" "epd::bench::counted_frame()"
done
for shape in $("$program" canvas_calls); do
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
