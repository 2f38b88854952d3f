#!/usr/bin/env bash
# The shell lines of the docs pages that run on the simulated panel, run as a user copies them:
# each block is taken from its page as printed and run from a scratch folder laid out like the
# repository (build/default and build/demo standing for the test build, docs/ the source's),
# with the test build's epd_panel on PATH as an install would put it, and checked for
# what the page says it does. Also: every build target a page names exists, the all-at-once
# package line of docs/building.md names every package the scripts and .ci/run install, and every
# package a page installs is one of Debian's.
# Blocks that run on a Raspberry Pi only, or that rewrite committed files, are not run here.
# Arguments: the source folder, the test build folder, the epd_panel program.
set -euo pipefail
source=$1 build=$2 panel=$3
docs="$source/docs"
# shellcheck source-path=SCRIPTDIR source=../install/readme_blocks.sh
. "$(dirname "$0")/../install/readme_blocks.sh"

# shellcheck source-path=SCRIPTDIR source=scratch_folder.sh
. "$(dirname "$0")/scratch_folder.sh"
repository="$work/repository"
mkdir -p "$repository/build" "$work/bin"
build=$(cd "$build" && pwd)
ln -s "$build" "$repository/build/default"
ln -s "$build" "$repository/build/demo"
ln -s "$source/docs" "$repository/docs"
ln -s "$(cd "$(dirname "$panel")" && pwd)/$(basename "$panel")" "$work/bin/epd_panel"

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# block PAGE SECTION LEAD: the block; the test stops when the page no longer has it.
block() {
  local text
  text=$(readme_block "$docs/$1" "$2" "$3")
  if [ -z "$text" ]; then
    echo "docs/$1: no block after \"$3\" in \"## $2\"" >&2
    return 1
  fi
  printf '%s' "$text"
}

# run_block NAME FOLDER BLOCK: runs the block in FOLDER as a user's shell would, the install's
# programs on PATH, the simulator in fast time unless the block says; output in $work/NAME.log.
run_block() {
  (cd "$2" && PATH="$work/bin:$PATH" EPD_SIM_SPEED="${EPD_SIM_SPEED:-fast}" bash -euc "$3") \
    >"$work/$1.log" 2>&1
}

# png_size FILE: the width and height of a PNG, from its header chunk, as "W x H".
png_size() {
  local header
  header=$(head -c 24 "$1" | od -An -tx1 | tr -d ' \n')
  [ "${header:0:16}" = 89504e470d0a1a0a ] || { echo "not a PNG"; return; }
  echo "$((16#${header:32:8})) x $((16#${header:40:8}))"
}

# until_idle NAME FOLDER BLOCK OUT: runs the block (a demo, which idles at its end) in a process
# group of its own until OUT/summary.tsv counts three refreshes, then ends it as Ctrl-C would.
until_idle() {
  set -m
  (cd "$2" && PATH="$work/bin:$PATH" bash -euc "$3") >"$work/$1.log" 2>&1 &
  running=$!
  set +m
  until_three_refreshes "$4/summary.tsv" 600
  kill -INT -- "-$running" 2>/dev/null || true
  wait "$running" || true
  running=0
}

echo "== simulator.md: the demo into a folder of its own"
demo_block=$(block simulator.md Settings "For example")
until_idle demo-settings "$repository" "$demo_block" "$repository/demo-run"
if ! grep -qx $'refreshes\t3' "$repository/demo-run/summary.tsv" 2>/dev/null ||
  ! grep -qx $'violations\t0' "$repository/demo-run/summary.tsv"; then
  fail "simulator.md: \"$demo_block\" did not show the demo's three refreshes in demo-run/"
  tail -n 20 "$work/demo-settings.log" >&2
elif [ "$(png_size "$repository/demo-run/002-full.png")" != "500 x 256" ]; then
  fail "simulator.md: \"$demo_block\": 002-full.png is" \
    "$(png_size "$repository/demo-run/002-full.png"), not the landscape glass doubled (500 x 256)"
else
  echo "demo-run/: three refreshes, no finding, the test pattern at 500 x 256"
fi

echo "== simulator.md: judging a run from its summary"
until_idle demo-quick-start "$repository" "EPD_SIM_SPEED=fast ./build/demo/epd_demo" \
  "$repository/epd_sim_out"
