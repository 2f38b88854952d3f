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
