#!/usr/bin/env bash
# Installs the built library into a temporary prefix, then builds a user's programs against it
# twice, once through the CMake package (find_package) and once through pkg-config: consumer.cpp
# and the first program of the README's "Using the library", extracted exactly as printed. Runs
# them; on the simulated panel the README's program must show one refresh and no protocol finding.
# Arguments: the cmake program, the build folder, this folder, the C++ compiler, the generator.
set -euo pipefail
cmake=$1 build=$2 here=$3 cxx=$4 generator=$5
readme="$here/../../README.md"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source-path=SCRIPTDIR source=readme_blocks.sh
. "$here/readme_blocks.sh"

"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
echo "installed:"
(cd "$work/prefix" && find . -type f | sort)

if ! extract_readme_program "$readme" "Using the library" "$work/hello.cpp" ||
    ! head -n 1 "$work/hello.cpp" | grep -q '^// hello\.cpp'; then
  echo "README.md's \"Using the library\" has no C++ block starting with '// hello.cpp'" >&2
  exit 1
fi
echo "the README's first program: $(wc -l <"$work/hello.cpp") lines"

echo "== through the CMake package"
configured=$("$cmake" -S "$here" -B "$work/cmake-build" -G "$generator" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DEPD_FIRST_PROGRAM="$work/hello.cpp")
echo "$configured" | grep 'epd213 '
backend=$(echo "$configured" | sed -n 's/.*epd213 .*, backend \([a-z]*\).*/\1/p')
"$cmake" --build "$work/cmake-build" >/dev/null
"$work/cmake-build/consumer"

echo "== through pkg-config"
pc_dir=$(dirname "$(find "$work/prefix" -name epd213.pc)")
flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs epd213)
echo "pkg-config: $flags"
# shellcheck disable=SC2086 # the flags are words
"$cxx" -std=c++20 "$here/consumer.cpp" $flags -o "$work/pc-consumer"
"$work/pc-consumer"
# shellcheck disable=SC2086
"$cxx" -std=c++20 "$work/hello.cpp" $flags -o "$work/pc-hello"

echo "== the README's first program, backend $backend"
case "$backend" in
  sim)
    for hello in "$work/cmake-build/hello" "$work/pc-hello"; do
      out="$work/out-$(basename "$hello")"
      EPD_SIM_SPEED=fast EPD_SIM_OUT="$out" "$hello" >"$work/hello.log" 2>&1 ||
        { cat "$work/hello.log"; exit 1; }
      if ! grep -qx $'refreshes\t1' "$out/summary.tsv" ||
        ! grep -qx $'violations\t0' "$out/summary.tsv"; then
        echo "$hello: not one refresh without findings:"
        cat "$out/summary.tsv"
        exit 1
      fi
      test -s "$out/001-full.png" || { echo "$hello: no picture of the refresh"; exit 1; }
      echo "$hello: one full refresh, no finding, $out/001-full.png"
    done
    ;;
  *)
    echo "built both ways; not run (it would drive the $backend backend's devices)"
    exit 0
    ;;
esac

# The README's commands as printed, for the simulator's install: the install from build/default
# into $HOME/epd213-sim, the pkg-config build, and the CMake lines in a project of their own.
section="Using the library"
install_block=$(readme_block "$readme" "$section" "For the")
pkg_config_block=$(readme_block "$readme" "$section" "Build it with pkg-config")
cmake_block=$(readme_block "$readme" "$section" "or with CMake")
for block in install_block pkg_config_block cmake_block; do
  if [ -z "${!block}" ]; then
    echo "README.md: no $block in \"$section\"" >&2
    exit 1
  fi
done
user="$work/user"
mkdir -p "$user/build" "$user/home" "$user/cmake-project"
ln -s "$(cd "$build" && pwd)" "$user/build/default"
cp "$work/hello.cpp" "$user/hello.cpp"
cp "$work/hello.cpp" "$user/cmake-project/hello.cpp"
echo "== the README's commands: $install_block"
(cd "$user" && HOME="$user/home" bash -euc "$install_block") >/dev/null
echo "== $(echo "$pkg_config_block" | tail -n 1)"
(cd "$user" && HOME="$user/home" PATH="$PATH" bash -euc "$pkg_config_block")
printf 'cmake_minimum_required(VERSION 3.25)\nproject(hello LANGUAGES CXX)\n%s\n' "$cmake_block" \
  >"$user/cmake-project/CMakeLists.txt"
"$cmake" -S "$user/cmake-project" -B "$user/cmake-build" -G "$generator" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$user/home/epd213-sim" >/dev/null
"$cmake" --build "$user/cmake-build" >/dev/null
for hello in "$user/hello" "$user/cmake-build/hello"; do
  (cd "$user" && EPD_SIM_SPEED=fast "$hello" >/dev/null 2>&1)
  grep -qx $'refreshes\t1' "$user/epd_sim_out/summary.tsv"
  test -s "$user/epd_sim_out/001-full.png"
  echo "$hello: one refresh, epd_sim_out/001-full.png"
  rm -rf "$user/epd_sim_out"
done
