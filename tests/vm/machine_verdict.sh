# shellcheck shell=bash disable=SC2154
# Sourced by the run.sh of both emulated machines (tests/vm, tests/pi-board) once the machine has
# stopped and its results are in $build/results.
#
# machine_verdict TEST FIGURE STATUS PROBLEM: shows the results and the figure FIGURE (the
# machine's run from $booted to $finished, the whole test from $start); exits 1 with PROBLEM and
# the end of the console when STATUS is not 0, and when a check failed or "done" is missing.
# Otherwise says that TEST passed.
machine_verdict() {
  local test=$1 figure=$2 status=$3 problem=$4
  cat "$build/results"
  echo "figure $figure: $((finished - booted)) s; whole test: $((finished - start)) s"
  if [ "$status" != 0 ]; then
    echo "$problem"
    tail -n 40 "$build/console.log"
    exit 1
  fi
  if grep -q '^FAIL' "$build/results" || ! grep -qx 'done' "$build/results"; then
    echo "$test FAILED; the console is in $build/console.log"
    exit 1
  fi
  echo "$test passed"
}
