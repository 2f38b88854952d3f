# shellcheck shell=sh disable=SC2154
# The checks both emulated machines' /init share (tests/vm/init.sh, tests/pi-board/init.sh), in
# busybox sh; each run.sh copies this file into its initramfs as /epd/checks.sh. A result goes to
# $results, one line each, and to the console after "$console: ".

# start_machine: busybox's commands in /bin; /proc, /sys and /dev mounted.
start_machine() {
  /bin/busybox --install -s /bin
  mkdir -p /proc /sys /dev /tmp
  mount -t proc proc /proc
  mount -t sysfs sysfs /sys
  mount -t devtmpfs devtmpfs /dev
}
say() {
  echo "$*" >"$results"
  echo "$console: $*"
}
pass() { say "ok $1"; }
fail() { say "FAIL $1: $2"; }
uptime_s() { cut -d' ' -f1 /proc/uptime; }

# check NAME EXPECTED_STATUS TEXT COMMAND...: the command's status and a line of its output.
check() {
  name=$1 expected=$2 text=$3
  shift 3
  "$@" >/tmp/out 2>&1
  status=$?
  cat /tmp/out
  if [ "$status" != "$expected" ]; then
    fail "$name" "exit status $status, not $expected: $(grep -E 'FAILED|Failure|\[!!\]' /tmp/out |
      head -n 6 | tr '\n' ' ' | cut -c1-400)"
  elif ! grep -qF -- "$text" /tmp/out; then
    fail "$name" "no \"$text\" in: $(tr '\n' ' ' </tmp/out | cut -c1-300)"
  else
    pass "$name"
  fi
}

# The demo's last panel call: the third deep sleep, command 0x10 and its data 0x01.
asleep() {
  [ "$(grep -c '^byte 10 dc 0$' "$1")" -ge 3 ] && [ "$(tail -n 1 "$1")" = "byte 01 dc 1" ]
}

# wait_asleep NAME PID: until the demo PID's wire log /tmp/demo-NAME.bytes reaches its last deep
# sleep, or the demo ends, or 2 minutes pass; says how long it took.
wait_asleep() {
  started=$(uptime_s)
  for _ in $(seq 1200); do
    asleep "/tmp/demo-$1.bytes" && break
    kill -0 "$2" 2>/dev/null || break
    sleep 0.1
  done
  say "figure demo-$1: $(awk -v s="$started" '{print $1 - s}' /proc/uptime) s to its last deep sleep"
}

# judge_demo NAME STATUS: the demo ended by SIGTERM (STATUS) after its last deep sleep, quiet on
# standard error, its wire log /tmp/demo-NAME.bytes the simulator's.
judge_demo() {
  name=$1 status=$2 log=/tmp/demo-$1.bytes
  if ! asleep "$log"; then
    fail "demo-$name" "did not reach its last deep sleep: $(tail -n 3 "$log" | tr '\n' ' ')"
  elif [ "$status" != 143 ]; then
    fail "demo-$name" "exit status $status, not 143 (ended by SIGTERM)"
  elif [ -s /tmp/demo.err ]; then
    fail "demo-$name" "said on standard error: $(head -n 2 /tmp/demo.err | tr '\n' ' ')"
  elif ! cmp -s "$log" /epd/expected/demo.bytes; then
    difference=$(diff /epd/expected/demo.bytes "$log" | grep '^[-+][^-+]' | head -n 4 | tr '\n' ' ')
    fail "demo-$name" "$(wc -l <"$log") bytes, the simulator's \
$(wc -l </epd/expected/demo.bytes); first difference: $difference"
  else
    pass "demo-$name"
  fi
}
