#!/usr/bin/env bash
# Boots Debian 12's own arm64 kernel on an emulated Raspberry Pi 3 B (qemu-system-aarch64 -M
# raspi3b, TCG) with the Pi 3 B's device tree from the kernel package, SPI0 set up as
# dtparam=spi=on would (board.dtsi), and a busybox initramfs holding the pi-aarch64 cross build's
# programs and backend tests; runs the checks of init.sh there (tests/pi-board/README.md). Exit
# status 0 when every check passed, 1 when one failed, 77 when the test cannot run here (the reason
# is printed).
#
#   tests/pi-board/run.sh [BUILD_FOLDER [DEB]]   (default build/pi-board; downloads are cached in it)
#
# With DEB, an arm64 package of packaging/, the probe and the demo the checks run are the
# package's, unpacked into the board's root as dpkg would put them (/usr/bin), not the build's.
#
# The arm64 packages (the kernel, a static busybox) come with apt-get download through a package
# state of this folder's own, leaving the machine's dpkg architectures as they are. As root it
# installs the Debian packages it needs first (after apt-get update).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(mkdir -p "${1:-build/pi-board}" && cd "${1:-build/pi-board}" && pwd)
pi_build=$(pwd)/build/pi-aarch64
deb=${2:+$(cd "$(dirname "$2")" && pwd)/$(basename "$2")}
start=$(date +%s)

skip() {
  echo "Pi board test SKIPPED: $*"
  exit 77
}

packages=(qemu-system-arm device-tree-compiler cpio cmake ninja-build g++ g++-aarch64-linux-gnu
  qemu-user libgtest-dev)
. scripts/debian_packages.sh
reason=$(install_as_root "${packages[@]}") || skip "$reason"
command -v qemu-system-aarch64 >/dev/null || skip "no qemu-system-aarch64"
qemu-system-aarch64 -machine help | grep -q '^raspi3b ' || skip "this qemu has no raspi3b machine"

# ---- arm64 packages through a private package state (lists and cache under $build/apt).
apt_dir=$build/apt
mkdir -p "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial" "$build/cache"
touch "$apt_dir/state/status"
cat >"$apt_dir/apt.conf" <<CONF
APT::Architecture "arm64";
APT::Architectures { "arm64"; };
Dir::State "$apt_dir/state";
Dir::State::status "$apt_dir/state/status";
Dir::Cache "$apt_dir/cache";
CONF
arm64_apt() { APT_CONFIG=$apt_dir/apt.conf "$@"; }
fetch() {  # PACKAGE: its .deb in $build/cache, downloaded once
  ls "$build/cache/$1"_*_arm64.deb >/dev/null 2>&1 && return 0
  [ -f "$apt_dir/updated" ] || { arm64_apt apt-get update -qq && touch "$apt_dir/updated"; } ||
    skip "the arm64 package lists cannot be fetched (apt-get update)"
  (cd "$build/cache" && arm64_apt apt-get download "$1" >/dev/null 2>&1) ||
    skip "the arm64 package $1 cannot be downloaded (apt-get download)"
}
kernel_package=$(ls "$build/cache" 2>/dev/null | sed -n 's/^\(linux-image-[0-9.-]*-arm64\)_.*/\1/p' |
  sort -V | tail -n 1)