summary_block=$(block simulator.md "What it writes" "A script can judge a run")
expected=$(printf 'violations\t0\n'
  printf '%s 0 ghost pixels\n' 001-full.png 002-full.png 003-full.png)
if ! run_block summary "$repository" "$summary_block" ||
  [ "$(cat "$work/summary.log")" != "$expected" ]; then
  fail "simulator.md: the summary lines printed, not the demo's three refreshes:"
  cat "$work/summary.log" >&2
else
  echo "the summary lines: no finding, three refreshes without ghosts"
fi

echo "== partial-updates.md: the clock"
# The clock on the wall clock's time, paced as printed: the face and the first update come at
# once; Ctrl-C lets the clock put the controller to sleep and exit with status 0.
clock_block=$(block partial-updates.md "The clock" "From a test build, on the simulated panel")
rm -rf "$repository/epd_sim_out"
set -m
(cd "$repository" && bash -euc "$clock_block") >"$work/clock.log" 2>&1 &
running=$!
set +m
for _ in $(seq 1 300); do
  if ! kill -0 "$running" 2>/dev/null; then break; fi
  if tr -d '\r' <"$work/clock.log" | grep -qE '^[0-9]{2}:[0-9]{2} partial$'; then break; fi
  sleep 0.1
done
kill -INT -- "-$running" 2>/dev/null || true
clock_status=0
wait "$running" || clock_status=$?
running=0
if [ "$clock_status" != 0 ] ||
  ! tr -d '\r' <"$work/clock.log" | grep -qE '^[0-9]{2}:[0-9]{2} partial$' ||
  ! grep -qx $'refreshes\t2' "$repository/epd_sim_out/summary.tsv" ||
  ! grep -qx $'state\tasleep' "$repository/epd_sim_out/summary.tsv" ||
  ! grep -qx $'violations\t0' "$repository/epd_sim_out/summary.tsv"; then
  fail "partial-updates.md: \"$clock_block\" did not show the face and the time, then sleep" \
    "and end with status 0 at Ctrl-C (status $clock_status)"
  cat "$work/clock.log" "$repository/epd_sim_out/summary.tsv" >&2 || true
else
  echo "the face and the time now, then asleep and status 0 at Ctrl-C"
fi
# In fast virtual time the clock follows millis() from the present minute: five updates, one
# minute apart, after the face.
five_block=$(block partial-updates.md "The clock" "so five updates take well under a second")
rm -rf "$repository/epd_sim_out"
if ! run_block clock-five "$repository" "$five_block"; then
  fail "partial-updates.md: \"$five_block\" failed"
  tail -n 20 "$work/clock-five.log" >&2
else
  minutes=$(tr -d '\r' <"$work/clock-five.log" |
    sed -n 's/^\([0-9][0-9]\):\([0-9][0-9]\) [a-z]*$/\1 \2/p' | awk '{ print ($1 * 60 + $2) }')
  steps=$(awk 'NR > 1 { print ($1 - last + 1440) % 1440 } { last = $1 }' <<<"$minutes" | sort -u)
  if [ "$(wc -l <<<"$minutes")" != 5 ] || [ "$steps" != 1 ] ||
    ! grep -qx $'refreshes\t6' "$repository/epd_sim_out/summary.tsv" ||
    ! grep -qx $'violations\t0' "$repository/epd_sim_out/summary.tsv"; then
    fail "partial-updates.md: \"$five_block\" did not show the face and five minutes in a row"
    cat "$work/clock-five.log" >&2
  else
    echo "the face and five updates a minute apart, in fast virtual time"
  fi
fi
start_block=$(block partial-updates.md "The clock" "the minutes pass at once")
if ! run_block clock-start "$repository" "$start_block" ||
  [ "$(tr -d '\r' <"$work/clock-start.log" | grep -E '^[0-9]{2}:[0-9]{2} ' | tr '\n' ' ')" != \
    "23:58 partial 23:59 partial 00:00 partial " ]; then
  fail "partial-updates.md: \"$start_block\" did not show 23:58, 23:59 and 00:00"
  cat "$work/clock-start.log" >&2
else
  echo "23:58, 23:59, 00:00 in fast virtual time"
fi

