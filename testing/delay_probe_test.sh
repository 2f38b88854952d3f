#!/usr/bin/env bash
# Counts the instructions of delay_probe with 0 and with 50 busy-loop units under callgrind: 50
# units are 50 count-downs of 12001 tests each, so the difference must be at least two
# instructions (a test and a decrement) per test. A count-down that the compiler dropped or
# shortened fails here.
set -euo pipefail
valgrind=$1 probe=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
count() {
  "$valgrind" --tool=callgrind --callgrind-out-file="$work/out" "$probe" "$1" >/dev/null 2>&1
  awk '/^summary:/ {print $2}' "$work/out"
}
base=$(count 0)
fifty=$(count 50)
diff=$((fifty - base))
minimum=$((50 * 12001 * 2))
echo "instructions: 0 units $base, 50 units $fifty, difference $diff (at least $minimum expected)"
[ "$diff" -ge "$minimum" ]