if [ -z "$kernel_package" ]; then
  [ -f "$apt_dir/updated" ] || { arm64_apt apt-get update -qq && touch "$apt_dir/updated"; } ||
    skip "the arm64 package lists cannot be fetched (apt-get update)"
  kernel_package=$(arm64_apt apt-cache depends linux-image-arm64 |
    awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
  [ -n "$kernel_package" ] || skip "no arm64 kernel package behind linux-image-arm64"
fi
fetch "$kernel_package"
fetch busybox-static
release=${kernel_package#linux-image-}
kernel=$build/kernel-$release
if [ ! -f "$kernel/boot/vmlinuz-$release" ]; then
  dpkg-deb -x "$build/cache/$kernel_package"_*_arm64.deb "$kernel"
fi
busybox=$build/busybox
[ -f "$busybox/bin/busybox" ] || dpkg-deb -x "$build/cache"/busybox-static_*_arm64.deb "$busybox"
dtb=$kernel/usr/lib/linux-image-$release/broadcom/bcm2837-rpi-3-b.dtb
[ -f "$dtb" ] || skip "$kernel_package has no broadcom/bcm2837-rpi-3-b.dtb"
modules=$kernel/lib/modules/$release/kernel/drivers/spi

echo "== the device tree: the Pi 3 B's, SPI0 as dtparam=spi=on sets it, spi-gpio beside it"
dtc -q -I dtb -O dts "$dtb" -o "$build/bcm2837-rpi-3-b.dts"
cat "$build/bcm2837-rpi-3-b.dts" tests/pi-board/board.dtsi >"$build/board.dts"
dtc -q -I dts -O dtb "$build/board.dts" -o "$build/board.dtb"

echo "== the pi-aarch64 cross build (its tests run here under qemu-user in the preset's workflow)"
cmake --preset pi-aarch64 >/dev/null
cmake --build --preset pi-aarch64
aarch64-linux-gnu-g++ -std=c++20 -O2 -Wall -Wextra -static -o "$build/trace_wire" \
  tests/pi-board/trace_wire.cpp

echo "== the demo's wire log on the simulated panel"
tests/vm/sim_demo_bytes.sh "$build"

echo "== the initramfs"
root=$build/initramfs
rm -rf "$root"
mkdir -p "$root"/{bin,lib/modules,epd/bin,epd/expected}
cp "$busybox/bin/busybox" "$root/bin/busybox"
cp tests/pi-board/init.sh "$root/init"
cp tests/vm/checks.sh "$root/epd/"
cp "$modules"/{spi-bcm2835,spi-bitbang,spi-gpio}.ko "$root/lib/modules/"
cp "$build/sim-run/demo.bytes" "$root/epd/expected/"
cp "$build/trace_wire" "$root/epd/bin/"
if [ -n "$deb" ]; then
  dpkg-deb -x "$deb" "$root"
  echo "EPD_PROGRAMS=\"the package $(basename "$deb")\"" >"$root/epd/programs.env"
else
  cp "$pi_build/epd_demo" "$pi_build/examples/probe/epd_probe" "$root/epd/bin/"
  echo "EPD_PROGRAMS=\"the build $pi_build\"" >"$root/epd/programs.env"
fi
# The backend's tests and the programs they start, at their paths in the build folder.
tests=(linux_backend_test linux_backend_driver_test probe_test)
for file in "${tests[@]}" epd_demo_linux epd_demo_stand_in pending_bytes_program; do
  mkdir -p "$root$pi_build"
  cp "$pi_build/$file" "$root$pi_build/"
done
{
  echo "EPD_BOARD_TESTS=\"${tests[*]/#/$pi_build/}\""
  echo "export EPD_TEST_DEMO_LINUX=$pi_build/epd_demo_linux"
} >"$root/epd/tests.env"
# The shared libraries the programs were linked with: the cross toolchain's, at the paths the
# target's dynamic loader looks in.
mkdir -p "$root/lib/aarch64-linux-gnu"
needed=$(for program in "$root"/epd/bin/epd_* "$root"/usr/bin/epd_* "$root$pi_build"/*; do
  [ -f "$program" ] || continue
  aarch64-linux-gnu-readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; done | sort -u)
for library in $needed ld-linux-aarch64.so.1; do
  cp -L "/usr/aarch64-linux-gnu/lib/$library" "$root/lib/aarch64-linux-gnu/"
done
ln -s aarch64-linux-gnu/ld-linux-aarch64.so.1 "$root/lib/ld-linux-aarch64.so.1"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$build/initramfs.cpio.gz"

echo "== booting $release on qemu's raspi3b (TCG, 4 cores, 1 GiB)"
rm -f "$build/console.log" "$build/results.txt"
booted=$(date +%s)
# The board has no power-off, and its reset does not end qemu: init says "done" as its last line,
# and the board is switched off here once it has (or after 10 minutes).
qemu-system-aarch64 -M raspi3b -no-reboot -display none -monitor none \
  -kernel "$kernel/boot/vmlinuz-$release" -dtb "$build/board.dtb" \
  -initrd "$build/initramfs.cpio.gz" -append "console=ttyAMA0 panic=-1 quiet loglevel=4" \
  -serial "file:$build/console.log" -serial "file:$build/results.txt" &
board=$!
status=0
for _ in $(seq 1200); do
  grep -aq 'done' "$build/results.txt" 2>/dev/null && break
  kill -0 "$board" 2>/dev/null || break
  sleep 0.5
done
if kill -0 "$board" 2>/dev/null; then
  grep -aq 'done' "$build/results.txt" || status=124
  kill -TERM "$board"
  wait "$board" 2>/dev/null || true
else
  wait "$board" || status=$?
  grep -aq 'done' "$build/results.txt" || status=${status/#0/1}
fi
finished=$(date +%s)
touch "$build/results.txt"
# The serial port's line discipline ends each line with a carriage return too, and the mini UART
# puts a stray character before each line as it is opened.
tr -d '\r' <"$build/results.txt" | grep -aoE '(ok|FAIL|figure|done).*' >"$build/results" || true
. tests/vm/machine_verdict.sh
machine_verdict "Pi board test" "board run" "$status" \
  "the board did not finish its checks (status $status: 124 for 10 minutes); its console:"