echo "== pictures-and-text.md: every command of show and text, on the simulated panel"
cp "$source/docs/panel/scene.jpg" "$work/photo.jpg"
for section in "show FILE" "text TEXT"; do
  for n in 1 2 3 4 5 6; do
    command=$(section_block "$docs/pictures-and-text.md" "$section" "$n")
    [ -n "$command" ] || break
    rm -rf "$work/epd_sim_out"
    if ! run_block panel "$work" "$command" ||
      ! grep -qx $'refreshes\t1' "$work/epd_sim_out/summary.tsv" ||
      ! grep -qx $'violations\t0' "$work/epd_sim_out/summary.tsv"; then
      fail "pictures-and-text.md: \"$command\" did not show one refresh without findings"
      tail -n 10 "$work/panel.log" >&2
    else
      echo "$command: one refresh, no finding"
    fi
  done
done

echo "== canvas-and-fonts.md: the buffer-size lines compile, and the buffer is as large as they say"
fragment="$work/buffer_size.cpp"
if ! extract_fenced_block "$docs/canvas-and-fonts.md" Conventions cpp "$work/fragment.cpp"; then
  fail "canvas-and-fonts.md: no cpp block in \"## Conventions\""
else
  said=$(grep -o '// [0-9]* bytes' "$work/fragment.cpp" | head -n 1 | tr -dc 0-9)
  { echo '#include <epd_gui.h>'
    echo 'void buffer_size() {'
    cat "$work/fragment.cpp"
    echo "  static_assert(sizeof(frame) == ${said:-0}, \"the page's byte count\");"
    echo '}'; } >"$fragment"
  if ! c++ -std=c++20 -fsyntax-only -I"$source/src" -I"$source/src/generated" \
      -I"$source/platform/include" "$fragment" 2>"$work/fragment.log"; then
    fail "canvas-and-fonts.md: the buffer-size lines do not compile, or the buffer is not" \
      "the ${said:-?} bytes they say"
    cat "$fragment" "$work/fragment.log" >&2
  else
    echo "the buffer-size lines compile; the buffer is $said bytes"
  fi
fi

echo "== every build target a page names exists in the test build"
targets=$(cd "$build" && cmake --build . --target help 2>/dev/null |
  sed -n 's/^\([A-Za-z0-9_]*\):.*/\1/p')
named=$(cat "$source/README.md" "$docs"/*.md | grep -o -- '--target [A-Za-z0-9_]*' | cut -d' ' -f2 |
  sort -u)
for target in $named; do
  if grep -qx "$target" <<<"$targets"; then
    echo "target $target"
  else
    fail "a page names --target $target, which the test build does not have"
  fi
done

echo "== building.md: the all-at-once package line"
line=$(block building.md "What each build needs" "on Debian 12, all of them at once")
read -r -a listed <<<"${line#sudo apt-get install }"
# The packages=( ... ) lists of the two scripts, and the packages of .ci/run's apt-get install.
needed=$( (awk '/^packages=\(/ { taking = 1 } taking { print } taking && /\)/ { taking = 0 }' \
    "$source/scripts/demo.sh" "$source/scripts/test.sh" | sed 's/packages=(//; s/)//'
  awk '/apt-get install/ { taking = 1 } taking { print } taking && !/\\$/ { taking = 0 }' \
    "$source/.ci/run" | sed 's/.*apt-get install//') | tr ' ' '\n' |
  grep -E '^[a-z0-9][a-z0-9.+-]*$' | sort -u)
for package in $needed; do
  # grep reads all of its input: with pipefail, grep -q may stop printf with SIGPIPE.
  if printf '%s\n' "${listed[@]}" | grep -x -- "$package" >/dev/null; then
    echo "package $package"
  else
    fail "building.md's package line lacks $package, which the scripts or .ci/run install"
  fi
done
# Every package an apt-get install line of a page names (that line, the Pi's, the cross builds',
# the troubleshooting page's) is one of Debian's.
named=$(cat "$source/README.md" "$docs"/*.md | tr '\n' ' ' |
  grep -oE 'apt-get install( -y)?( [a-z0-9][a-z0-9.+-]*)+' | sed 's/apt-get install//; s/ -y//' |
  tr ' ' '\n' | sed '/^$/d' | sort -u)
if apt-cache show cmake >/dev/null 2>&1; then
  for package in $named; do
    if apt-cache show "$package" >/dev/null 2>&1; then
      echo "Debian package $package"
    else
      fail "a page installs $package, which is no Debian package"
    fi
  done
else
  echo "no package lists here (apt-get update): the names are not looked up"
fi

if [ "$failures" != 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "every block of the docs pages that runs here ran as printed"
