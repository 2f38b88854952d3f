#!/usr/bin/env bash
# The build against the installed GPIO library (EPD_PLATFORM=wiringpi), over a stand-in of that
# library made here from our own declarations of its calls (wiringpi_stand_in.cpp), whose set-up
# fails as it does on a machine without the Pi's GPIO. The library, the refresh policy and the
# programs configure and build against it; the clock and epd_panel say that there is no panel and
# end with their statuses (1 and 3); then run_install_test.sh installs the build and builds a
# user's programs against the install both ways.
# Arguments: the cmake program, the source folder, this folder, the C++ compiler, the generator.
set -euo pipefail
cmake=$1 source=$2 here=$3 cxx=$4 generator=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

library="$work/wiringpi"
mkdir -p "$library/include" "$library/lib"
cp "$source/platform/include/wiringPi.h" "$source/platform/include/wiringPiSPI.h" \
  "$library/include/"
"$cxx" -c -I"$library/include" "$here/wiringpi_stand_in.cpp" -o "$work/wiringpi_stand_in.o"
ar rcs "$library/lib/libwiringPi.a" "$work/wiringpi_stand_in.o"

build="$work/build"
configured=$("$cmake" -S "$source" -B "$build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
  -DEPD_PLATFORM=wiringpi -DCMAKE_PREFIX_PATH="$library" -DEPD_BUILD_TESTS=OFF \
  -DEPD_BUILD_TOOLS=OFF -DEPD_BUILD_PYTHON=OFF)
if ! grep -qF "GPIO library: $library/lib/libwiringPi.a, headers in $library/include" \
  <<<"$configured"; then
  echo "the build did not find the stand-in library:" >&2
  echo "$configured" >&2
  exit 1
fi
"$cmake" --build "$build" >"$work/build.log" 2>&1 || { tail -n 30 "$work/build.log"; exit 1; }
echo "built against $library/lib/libwiringPi.a"

# expect_no_panel STATUS LINE PROGRAM ARGUMENTS...: the program ends with STATUS and says LINE.
expect_no_panel() {
  local status=$1 line=$2 ended=0
  shift 2
  (cd "$work" && "$@") >"$work/out.log" 2>"$work/err.log" || ended=$?
  if [ "$ended" != "$status" ] || ! grep -qxF "$line" "$work/err.log"; then
    echo "$*: status $ended (not $status), standard error:" >&2
    cat "$work/err.log" >&2
    exit 1
  fi
  echo "$(basename "$1"): \"$line\", status $status"
}
expect_no_panel 1 "epd_clock: the GPIO library could not be set up; no panel to draw on" \
  "$build/examples/epd_clock" 1
expect_no_panel 3 "epd_panel: the GPIO library could not be set up; nothing sent" \
  "$build/examples/epd_panel" clear

"$here/run_install_test.sh" "$cmake" "$build" "$here" "$cxx" "$generator"
