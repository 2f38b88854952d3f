#!/usr/bin/env bash
# Installs the built library into a temporary prefix, then builds a user's programs against it
# twice, once through the CMake package (find_package) and once through pkg-config: consumer.cpp,
# refresh_consumer.cpp (the refresh policy) and the README's first program ("A first program"),
# extracted exactly as printed. Runs them; on the simulated panel the README's program must show
# one refresh and no protocol finding, and the policy's program a full refresh, then a partial one
# on the panel the first run left. Then,
# for the simulator's install, runs the README's commands of that section as a user copies them:
# the install, the pkg-config build, the CMake project (its CMakeLists.txt as printed) and the
# install's programs on PATH.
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

section="A first program"
if ! extract_readme_program "$readme" "$section" "$work/hello.cpp" ||
    ! head -n 1 "$work/hello.cpp" | grep -q '^// hello\.cpp'; then
  echo "README.md's \"$section\" has no C++ block starting with '// hello.cpp'" >&2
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
refresh_flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs epd213-refresh)
echo "pkg-config, the refresh policy: $refresh_flags"
# shellcheck disable=SC2086
"$cxx" -std=c++20 "$here/refresh_consumer.cpp" $refresh_flags -o "$work/pc-refresh-consumer"

echo "== the Python module"
if [ -d "$build/python/epd213" ]; then
  python=$(sed -n 's/^Python3_EXECUTABLE:FILEPATH=//p' "$build/CMakeCache.txt")
  "$here/python_install_check.sh" "$python" "$work/prefix" "$backend"
else
  echo "not built in $build"
fi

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
    # The policy's program twice on one simulated panel, each way it was built: the first finds
    # the glass unknown, the second the glass the first left.
    for program in "$work/cmake-build/refresh_consumer" "$work/pc-refresh-consumer"; do
      panel="$work/panel-$(basename "$program")"
      for expected in full partial; do
        EPD_SIM_SPEED=fast EPD_SIM_OUT="" EPD_SIM_PANEL="$panel" "$program" >"$work/refresh.log" 2>&1 ||
          { cat "$work/refresh.log"; exit 1; }
        shown=$(grep '^refresh ' "$work/refresh.log" || true)
        if [ "$(echo "$shown" | cut -d ' ' -f 2)" != "$expected" ]; then
          echo "$program: '$shown', not a $expected refresh" >&2
          exit 1
        fi
        echo "$program: $shown"
      done
    done
    ;;
  *)
    echo "built both ways; not run (it would drive the $backend backend's devices)"
    exit 0
    ;;
esac

# The README's commands as printed, for the simulator's install: the install from build/default
# into $HOME/epd213-sim, then in a folder of hello.cpp's own the pkg-config build, the CMake project
# and its commands, and the install's programs on PATH.
install_block=$(readme_block "$readme" "$section" "Install the library first")
pkg_config_block=$(readme_block "$readme" "$section" "build it with pkg-config")
cmake_block=$(readme_block "$readme" "$section" "configure, build and run it")
# shellcheck disable=SC2016 # the backquotes are Markdown's
path_block=$(readme_block "$readme" "$section" 'Put it on `PATH`')
for block in install_block pkg_config_block cmake_block path_block; do
  if [ -z "${!block}" ]; then
    echo "README.md: no $block in \"$section\"" >&2
    exit 1
  fi
done
user="$work/user"
mkdir -p "$user/repository/build" "$user/home" "$user/pkg-config-project" "$user/cmake-project" \
  "$user/anywhere"
ln -s "$(cd "$build" && pwd)" "$user/repository/build/default"
cp "$work/hello.cpp" "$user/pkg-config-project/hello.cpp"
cp "$work/hello.cpp" "$user/cmake-project/hello.cpp"
if ! extract_fenced_block "$readme" "$section" cmake "$user/cmake-project/CMakeLists.txt"; then
  echo "README.md: no cmake block (the CMakeLists.txt) in \"$section\"" >&2
  exit 1
fi

# run_block NAME FOLDER BLOCK: runs the block in FOLDER as a user's shell would, with HOME in the
# scratch folder and the simulator in fast time; its output goes to $work/NAME.log.
run_block() {
  if ! (cd "$2" && HOME="$user/home" EPD_SIM_SPEED=fast bash -euc "$3") >"$work/$1.log" 2>&1; then
    echo "README.md's $1 failed:" >&2
    echo "$3" | sed 's/^/    /' >&2
    tail -n 30 "$work/$1.log" >&2
    exit 1
  fi
}
# one_refresh FOLDER: the hello program's run left one refresh without findings there.
one_refresh() {
  if ! grep -qx $'refreshes\t1' "$1/epd_sim_out/summary.tsv" ||
    ! grep -qx $'violations\t0' "$1/epd_sim_out/summary.tsv" ||
    [ ! -s "$1/epd_sim_out/001-full.png" ]; then
    echo "$1: not one refresh without findings:" >&2
    cat "$1/epd_sim_out/summary.tsv" >&2 || true
    exit 1
  fi
  echo "$1: one full refresh, no finding, epd_sim_out/001-full.png"
}

echo "== the README's commands: $install_block"
run_block install "$user/repository" "$install_block"
test -f "$user/home/epd213-sim/lib/pkgconfig/epd213.pc"
echo "== $(echo "$pkg_config_block" | sed -n 2p)"
run_block pkg-config "$user/pkg-config-project" "$pkg_config_block"
one_refresh "$user/pkg-config-project"
echo "== the CMake project as printed: $(echo "$cmake_block" | head -n 1)"
run_block cmake "$user/cmake-project" "$cmake_block"
one_refresh "$user/cmake-project"
echo "== the install's programs on PATH: $(echo "$path_block" | tail -n 1)"
run_block path "$user/anywhere" "$path_block"
# The glass as a PNG: the signature, then the header chunk with the width and the height.
png="$user/anywhere/hello.png"
header=$(head -c 24 "$png" | od -An -tx1 | tr -d ' \n')
if [ "${header:0:16}" != 89504e470d0a1a0a ] || [ "${header:32:16}" != 000000fa0000007a ]; then
  echo "$png: not the 250 x 122 picture of the glass (header $header)" >&2
  exit 1
fi
echo "$png: the glass, 250 x 122"
