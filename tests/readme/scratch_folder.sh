# shellcheck shell=bash
# Sourced by the tests that run programs in a scratch folder: makes the folder, $work, and at exit
# kills the process group whose leader is $running (when it is not 0) and removes the folder.
work=$(mktemp -d)
running=0
cleanup() {
  if [ "$running" != 0 ]; then kill -KILL -- "-$running" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# until_three_refreshes SUMMARY TENTHS: waits while the process group $running runs, until its
# SUMMARY (a simulator's summary.tsv) counts three refreshes or TENTHS tenths of a second pass.
until_three_refreshes() {
  for _ in $(seq 1 "$2"); do
    if ! kill -0 "$running" 2>/dev/null; then break; fi
    if grep -qx $'refreshes\t3' "$1" 2>/dev/null; then break; fi
    sleep 0.1
  done
}
