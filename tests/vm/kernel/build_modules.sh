#!/usr/bin/env bash
# Builds the test machine's modules against the installed kernel headers, into OUT:
#   epd_test_spi.ko  the software SPI bus (this folder)
#   gpio-sim.ko      the kernel's GPIO simulator from linux-source, with irq_sim.c linked in.
#                    The kernel does not export irq_to_desc(), so the simulator's interrupt work
#                    calls generic_handle_irq() for the mapped interrupt instead: the same flow
#                    handler, reached through an exported function.
# Usage: build_modules.sh KERNEL_RELEASE OUT
set -euo pipefail
release=$1
mkdir -p "$2"
out="$(cd "$2" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
headers=/usr/src/linux-headers-$release
source_tarball=$(ls /usr/src/linux-source-*.tar.xz 2>/dev/null | head -n 1)
[ -d "$headers" ] || { echo "no kernel headers in $headers (linux-headers-$release)"; exit 1; }
[ -n "$source_tarball" ] || { echo "no kernel sources in /usr/src (linux-source-6.1)"; exit 1; }

mkdir -p "$out/src"
cp "$here/epd_test_spi.c" "$here/Kbuild" "$out/src/"
top=$(basename "$source_tarball" .tar.xz)
if [ ! -f "$out/src/gpio_sim_main.c" ] || [ ! -f "$out/src/irq_sim.c" ]; then
  # gpio-sim.c includes the GPIO core's private header beside it.
  tar -xJf "$source_tarball" -C "$out/src" --strip-components=3 \
    "$top/drivers/gpio/gpio-sim.c" "$top/drivers/gpio/gpiolib.h" "$top/kernel/irq/irq_sim.c"
  mv "$out/src/gpio-sim.c" "$out/src/gpio_sim_main.c"
fi
sed -i 's/handle_simple_irq(irq_to_desc(irqnum));/generic_handle_irq(irqnum);/' "$out/src/irq_sim.c"
grep -q 'generic_handle_irq(irqnum);' "$out/src/irq_sim.c" ||
  { echo "irq_sim.c is not as expected: the change to generic_handle_irq() did not apply"; exit 1; }
make -s -C "$headers" M="$out/src" modules
cp "$out/src/epd_test_spi.ko" "$out/src/gpio-sim.ko" "$out/"
