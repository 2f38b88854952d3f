#!/bin/busybox sh
# The test machine's /init (busybox sh): sets up the GPIO simulator as a Pi's header chip and the
# software SPI bus, then runs the checks and writes one line per result to the second serial port:
# "ok NAME", "FAIL NAME: why", "figure NAME: value", and "done" at the end. Powers the machine off.
export PATH=/bin:/epd/bin
results=/dev/ttyS1 console=epd-vm
. /epd/checks.sh
start_machine
mount -t tmpfs tmpfs /tmp

finish() {
  say "done"
  sync
  poweroff -f
}
say "figure boot: $(uptime_s) s from the kernel's start to /init"

# ---- The header's GPIO chip on the simulator, and a second chip whose busy line another program
# holds (a hog named other-program).
insmod /lib/modules/configfs.ko
mount -t configfs configfs /sys/kernel/config
insmod /lib/modules/gpio-sim.ko || { fail setup "gpio-sim does not load"; finish; }
sim=/sys/kernel/config/gpio-sim
make_chip() {  # NAME LABEL
  mkdir "$sim/$1" "$sim/$1/bank0"
  echo "$2" >"$sim/$1/bank0/label"
  echo 54 >"$sim/$1/bank0/num_lines"
  for n in $(seq 0 27); do
    mkdir "$sim/$1/bank0/line$n"
    echo "GPIO$n" >"$sim/$1/bank0/line$n/name"
  done
}
make_chip header pinctrl-bcm2711
make_chip held pinctrl-bcm2835
mkdir "$sim/held/bank0/line24/hog"
echo other-program >"$sim/held/bank0/line24/hog/name"
echo input >"$sim/held/bank0/line24/hog/direction"
echo 1 >"$sim/header/live" && echo 1 >"$sim/held/live" || { fail setup "gpio-sim chips"; finish; }
lines=/sys/devices/platform/$(cat $sim/header/dev_name)/$(cat $sim/header/bank0/chip_name)
[ -f "$lines/sim_gpio24/pull" ] || { fail setup "no $lines/sim_gpio24/pull"; finish; }
export EPD_VM_LINES="$lines"

# ---- SPI bus 0, its chip selects GPIO8 and GPIO7 of the header chip, spidev on both.
insmod /lib/modules/epd_test_spi.ko || { fail setup "epd_test_spi does not load"; finish; }
for device in /dev/spidev0.0 /dev/spidev0.1 /dev/epd-test-spi; do
  [ -c "$device" ] || { fail setup "no $device"; finish; }
done
pass setup

# ---- Helpers
panel_pid=
start_panel() {  # options of epd_vm_panel
  rm -f /tmp/panel.ready
  epd_vm_panel --lines "$lines" --ready /tmp/panel.ready "$@" &
  panel_pid=$!
  for _ in $(seq 100); do [ -f /tmp/panel.ready ] && return 0; sleep 0.1; done
  return 1
}
stop_panel() {
  [ -n "$panel_pid" ] && kill -TERM "$panel_pid" && wait "$panel_pid"
  panel_pid=
}

# ---- The backend's tests against the real character device and spidev
check backend-tests 0 "[  PASSED  ]" epd_vm_backend_test

# ---- epd_probe: the panel answers, and each failure of its checklist
start_panel --transfers /tmp/probe.transfers --reset-ms 3
check probe-answers 0 "the panel answers" epd_probe
grep -q "cs 0 length 1 .* ce0 0 ce1 1 reset 1 dc 0" /tmp/probe.transfers ||
  fail probe-answers "the software reset did not come on CE0 as a command"
check probe-chip-select-1 0 "the panel answers" env EPD_SPI_DEVICE=/dev/spidev0.1 epd_probe
grep -q "cs 1 length 1 .* ce0 1 ce1 0 reset 1 dc 0" /tmp/probe.transfers ||
  fail probe-chip-select-1 "the software reset did not come on CE1"
stop_panel
check probe-silent-panel 1 "busy never went high" epd_probe
check probe-held-line 2 "in use by \"other-program\"" env EPD_GPIO_CHIP=pinctrl-bcm2835 epd_probe
echo spi0.0 >/sys/bus/spi/drivers/spidev/unbind
check probe-no-spidev 2 "no SPI device /dev/spidev0.0" epd_probe
echo spi0.0 >/sys/bus/spi/drivers/spidev/bind
for _ in $(seq 50); do [ -c /dev/spidev0.0 ] && break; sleep 0.1; done
start_panel --busy-high
check probe-busy-stuck-high 1 "busy is still high" epd_probe
stop_panel

# ---- The demo to its last deep sleep, ended by SIGTERM, in both framings; its bytes with their
# data/command levels against the simulator's wire log of the same program.
run_demo() {  # NAME FRAMING [PANEL OPTIONS]
  name=$1 framing=$2
  shift 2
  start_panel --log /tmp/demo-$name.bytes --transfers /tmp/demo-$name.transfers \
    --cpu-of /tmp/demo.pid --refresh-ms 2000 "$@" || { fail "demo-$name" "no panel"; return; }
  EPD_SPI_FRAMING=$framing epd_demo >/tmp/demo.out 2>/tmp/demo.err &
  demo=$!
  echo "$demo" >/tmp/demo.pid
  wait_asleep "$name" "$demo"
  kill -TERM "$demo"
  wait "$demo"
  status=$?
  stop_panel
  cat /tmp/demo.out /tmp/demo.err
  judge_demo "$name" "$status"
  grep '^refresh' /tmp/demo-$name.transfers | head -n 3 | while read -r line; do
    say "figure demo-$name busy wait: $line"
  done
}
run_demo gathered gathered
run_demo byte byte
# Reset and data/command left outputs at 1 by an earlier program: the reset pulse and the first
# commands must still reach the panel as they do from lines that start as inputs.
run_demo outputs-high gathered --outputs-high
messages=$(grep '^transfer' /tmp/demo-byte.transfers | awk '{print $4}' | sort -u | wc -l)
bytes=$(wc -l </tmp/demo-byte.bytes)
long=$(grep '^transfer' /tmp/demo-byte.transfers | grep -vc ' length 1 ')
if [ "$messages" = "$bytes" ] && [ "$long" = 0 ]; then pass byte-framing; else
  fail byte-framing "$bytes bytes in $messages chip-select frames, $long longer than a byte"
fi
frames=$(grep '^transfer' /tmp/demo-gathered.transfers | awk '{print $4}' | sort -u | wc -l)
say "figure gathered framing: $(wc -l </tmp/demo-gathered.bytes) bytes in $frames chip-select frames"
# A refresh slept through: the demo's CPU time while busy was high, against the refresh's length.
awk '/^refresh/ && NF >= 6 && $2 >= 1000 { if ($5 > $2 / 4) bad = 1; n++ }
     END { exit (n == 0 || bad) }' \
  /tmp/demo-gathered.transfers && pass busy-wait-sleeps ||
  fail busy-wait-sleeps "$(grep '^refresh' /tmp/demo-gathered.transfers | tr '\n' ' ')"

# ---- The clock for two updates: the first at once, the second at the next minute, 3 s later.
start_panel --log /tmp/clock.bytes --transfers /tmp/clock.transfers --refresh-ms 300
date -s 10:41:57 >/dev/null
check clock 0 "" epd_clock 2
stop_panel
refreshes=$(grep -c '^refresh' /tmp/clock.transfers)
[ "$refreshes" -ge 3 ] && pass clock-refreshes ||
  fail clock-refreshes "$refreshes refreshes, not the face's and two updates'"

finish
