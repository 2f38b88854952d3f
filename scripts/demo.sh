#!/usr/bin/env bash
# Builds the demo for the simulated panel and runs it, until Ctrl-C, as on the Pi. Installs first
# the Debian packages the demo's build lacks: CMake, Ninja, g++, libpng and pkg-config; nothing
# of the tests or the generators. The pictures, page, trace and summary go to epd_sim_out/ (or
# EPD_SIM_OUT). With --missing, only prints the packages that are not installed.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/debian_packages.sh

packages=(cmake ninja-build g++ libpng-dev pkg-config)
if [ "${1:-}" = --missing ]; then
  print_missing_packages "${packages[@]}"
  exit 0
fi
install_missing_packages "${packages[@]}"
require_cmake_version 3 25
cmake --preset demo
cmake --build --preset demo
exec ./build/demo/epd_demo
