#!/usr/bin/env bash
# Boots Debian 12's own amd64 kernel under qemu-system-x86_64 (TCG) with a busybox initramfs that
# holds the project's programs built on the Linux backend, the GPIO simulator and the software SPI
# bus (tests/vm/README.md), and runs the checks of init.sh in it. Exit status 0 when every check
# passed, 1 when one failed, 77 when the test cannot run here (the reason is printed).
#
#   tests/vm/run.sh [BUILD_FOLDER]     (default build/vm; the kernel package is cached in it)
#
# As root it installs the Debian packages it needs first (after apt-get update).
set -euo pipefail
cd "$(dirname "$0")/../.."
source_dir=$(pwd)
build=$(mkdir -p "${1:-build/vm}" && cd "${1:-build/vm}" && pwd)
start=$(date +%s)

skip() {
  echo "VM test SKIPPED: $*"
  exit 77
}

packages=(qemu-system-x86 linux-headers-amd64 linux-source-6.1 busybox-static cpio kmod make gcc
  cmake ninja-build g++ libgtest-dev)
. scripts/debian_packages.sh
reason=$(install_as_root "${packages[@]}") || skip "$reason"
command -v qemu-system-x86_64 >/dev/null || skip "no qemu-system-x86_64"
[ "$(uname -m)" = x86_64 ] || skip "the test machine is amd64; this is $(uname -m)"

# The kernel: the release whose headers are installed, its image fetched from the archive.
release=$(cd /usr/src && ls -d linux-headers-*-amd64 2>/dev/null | sed 's/^linux-headers-//' |
  sort -V | tail -n 1)
[ -n "$release" ] || skip "no linux-headers-*-amd64 in /usr/src"
image_dir=$build/kernel-$release
if [ ! -f "$image_dir/boot/vmlinuz-$release" ]; then
  mkdir -p "$build/cache"
  (cd "$build/cache" && apt-get download "linux-image-$release" >/dev/null 2>&1) ||
    skip "the kernel package linux-image-$release cannot be downloaded (apt-get download)"
  dpkg-deb -x "$build/cache"/linux-image-"$release"_*.deb "$image_dir"
fi
configfs=$(find "$image_dir/lib/modules/$release" -name configfs.ko | head -n 1)
[ -n "$configfs" ] || skip "linux-image-$release has no configfs module"

echo "== kernel modules for $release"
tests/vm/kernel/build_modules.sh "$release" "$build/modules"

echo "== the programs on the Linux backend"
cmake -S . -B "$build/tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEPD_PLATFORM=linux \
  -DEPD_BUILD_TESTS=OFF -DEPD_BUILD_TOOLS=OFF -DEPD_BUILD_VM_TEST=ON >/dev/null
cmake --build "$build/tree" --target epd_demo epd_clock epd_probe epd_vm_panel epd_vm_backend_test

echo "== the demo's wire log on the simulated panel"
tests/vm/sim_demo_bytes.sh "$build"
sim_out=$build/sim-run

echo "== the initramfs"
root=$build/initramfs
rm -rf "$root"
mkdir -p "$root"/{bin,lib/modules,epd/bin,epd/expected}
cp /bin/busybox "$root/bin/busybox"
cp tests/vm/init.sh "$root/init"
cp tests/vm/checks.sh "$root/epd/"
cp "$configfs" "$build/modules/gpio-sim.ko" "$build/modules/epd_test_spi.ko" "$root/lib/modules/"
cp "$sim_out/demo.bytes" "$root/epd/expected/"
programs=()
for name in epd_demo epd_clock epd_probe epd_vm_panel epd_vm_backend_test; do
  program=$(find "$build/tree" -type f -name "$name" -perm -u+x | head -n 1)
  [ -n "$program" ] || { echo "the build has no $name"; exit 1; }
  programs+=("$program")
done
cp "${programs[@]}" "$root/epd/bin/"
# Their shared libraries, at the paths the dynamic loader looks for them.
for library in $(for program in "${programs[@]}"; do ldd "$program"; done | grep -o '/[^ ]*' |
  sort -u); do
  mkdir -p "$root$(dirname "$library")"
  cp -L "$library" "$root$library"
done
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$build/initramfs.cpio.gz"

echo "== booting $release (qemu-system-x86_64, TCG, 2 CPUs, 1 GiB)"
rm -f "$build/console.log" "$build/results.txt"
booted=$(date +%s)
status=0
timeout 900 qemu-system-x86_64 -accel tcg -smp 2 -m 1024 -no-reboot -display none -monitor none \
  -kernel "$image_dir/boot/vmlinuz-$release" -initrd "$build/initramfs.cpio.gz" \
  -append "console=ttyS0 panic=-1 quiet loglevel=4" \
  -serial "file:$build/console.log" -serial "file:$build/results.txt" || status=$?
finished=$(date +%s)
touch "$build/results.txt"
# The serial port's line discipline ends each line with a carriage return too.
tr -d '\r' <"$build/results.txt" >"$build/results"
. tests/vm/machine_verdict.sh
machine_verdict "VM test" "VM run" "$status" "qemu ended with status $status; the machine's console:"
