#!/usr/bin/env bash
# The amd64 package as a user meets it: installed with `apt install ./epd213_VERSION_amd64.deb`
# into a freshly bootstrapped Debian 12 root (debootstrap's minbase, its packages and a tarball of
# the fresh root cached in BUILD/root-cache), where the README's first programs run against it
# as printed: hello.cpp through pkg-config and through its CMake project, and first.py. Then
# `apt remove` leaves none of the package's files, and a purge nothing of its own (Debian's policy
# keeps nothing else here: the package has no conffiles).
# With PI_DEB (an arm64 or armhf package), its maintainer scripts too, in the same root with
# systemd's tools (dpkg --force-architecture: its programs are not run here): the groups gpio and
# spi and /run/epd213 (group spi) after the install, none of its files after removal, and after
# the purge the groups alone, as Debian's policy keeps system groups.
# Exit status 0, 1 when a step failed, 77 when it cannot run here (not root, no debootstrap or
# network), with the reason printed.
#
#   packaging/install_test.sh DEB [BUILD [PI_DEB]]      (BUILD defaults to build/deb)
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
build=$(mkdir -p "${2:-build/deb}" && cd "${2:-build/deb}" && pwd)
pi_deb=${3:+$(cd "$(dirname "$3")" && pwd)/$(basename "$3")}
# shellcheck source-path=SCRIPTDIR source=../tests/install/readme_blocks.sh
. tests/install/readme_blocks.sh
readme=$(pwd)/README.md

skip() {
  echo "package install test SKIPPED: $*"
  exit 77
}
[ "$(id -u)" = 0 ] || skip "debootstrap and chroot need root"
if ! command -v debootstrap >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends debootstrap >/dev/null || skip "debootstrap cannot be installed"
fi

cache=$build/root-cache
fresh=$cache/bookworm-minbase.tar
if [ ! -f "$fresh" ]; then
  echo "== debootstrap bookworm (minbase), once; cached in $cache"
  mkdir -p "$cache/debs"
  rm -rf "$cache/root"
  debootstrap --variant=minbase --cache-dir="$cache/debs" bookworm "$cache/root" \
    http://deb.debian.org/debian >"$cache/debootstrap.log" 2>&1 ||
    skip "debootstrap failed (no Debian archive?): $(tail -n 1 "$cache/debootstrap.log")"
  tar -C "$cache/root" -cf "$fresh" .
  rm -rf "$cache/root"
fi

root=$build/root
cleanup() {
  for mount in dev/pts dev proc; do
    mountpoint -q "$root/$mount" && umount "$root/$mount"
  done
  return 0
}
trap cleanup EXIT
cleanup
rm -rf "$root" && mkdir -p "$root"
tar -C "$root" -xf "$fresh"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
cp /etc/resolv.conf "$root/etc/resolv.conf"
in_root() { chroot "$root" env -i HOME=/root PATH=/usr/bin:/bin:/usr/sbin:/sbin LANG=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive "$@"; }

echo "== apt install ./$(basename "$deb") in the fresh root"
cp "$deb" "$root/root/"
in_root apt-get update -qq || skip "the root's apt-get update failed (no Debian archive?)"
in_root apt-get install -y -qq --no-install-recommends "./root/$(basename "$deb")" >"$build/apt.log" \
  2>&1 || { tail -n 20 "$build/apt.log"; exit 1; }
in_root dpkg -L epd213 | sort >"$build/package.files"
echo "installed: $(grep -c . "$build/package.files") paths; $(in_root dpkg-query -W -f='${Version} ${Architecture}' epd213)"
# What the README's programs need beside the package: a compiler, pkg-config or CMake with Ninja,
# libpng-dev for a program on the simulator, the DejaVu fonts for first.py.
in_root apt-get install -y -qq --no-install-recommends g++ pkg-config cmake ninja-build libpng-dev \
  fonts-dejavu-core >>"$build/apt.log" 2>&1 || { tail -n 20 "$build/apt.log"; exit 1; }

section="A first program"
user=$root/root/first
rm -rf "$user" && mkdir -p "$user/pkg-config" "$user/cmake" "$user/python"
extract_readme_program "$readme" "$section" "$user/pkg-config/hello.cpp"
cp "$user/pkg-config/hello.cpp" "$user/cmake/hello.cpp"
extract_fenced_block "$readme" "$section" cmake "$user/cmake/CMakeLists.txt"
extract_fenced_block "$readme" Python python "$user/python/first.py"
pkg_config_block=$(readme_block "$readme" "$section" "build it with pkg-config")
cmake_block=$(readme_block "$readme" "$section" "configure, build and run it")
[ -n "$pkg_config_block" ] && [ -n "$cmake_block" ] ||
  { echo "README.md: no pkg-config or CMake block in \"$section\""; exit 1; }
