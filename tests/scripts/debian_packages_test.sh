#!/usr/bin/env bash
# The expectations are code for eval, in single quotes on purpose.
# shellcheck disable=SC2016,SC2034
# The set-up commands' package step (scripts/debian_packages.sh) against stand-ins for dpkg-query,
# apt-get, sudo, id and cmake on a PATH of their own, which log how they are called: a machine that
# has everything installs nothing; root installs what is missing with apt-get; another user does it
# through sudo; without sudo the exact command is printed and the step fails; an old CMake stops.
# The emulated machines' and the packages' step (install_as_root) installs as root only and says
# why it could not.
# Arguments: the source folder.
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash_program=$(command -v bash)
failures=0

# stand_in NAME BODY: a program NAME on the stand-in PATH that logs its arguments, then runs BODY.
stand_in() {
  printf '#!%s\necho "%s $*" >>"%s/calls"\n%s\n' "$bash_program" "$1" "$work" "$2" >"$work/bin/$1"
  chmod +x "$work/bin/$1"
}

# scenario NAME UID HAVE_SUDO INSTALLED: fresh stand-ins; INSTALLED lists the installed packages.
scenario() {
  echo "== $1"
  rm -rf "${work:?}/bin" "$work/calls"
  mkdir -p "$work/bin"
  : >"$work/calls"
  stand_in id "echo $2"
  stand_in dpkg-query "case \" $4 \" in *\" \${@: -1} \"*) printf installed;; *) exit 1;; esac"
  stand_in apt-get "exit 0"
  if [ "$3" = yes ]; then stand_in sudo "exec /usr/bin/env \"\$@\""; fi
}

# run_step PACKAGE...: the step ($step) under the stand-in PATH; sets status and output.
step=install_missing_packages
run_step() {
  set +e
  output=$(PATH="$work/bin" "$bash_program" -c \
    ". '$source/scripts/debian_packages.sh' && $step $*" 2>&1)
  status=$?
  set -e
}

expect() {
  if ! eval "$1"; then
    echo "FAILED: $2"
    echo "  output: $output"
    sed 's/^/  call: /' "$work/calls"
    failures=$((failures + 1))
  fi
}

scenario "everything installed" 1000 yes "cmake g++ libpng-dev"
run_step cmake g++ libpng-dev
expect '[ $status = 0 ]' "the step succeeds"
expect '! grep -q "^apt-get\|^sudo" "$work/calls"' "nothing is installed"

scenario "root, two packages missing" 0 no "cmake"
run_step cmake g++ libpng-dev
expect '[ $status = 0 ]' "the step succeeds"
expect 'grep -qx "apt-get update -qq" "$work/calls"' "apt-get update runs"
expect 'grep -qx "apt-get install -y --no-install-recommends g++ libpng-dev" "$work/calls"' \
  "apt-get installs exactly the missing packages"
expect '! grep -q "^sudo" "$work/calls"' "root does not use sudo"

scenario "a user with sudo" 1000 yes "g++"
run_step cmake g++
expect '[ $status = 0 ]' "the step succeeds"
expect 'grep -qx "sudo DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends cmake" "$work/calls"' \
  "sudo installs the missing package"

scenario "a user without sudo" 1000 no ""
run_step cmake libpng-dev
expect '[ $status != 0 ]' "the step fails"
expect '! grep -q "^apt-get" "$work/calls"' "nothing is installed"
expect '[[ "$output" == *"apt-get update && apt-get install -y --no-install-recommends cmake libpng-dev"* ]]' \
  "the command to run as root is printed"

step=install_as_root
scenario "as root only: root, one package missing" 0 yes "cmake"
run_step cmake g++
expect '[ $status = 0 ]' "the step succeeds"
expect 'grep -qx "apt-get update -qq" "$work/calls"' "apt-get update runs"
expect 'grep -qx "apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends g++" "$work/calls"' \
  "apt-get installs exactly the missing package, waiting for apt's lock"

scenario "as root only: a user with sudo" 1000 yes ""
run_step cmake
expect '[ $status != 0 ] && [ "$output" = "the Debian packages cmake are not installed (run as root to install them)" ]' \
  "the step fails and says why"
expect '! grep -q "^apt-get\|^sudo" "$work/calls"' "nothing is installed"

scenario "as root only: apt-get fails" 0 no ""
stand_in apt-get "[ \"\$1\" = update ]"
run_step cmake g++
expect '[ $status != 0 ] && [ "$output" = "the packages cmake g++ could not be installed" ]' \
  "the step fails and says why"

scenario "as root only: everything installed" 0 no "cmake"
run_step cmake
expect '[ $status = 0 ] && ! grep -q "^apt-get" "$work/calls"' "the step succeeds, installing nothing"

for version in "3.22.1:fail" "3.25.1:pass" "3.31.6:pass" "4.0.2:pass"; do
  scenario "cmake ${version%%:*}" 1000 no ""
  stand_in cmake "echo 'cmake version ${version%%:*}'"
  set +e
  output=$(PATH="$work/bin" "$bash_program" -c \
    ". '$source/scripts/debian_packages.sh' && require_cmake_version 3 25" 2>&1)
  status=$?
  set -e
  if [ "${version##*:}" = pass ]; then
    expect '[ $status = 0 ]' "CMake ${version%%:*} is new enough"
  else
    expect '[ $status != 0 ] && [[ "$output" == *"3.25 or newer"* ]]' "CMake ${version%%:*} is refused"
  fi
done

if [ "$failures" != 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "every scenario as expected"
