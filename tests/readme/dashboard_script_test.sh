#!/usr/bin/env bash
# Runs the script of docs/pictures-and-text.md's "A dashboard from a shell script" as printed, on
# the simulated panel, at 12:30 on Monday, 21 December (a stand-in for date on PATH), with 20.5 in
# the temperature file and docs/panel/sun.png as its picture, and compares the glass with
# docs/panel/dashboard.png (check), or writes that picture (write).
#
#   dashboard_script_test.sh check|write SOURCE_DIR EPD_PANEL
set -euo pipefail
mode=$1 source_dir=$2 panel=$3
. "$source_dir/tests/install/readme_blocks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
page=$source_dir/docs/pictures-and-text.md
extract_fenced_block "$page" "A dashboard from a shell script" sh "$work/epd-dashboard" ||
  { echo "the section has no sh block" >&2; exit 1; }
chmod +x "$work/epd-dashboard"

mkdir "$work/bin"
ln -s "$panel" "$work/bin/epd_panel"
cat >"$work/bin/date" <<'STUB'
#!/bin/sh
case "$1" in
  +%H:%M) echo 12:30 ;;
  '+%a %d %b') echo 'Mon 21 Dec' ;;
  *) echo "date stand-in: $*" >&2; exit 1 ;;
esac
STUB
chmod +x "$work/bin/date"
echo 20.5 >"$work/temperature"

cd "$work"
PATH="$work/bin:$PATH" EPD_DASHBOARD_TEMPERATURE="$work/temperature" \
  EPD_DASHBOARD_PICTURE="$source_dir/docs/panel/sun.png" EPD_SIM_OUT="$work/out" \
  EPD_SIM_SPEED=fast EPD_SIM_SCALE=2 ./epd-dashboard >"$work/stdout" 2>"$work/stderr" ||
  { echo "the script failed:" >&2; cat "$work/stderr" >&2; exit 1; }
# The simulated panel tells of its refreshes on standard error; epd_panel must say nothing.
if grep -q '^epd_panel' "$work/stderr"; then
  echo "epd_panel said on standard error:" >&2
  cat "$work/stderr" >&2
  exit 1
fi
glass=$(find "$work/out" -name '[0-9]*.png' | sort | tail -n 1)
[ -n "$glass" ] || { echo "the simulated panel showed no picture" >&2; exit 1; }
if [ "$mode" = write ]; then
  cp "$glass" "$source_dir/docs/panel/dashboard.png"
  exit 0
fi
cmp -s "$glass" "$source_dir/docs/panel/dashboard.png" || {
  echo "the glass ($glass) differs from docs/panel/dashboard.png" \
    "(cmake --build build/default --target panel_pictures writes it again)" >&2
  cp "$glass" "${TMPDIR:-/tmp}/epd_dashboard_glass.png"
  exit 1
}
