#!/usr/bin/env bash
# Every program the README and the docs pages run from a build folder of a preset, as
# ./build/PRESET/PATH, is where that build puts it: a page that names ./build/pi/examples/epd_clock
# fails here when the pi build writes the clock elsewhere.
# Arguments: the source folder, the preset's folder name (default, pi ...), the build folder.
set -euo pipefail
source=$1 preset=$2 build=$3

paths=$(cat "$source/README.md" "$source"/docs/*.md |
  grep -o "\./build/$preset/[A-Za-z0-9_./-]*[A-Za-z0-9_]" | sort -u)
if [ -z "$paths" ]; then
  echo "no page runs a program from ./build/$preset/"
  exit 0
fi
missing=0
for path in $paths; do
  if [ -x "$build/${path#./build/"$preset"/}" ] && [ -f "$build/${path#./build/"$preset"/}" ]; then
    echo "$path"
  else
    echo "a page runs $path, which the $preset build does not make" >&2
    missing=1
  fi
done
exit "$missing"
