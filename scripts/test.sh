#!/usr/bin/env bash
# Builds the library, the demo, the generators, the examples and the tests for the simulated panel
# and runs the tests. Installs first the Debian packages the test build lacks. With --missing, only
# prints the packages that are not installed.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/debian_packages.sh

packages=(cmake ninja-build g++ pkg-config libpng-dev libjpeg-dev libfreetype-dev fonts-dejavu-core
  libgtest-dev libgmock-dev valgrind python3-dev pybind11-dev python3-pil python3-pytest git
  libmicrohttpd-dev libcurl4-openssl-dev curl openssl)
if [ "${1:-}" = --missing ]; then
  print_missing_packages "${packages[@]}"
  exit 0
fi
install_missing_packages "${packages[@]}"
require_cmake_version 3 25
exec cmake --workflow --preset test
