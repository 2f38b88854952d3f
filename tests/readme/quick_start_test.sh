#!/usr/bin/env bash
# The README's Quick start as a user copies it: the demo command, run in a scratch copy of the
# repository (its tracked files as they are now), must build the demo and run it to its idle
# state on the simulated panel; the test command must be the one .ci/run calls (running it here
# would run this suite inside itself). Exits 77 (skipped) when the machine lacks a package the demo
# command would install, or git, since the test installs nothing.
# Arguments: the source folder.
set -euo pipefail
source=$1
readme="$source/README.md"

# shellcheck source-path=SCRIPTDIR source=../install/readme_blocks.sh
. "$(dirname "$0")/../install/readme_blocks.sh"

demo_command=$(readme_block "$readme" "Quick start" "Build and run the demo")
test_command=$(readme_block "$readme" "Quick start" "Build and run the tests")
echo "README demo command: $demo_command"
echo "README test command: $test_command"
if [ -z "$demo_command" ] || [ -z "$test_command" ]; then
  echo "the Quick start has no demo or no test command block" >&2
  exit 1
fi
if ! grep -qxF "$test_command" "$source/.ci/run"; then
  echo ".ci/run does not call the README's test command ($test_command) on a line of its own" >&2
  exit 1
fi

if ! command -v git >/dev/null || ! git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
  echo "no git or no repository to copy: skipped"
  exit 77
fi
missing=$("$source/scripts/demo.sh" --missing)
if [ -n "$missing" ]; then
  echo "the demo command would install $missing: skipped"
  exit 77
fi

# shellcheck source-path=SCRIPTDIR source=scratch_folder.sh
. "$(dirname "$0")/scratch_folder.sh"
git -C "$source" ls-files -z | (cd "$source" && tar --null -T - -cf -) | tar -xf - -C "$work"

# The command in a process group of its own, so that the demo it ends in can be stopped with it.
set -m
(cd "$work" && CMAKE_BUILD_PARALLEL_LEVEL=4 EPD_SIM_SPEED=fast bash -c "$demo_command") \
  >"$work/demo.log" 2>&1 &
running=$!
set +m
until_three_refreshes "$work/epd_sim_out/summary.tsv" 2400
sleep 0.3
if ! kill -0 "$running" 2>/dev/null; then
  echo "the demo command ended by itself; it should idle until stopped:" >&2
  tail -n 30 "$work/demo.log" >&2
  exit 1
fi
kill -TERM -- "-$running"
wait "$running" || true
running=0
summary="$work/epd_sim_out/summary.tsv"
if ! grep -qx $'refreshes\t3' "$summary" || ! grep -qx $'violations\t0' "$summary" ||
  [ ! -s "$work/epd_sim_out/002-full.png" ]; then
  echo "the demo did not show its three refreshes without findings:" >&2
  cat "$summary" >&2 || true
  tail -n 30 "$work/demo.log" >&2
  exit 1
fi
grep -q "^Init gpio for wiringpi" "$work/demo.log"
# What the Quick start tells the user to open next: every file it names is there.
# shellcheck disable=SC2016 # the backquotes are Markdown's
opened=$(awk '/^## / { in_section = ($0 == "## Quick start") } in_section' "$readme" |
  grep -oE '`(epd_sim_out/)?[A-Za-z0-9_-]+\.(html|png|log|tsv)`' | tr -d '`' |
  sed 's|^epd_sim_out/||' | sort -u)
if [ -z "$opened" ]; then
  echo "the Quick start names no file of epd_sim_out/ to open" >&2
  exit 1
fi
for file in $opened; do
  if [ ! -s "$work/epd_sim_out/$file" ]; then
    echo "the Quick start says to open $file, which the demo did not write into epd_sim_out/" >&2
    exit 1
  fi
done
echo "the files the Quick start names are there: $(tr '\n' ' ' <<<"$opened")"
if [ -e "$work/build/demo/CMakeCache.txt" ] &&
  grep -qE '^(GTest_DIR|FREETYPE_LIBRARY[A-Z_]*):.*=/' "$work/build/demo/CMakeCache.txt"; then
  echo "the demo's build looked for GoogleTest or FreeType" >&2
  exit 1
fi
echo "the demo command built the demo in a scratch copy and ran it to its idle state: 3 refreshes, no finding"
