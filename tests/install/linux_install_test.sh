#!/usr/bin/env bash
# Builds the library with the Raspberry Pi's backend (EPD_PLATFORM=linux, as the pi preset does:
# no tests, generators or examples) in a temporary folder, then runs run_install_test.sh on it.
# Arguments: the cmake program, the source folder, this folder, the C++ compiler, the generator.
set -euo pipefail
cmake=$1 source=$2 here=$3 cxx=$4 generator=$5
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
"$cmake" -S "$source" -B "$build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
  -DEPD_PLATFORM=linux -DEPD_BUILD_TESTS=OFF -DEPD_BUILD_TOOLS=OFF -DEPD_BUILD_EXAMPLES=OFF \
  >/dev/null
targets=(epd213 epd_refresh_pi)
# The Python module too, when the machine has what it needs.
if "$cmake" --build "$build" --target help | grep -q '_epd213'; then targets+=(_epd213); fi
"$cmake" --build "$build" --target "${targets[@]}" >/dev/null
"$here/run_install_test.sh" "$cmake" "$build" "$here" "$cxx" "$generator"