one_refresh() {  # FOLDER (in the root)
  local summary=$root$1/epd_sim_out/summary.tsv
  grep -qx $'refreshes\t1' "$summary" && grep -qx $'violations\t0' "$summary" &&
    [ -s "$root$1/epd_sim_out/001-full.png" ] ||
    { echo "$1: not one refresh without findings"; cat "$summary" 2>/dev/null; exit 1; }
  echo "$1: one full refresh, no finding"
}
# The blocks as printed; the prefix they name does not exist here, and /usr needs none.
echo "== the README's pkg-config build, against the package"
in_root bash -euc "cd /root/first/pkg-config && $pkg_config_block"
one_refresh /root/first/pkg-config
echo "== the README's CMake project, against the package"
in_root bash -euc "cd /root/first/cmake && $cmake_block" >"$build/cmake.log" 2>&1 ||
  { tail -n 20 "$build/cmake.log"; exit 1; }
one_refresh /root/first/cmake
echo "== the README's first.py, against the package's module (Debian's python3)"
in_root bash -euc "cd /root/first/python && EPD_SIM_SPEED=fast python3 first.py"
summary=$user/python/epd_sim_out/summary.tsv
grep -qx $'refreshes\t6' "$summary" && grep -qx $'violations\t0' "$summary" ||
  { echo "first.py: not six refreshes without findings"; cat "$summary"; exit 1; }
echo "first.py: a full refresh and five region updates, no finding"

# removed_cleanly REMOVE PURGE: the package removed by one command, then purged by the other;
# none of its files is left after the first, nor a folder it alone made after the second.
removed_cleanly() {
  in_root $1 >>"$build/apt.log" 2>&1
  local left
  left=$(while read -r path; do
    if [ -e "$root$path" ] && [ ! -d "$root$path" ]; then echo "$path"; fi
  done <"$build/package.files")
  [ -z "$left" ] || { echo "left after $1: $left"; exit 1; }
  in_root $2 >>"$build/apt.log" 2>&1
  left=$(while read -r path; do
    if [ -d "$root$path" ] && [ -z "$(ls -A "$root$path")" ]; then echo "$path"; fi
  done <"$build/package.files")
  [ -z "$left" ] || { echo "empty folders left after $2: $left"; exit 1; }
  if in_root dpkg-query -W -f='${Status}' epd213 2>/dev/null | grep -q .; then
    echo "dpkg still knows epd213 after $2: $(in_root dpkg-query -W -f='${Status}' epd213)"
    exit 1
  fi
  echo "removed: none of its $(grep -c . "$build/package.files") paths left, dpkg knows it no more"
}
echo "== apt remove, then purge: nothing of the package is left"
removed_cleanly "apt-get remove -y -qq epd213" "apt-get purge -y -qq epd213"

if [ -n "$pi_deb" ]; then
  echo "== $(basename "$pi_deb")'s maintainer scripts, with systemd's tools in the root"
  in_root apt-get install -y -qq --no-install-recommends systemd >>"$build/apt.log" 2>&1 ||
    { tail -n 20 "$build/apt.log"; exit 1; }
  cp "$pi_deb" "$root/root/"
  in_root dpkg --force-architecture --force-depends -i "/root/$(basename "$pi_deb")" \
    >>"$build/apt.log" 2>&1 || { tail -n 20 "$build/apt.log"; exit 1; }
  in_root dpkg -L epd213 | sort >"$build/package.files"
  for group in gpio spi; do
    in_root getent group "$group" >/dev/null || { echo "no group $group after the install"; exit 1; }
  done
  [ "$(in_root stat -c '%a %G' /run/epd213)" = "775 spi" ] ||
    { echo "/run/epd213 is not 775 and the group spi's: $(in_root stat -c '%a %G' /run/epd213)"; exit 1; }
  echo "installed: the groups gpio and spi, /run/epd213 (775, group spi)"
  removed_cleanly "dpkg -r epd213" "dpkg -P epd213"
  [ ! -e "$root/run/epd213" ] || { echo "/run/epd213 is left after the purge"; exit 1; }
  in_root getent group spi >/dev/null || { echo "the group spi went with the purge"; exit 1; }
  echo "purged: /run/epd213 gone, the groups kept"
fi
echo "package install test passed"
