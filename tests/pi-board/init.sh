#!/bin/busybox sh
# The emulated Pi 3 B's /init (busybox sh): runs the checks of tests/pi-board/README.md and writes
# one line per result to the second serial port (the mini UART): "ok NAME", "FAIL NAME: why",
# "figure NAME: value", and "done" at the end, after which run.sh switches the board off.
export PATH=/bin:/epd/bin:/usr/bin
results=/dev/ttyS1 console=epd-pi
. /epd/checks.sh
start_machine
# /tmp stays the initramfs's own (writable already): the build folder may lie under it.
mount -t debugfs debugfs /sys/kernel/debug
mount -t tracefs tracefs /sys/kernel/tracing

echo >"$results"
finish() {
  say "done"
  sync
  exec sleep 3600
}
say "figure boot: $(uptime_s) s from the kernel's start to /init"
. /epd/programs.env
say "figure programs: epd_probe $(command -v epd_probe) and epd_demo $(command -v epd_demo), from $EPD_PROGRAMS"

# has NAME TEXT: a line of the last check's output.
has() {
  grep -qF -- "$2" /tmp/out || fail "$1" "no \"$2\" in: $(tr '\n' ' ' </tmp/out | cut -c1-300)"
}

# ---- The cross build's backend tests, natively: the test programs and the programs they start
# sit at the paths of the build folder, and no EPD_TEST_EMULATOR is set.
. /epd/tests.env
for test in $EPD_BOARD_TESTS; do
  started=$(uptime_s)
  check "native-$(basename "$test")" 0 "[  PASSED  ]" "$test"
  say "figure native-$(basename "$test"): $(awk -v s="$started" '{print $1 - s}' /proc/uptime) s"
done

# ---- The header's GPIO chip: pinctrl-bcm2835, GPIO0 its line 0 (its global number in the trace).
gpio_chip=$(awk '/pinctrl-bcm2835/ { sub(":", "", $1); print $1 }' /sys/kernel/debug/gpio)
base=$(awk '/pinctrl-bcm2835/ { split($3, range, "-"); print range[1] }' /sys/kernel/debug/gpio)
[ -n "$gpio_chip" ] && [ -n "$base" ] || { fail setup "no GPIO chip labelled pinctrl-bcm2835"; finish; }
say "figure header chip: $gpio_chip, GPIO0 is global line $base"

# bind_spidev BUS: spidev on both chip selects of SPI bus BUS, /dev/spidevBUS.0 and .1.
bind_spidev() {
  for cs in 0 1; do
    echo spidev >/sys/bus/spi/devices/spi$1.$cs/driver_override
    echo spi$1.$cs >/sys/bus/spi/drivers/spidev/bind
  done
  for _ in $(seq 50); do [ -c /dev/spidev$1.0 ] && [ -c /dev/spidev$1.1 ] && return 0; sleep 0.1; done
  return 1
}

# ---- SPI0's own driver, spi-bcm2835: it binds and spidev appears, but qemu has no model of the
# controller, so a transfer times out; the probe and the demo say so.
insmod /lib/modules/spi-bcm2835.ko || { fail setup "spi-bcm2835 does not load"; finish; }
bind_spidev 0 || { fail setup "no /dev/spidev0.0 and .1 on spi-bcm2835"; finish; }
pass setup
check probe-spi-bcm2835 2 "GPIO chip /dev/$gpio_chip (pinctrl-bcm2835)" epd_probe
for line in "GPIO17 (reset, header pin 11) is free" "GPIO25 (data/command, header pin 22) is free" \
  "GPIO24 (busy, header pin 18) is free" "chip select CE0 (GPIO8, header pin 24) belongs to the kernel's SPI driver" \
  "SPI device /dev/spidev0.0 opens"; do
  has probe-spi-bcm2835 "$line"
done
grep -F '[!!]' /tmp/out | head -n 1 | sed 's/^ *//' >/tmp/transfer.problem
grep -qi 'transfer' /tmp/transfer.problem ||
  fail probe-spi-bcm2835 "the failed transfer is not reported: $(cat /tmp/transfer.problem)"
say "figure probe on spi-bcm2835: $(cat /tmp/transfer.problem)"
check probe-spi-bcm2835-ce1 2 "chip select CE1 (GPIO7, header pin 26) belongs to the kernel's SPI driver" \
  env EPD_SPI_DEVICE=/dev/spidev0.1 epd_probe
# The demo goes on to its idle state after a failed transfer, as it does with no devices at all:
# its standard error must say so once it has, and SIGTERM ends it.
epd_demo >/tmp/demo.out 2>/tmp/demo.err &
demo=$!
for _ in $(seq 300); do
  grep -q 'SPI transfer .* failed' /tmp/demo.err && break
  kill -0 "$demo" 2>/dev/null || break
  sleep 0.1
