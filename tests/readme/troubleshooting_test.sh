#!/usr/bin/env bash
# The messages docs/troubleshooting.md quotes are the ones a user meets: each situation the page
# answers is brought about here (a second run into a locked folder, a file of the user's in the
# output folder, a run with no refresh, a busy line stuck high, CMake without make, the package
# or the pkg-config file not found, a program not on PATH), and what the program printed must
# match the page's quote, its "..." standing for any text.
# Arguments: the source folder, the epd_panel program, the demo program.
set -euo pipefail
source=$(cd "$1" && pwd) panel=$(realpath "$2") demo=$(realpath "$3")
page="$source/docs/troubleshooting.md"
# shellcheck source-path=SCRIPTDIR source=scratch_folder.sh
. "$(dirname "$0")/scratch_folder.sh"
cd "$work"

# The page as one line, so that a quote broken over two lines reads whole.
text=$(tr '\n' ' ' <"$page" | tr -s ' ')
failures=0

# expect PREFIX OUTPUT_FILE: the page quotes a message starting with PREFIX (in backquotes), and
# OUTPUT_FILE holds it, "..." in the quote matching any text.
expect() {
  local escaped quote pattern said
  # shellcheck disable=SC2016 # the sed expressions quote the ERE's own characters
  escaped=$(sed 's/[][\.*^$(){}+?|]/\\&/g' <<<"$1")
  quote=$(grep -oE -- "\`${escaped}[^\`]*\`" <<<"$text" | head -n 1 | tr -d '`') || true
  if [ -z "$quote" ]; then
    echo "FAILED: the page quotes no message starting with \"$1\"" >&2
    failures=$((failures + 1))
    return
  fi
  # shellcheck disable=SC2016
  pattern=$(sed 's/[][\.*^$(){}+?|]/\\&/g; s/\\\.\\\.\\\./.*/g' <<<"$quote")
  said=$(tr '\n' ' ' <"$2" | tr -s ' ')
  if grep -qE -- "$pattern" <<<"$said"; then
    echo "quoted as printed: $quote"
  else
    echo "FAILED: the page quotes \"$quote\"; the program printed:" >&2
    cat "$2" >&2
    failures=$((failures + 1))
  fi
}

# A demo idling in epd_sim_out/ holds the simulated panel; a second program waits for it and is
# refused (its wait cut short here).
set -m
EPD_SIM_SPEED=fast "$demo" >demo.log 2>&1 &
running=$!
set +m
for _ in $(seq 1 300); do
  grep -qx $'refreshes\t3' epd_sim_out/summary.tsv 2>/dev/null && break
  sleep 0.1
done
EPD_SIM_SPEED=fast EPD_SIM_WAIT_MS=300 "$panel" clear >locked.log 2>&1 || true
kill -INT -- "-$running" 2>/dev/null || true
wait "$running" || true
running=0
expect "epd sim: the simulated panel" locked.log
expect "epd sim: ... is still in use" locked.log

mkdir mine && echo "my page" >mine/index.html
EPD_SIM_SPEED=fast EPD_SIM_OUT=mine "$panel" clear >mine.log 2>&1 || true
expect "... was not written by the simulator" mine.log

EPD_SIM_SPEED=fast EPD_SIM_OUT=asleep "$panel" sleep >asleep.log 2>&1 || true
expect "epd sim: run ends with no refresh" asleep.log

EPD_SIM_SPEED=fast EPD_SIM_FAULTS=busy EPD_SIM_OUT=busy "$panel" clear >busy.log 2>&1 || true
expect "EPD busy wait:" busy.log

mkdir project
printf 'cmake_minimum_required(VERSION 3.25)\nproject(hello LANGUAGES CXX)\n' >project/CMakeLists.txt
cmake=$(command -v cmake)
PATH=/nonexistent "$cmake" -S project -B no-make -G "Unix Makefiles" >no-make.log 2>&1 || true
expect "CMake was unable to find a build program" no-make.log

printf 'find_package(epd213 0.1 REQUIRED)\n' >>project/CMakeLists.txt
# CMake searches the prefixes of the folders on PATH too: with an install's bin/ on PATH (as the
# README advises) it finds the package there, so the prefix it does not search is brought about
# with a plain PATH.
PATH="$(dirname "$cmake"):/usr/bin:/bin" "$cmake" -S project -B no-package -G Ninja \
  >no-package.log 2>&1 || true
expect "Could not find a package configuration file" no-package.log
PKG_CONFIG_PATH='' pkg-config --cflags --libs epd213 >no-pc.log 2>&1 || true
expect "Package epd213 was not found" no-pc.log

PATH=/nonexistent /bin/bash -c 'epd_panel text hello' >not-found.log 2>&1 || true
expect "epd_panel: command not found" not-found.log

if [ "$failures" != 0 ]; then
  echo "$failures quote(s) of docs/troubleshooting.md are not what the programs print" >&2
  exit 1
fi
echo "every message the troubleshooting page quotes here is what the programs print"
