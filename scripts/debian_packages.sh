# shellcheck shell=bash
# Sourced by demo.sh, test.sh, install_python.sh, packaging/build_debs.sh and the emulated
# machines' run.sh (tests/vm, tests/pi-board): installs the Debian packages a build lacks.
#
# install_missing_packages PACKAGE...
#   Asks dpkg-query which of the packages are not installed; installs those with apt-get as root,
#   otherwise through sudo when it is present, otherwise prints the exact command to run and
#   returns 1. A machine that has them all installs nothing.
# install_as_root PACKAGE...
#   As root, installs those of the packages that are not installed (after apt-get update, waiting
#   up to 15 minutes for another apt to finish). Returns 1 with the reason on standard output when
#   some are missing and cannot be installed, or when this is not root.
# print_missing_packages PACKAGE...
#   Prints the packages that are not installed, one a line (nothing when all are).
# require_cmake_version MAJOR MINOR
#   Returns 1 with a message when the cmake found is older.

print_missing_packages() {
  local package status
  for package in "$@"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    if [ "$status" != installed ]; then
      echo "$package"
    fi
  done
}

install_missing_packages() {
  local missing
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "This is not a Debian or Ubuntu system (no dpkg-query). Install these packages, or" \
      "their equivalents, and run again: $*" >&2
    return 1
  fi
  mapfile -t missing < <(print_missing_packages "$@")
  if [ "${#missing[@]}" -eq 0 ]; then
    return 0
  fi
  echo "Installing the Debian packages this build lacks: ${missing[*]}"
  local install=(apt-get install -y --no-install-recommends "${missing[@]}")
  if [ "$(id -u)" = 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${install[@]}"
  elif command -v sudo >/dev/null 2>&1; then
    sudo apt-get update -qq
    sudo DEBIAN_FRONTEND=noninteractive "${install[@]}"
  else
    echo "Neither root nor sudo: as root, run" >&2
    echo "    apt-get update && ${install[*]}" >&2
    echo "and then this command again." >&2
    return 1
  fi
}

install_as_root() {
  local missing
  mapfile -t missing < <(print_missing_packages "$@")
  if [ "${#missing[@]}" -eq 0 ]; then
    return 0
  fi
  if [ "$(id -u)" != 0 ]; then
    echo "the Debian packages ${missing[*]} are not installed (run as root to install them)"
    return 1
  fi
  if ! DEBIAN_FRONTEND=noninteractive apt-get update -qq ||
    ! DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
      --no-install-recommends "${missing[@]}" >/dev/null; then
    echo "the packages ${missing[*]} could not be installed"
    return 1
  fi
}

require_cmake_version() {
  local want_major=$1 want_minor=$2 version major minor
  version=""
  if [[ "$(cmake --version 2>/dev/null)" =~ ^cmake\ version\ ([0-9]+)\.([0-9]+) ]]; then
    major=${BASH_REMATCH[1]}
    minor=${BASH_REMATCH[2]}
    version="$major.$minor"
  fi
  if [ -z "$version" ] || [ "$major" -lt "$want_major" ] ||
    { [ "$major" -eq "$want_major" ] && [ "$minor" -lt "$want_minor" ]; }; then
    echo "CMake $want_major.$want_minor or newer is needed; this machine's is ${version:-unknown}" \
      "(Debian 12 and Ubuntu 24.04 have one that is new enough)." >&2
    return 1
  fi
}