done
kill -TERM "$demo"
wait "$demo"
status=$?
cat /tmp/demo.out /tmp/demo.err
if ! grep -q 'SPI transfer on /dev/spidev0.0 failed' /tmp/demo.err; then
  fail demo-spi-bcm2835 "no failed transfer on standard error: $(head -n 2 /tmp/demo.err)"
elif [ "$status" != 143 ]; then
  fail demo-spi-bcm2835 "exit status $status, not 143 (ended by SIGTERM)"
else
  pass demo-spi-bcm2835
  say "figure demo on spi-bcm2835: $(grep -m 1 'failed' /tmp/demo.err | cut -c1-200)"
fi

# ---- spi-gpio on the same pins: the bus appears as the next number, its devices bound to spidev.
rmmod spi-bcm2835
insmod /lib/modules/spi-bitbang.ko && insmod /lib/modules/spi-gpio.ko ||
  { fail setup-spi-gpio "spi-gpio does not load"; finish; }
bus=
for _ in $(seq 50); do
  bus=$(ls -d /sys/devices/platform/spi-gpio/spi_master/spi* 2>/dev/null | head -n 1)
  [ -n "$bus" ] && break
  sleep 0.1
done
bus=${bus##*/spi}
[ -n "$bus" ] && bind_spidev "$bus" || { fail setup-spi-gpio "no spidev on spi-gpio"; finish; }
pass setup-spi-gpio
spi=/dev/spidev$bus.0
check probe-spi-gpio 1 "busy never went high" env EPD_SPI_DEVICE=$spi epd_probe

# ---- The demo through spi-gpio to its last deep sleep, ended by SIGTERM, in both framings; its
# bytes and data/command levels, as the trace of the GPIO lines gives them, against the
# simulator's wire log of the same program.
tracing=/sys/kernel/tracing
echo 16384 >$tracing/buffer_size_kb
lines=""
for line in 7 8 10 11 25; do lines="$lines${lines:+ || }gpio == $((base + line))"; done
echo "$lines" >$tracing/events/gpio/gpio_value/filter
echo 1 >$tracing/events/gpio/gpio_value/enable
run_demo() {  # FRAMING
  name=$1
  echo >$tracing/trace
  trace_wire "$base" <$tracing/trace_pipe >/tmp/demo-$name.bytes 2>/tmp/demo-$name.frames &
  reader=$!
  echo 1 >$tracing/tracing_on
  EPD_SPI_DEVICE=$spi EPD_SPI_FRAMING=$name epd_demo >/tmp/demo.out 2>/tmp/demo.err &
  demo=$!
  wait_asleep "$name" "$demo"
  cat /sys/kernel/debug/gpio | grep -E "gpio-($((base + 17))|$((base + 24))|$((base + 25))|$((base + 8))|$((base + 7))) " \
    >/tmp/demo-$name.lines
  kill -TERM "$demo"
  wait "$demo"
  status=$?
  echo epd-trace-end >$tracing/trace_marker
  wait "$reader"
  echo 0 >$tracing/tracing_on
  cat /tmp/demo.out /tmp/demo.err /tmp/demo-$name.lines
  judge_demo "$name" "$status"
  say "figure demo-$name wire: $(wc -l </tmp/demo-$name.bytes) bytes, $(tr '\n' ' ' </tmp/demo-$name.frames)"
}
run_demo gathered
run_demo byte
frames=$(sed -n 's/^frames //p' /tmp/demo-byte.frames)
bytes=$(wc -l </tmp/demo-byte.bytes)
[ "$frames" = "$bytes" ] && grep -qx 'partial 0' /tmp/demo-byte.frames && pass byte-framing ||
  fail byte-framing "$bytes bytes in $frames chip-select frames ($(tr '\n' ' ' </tmp/demo-byte.frames))"
frames=$(sed -n 's/^frames //p' /tmp/demo-gathered.frames)
[ "$frames" -lt "$bytes" ] && grep -qx 'partial 0' /tmp/demo-gathered.frames && pass gathered-framing ||
  fail gathered-framing "$bytes bytes in $frames chip-select frames"

# ---- The lines as the kernel's debugfs showed them while the demo ran: reset and data/command
# outputs and busy an input with edge events (an interrupt), all three the backend's ("epd213");
# the chip selects the SPI core's, active low. (6.1's debugfs does not show a line's bias.)
flags_ok=1
expect_line() {  # LINE PATTERN
  grep -E "^ *gpio-$((base + $1)) " /tmp/demo-gathered.lines | grep -qE "$2" || flags_ok=0
}
expect_line 17 '\|epd213 +\) out '
expect_line 25 '\|epd213 +\) out '
expect_line 24 '\|epd213 +\) in  .*IRQ'
expect_line 8 "\\|spi$bus CS0 +\\) out .*ACTIVE LOW"
expect_line 7 "\\|spi$bus CS1 +\\) out .*ACTIVE LOW"
[ "$flags_ok" = 1 ] && pass line-flags ||
  fail line-flags "$(tr -s ' ' </tmp/demo-gathered.lines | tr '\n' ';')"

finish
