#!/usr/bin/env bash
# Installs the built library into a temporary prefix, then builds and runs a user's program against
# it twice: once through the CMake package (find_package), once through pkg-config.
# Arguments: the cmake program, the build folder, this folder, the C++ compiler, the generator.
set -euo pipefail
cmake=$1 build=$2 here=$3 cxx=$4 generator=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
echo "installed:"
(cd "$work/prefix" && find . -type f | sort)

echo "== through the CMake package"
"$cmake" -S "$here" -B "$work/cmake-build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$work/prefix" | grep 'epd213 '
"$cmake" --build "$work/cmake-build" >/dev/null
"$work/cmake-build/consumer"

echo "== through pkg-config"
pc_dir=$(dirname "$(find "$work/prefix" -name epd213.pc)")
flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs epd213)
echo "pkg-config: $flags"
"$cxx" -std=c++20 "$here/consumer.cpp" $flags -o "$work/pc-consumer"
"$work/pc-consumer"
