#!/usr/bin/env bash
# The canvas fuzz target's call limit counts the thread's CPU time, not the wall clock: a run that
# is stopped (SIGSTOP) for 0.5 s, several times while it works, reports no slow call.
#
#   fuzz/stopped_process_check.sh FUZZ_TARGET WORK_FOLDER [STOPS]
#
# Runs FUZZ_TARGET for a few seconds over a fresh corpus in WORK_FOLDER, stopping it STOPS times
# (default 8) for 0.5 s each; fails when the run fails or its log names a slow call.
set -euo pipefail
target=$1
work=$2
stops=${3:-8}
rm -rf "$work"
mkdir -p "$work/corpus"
seconds=$((stops + 2))
"$target" -max_total_time="$seconds" -artifact_prefix="$work/" "$work/corpus" >"$work/run.log" 2>&1 &
pid=$!
sleep 1
for _ in $(seq "$stops"); do
  kill -STOP "$pid" 2>/dev/null || break
  sleep 0.5
  kill -CONT "$pid" 2>/dev/null || break
  sleep 0.5
done
status=0
wait "$pid" || status=$?
if [ "$status" != 0 ] || grep -q "slow call" "$work/run.log"; then
  grep -m 3 "canvas_fuzz:" "$work/run.log" >&2 || tail -n 20 "$work/run.log" >&2
  echo "stopped_process_check: the run stopped $stops times for 0.5 s failed (status $status)" >&2
  exit 1
fi
echo "stopped_process_check: stopped $stops times for 0.5 s, no slow call"
