#!/usr/bin/env bash
# Builds the Python module epd213 from this clone and installs it where Debian's python3 finds it
# (/usr/local/lib/python3.X/dist-packages), installing first the Debian packages the build lacks.
# Nothing is fetched from a Python package index.
#
#   scripts/install_python.sh              for the simulated panel (build/python)
#   scripts/install_python.sh --pi         for the panel of a Raspberry Pi: spidev and the GPIO
#                                          character device (build/pi)
#   ... --prefix DIR                       under DIR instead of /usr/local; prints the PYTHONPATH
#                                          that finds it there
# Installing under /usr/local goes through sudo when not run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/debian_packages.sh

preset=python
prefix=/usr/local
while [ $# -gt 0 ]; do
  case "$1" in
    --pi) preset=pi ;;
    --prefix)
      [ $# -ge 2 ] || { echo "install_python.sh: --prefix needs a folder" >&2; exit 2; }
      prefix=$2
      shift
      ;;
    *)
      echo "install_python.sh: unknown argument $1 (--pi, --prefix DIR)" >&2
      exit 2
      ;;
  esac
  shift
done

# fonts-dejavu-core: the font the README's and docs/python.md's programs draw with.
packages=(cmake ninja-build g++ pkg-config libpng-dev libjpeg-dev libfreetype-dev python3-dev
  pybind11-dev python3-pil fonts-dejavu-core)
install_missing_packages "${packages[@]}"
require_cmake_version 3 25
cmake --preset "$preset" >/dev/null
cmake --build "build/$preset" --target _epd213
install=(cmake --install "build/$preset" --component python --prefix "$prefix")
mkdir -p "$prefix" 2>/dev/null || true
if [ -w "$prefix" ]; then
  "${install[@]}"
elif command -v sudo >/dev/null 2>&1; then
  sudo "${install[@]}"
else
  echo "install_python.sh: $prefix is not writable and there is no sudo: as root, run" >&2
  echo "    ${install[*]}" >&2
  exit 1
fi
site=$(sed -n 's/^EPD_PYTHON_INSTALL_DIR:PATH=//p' "build/$preset/CMakeCache.txt")
case "$site" in
  /*) ;;
  *) site="$prefix/$site" ;;
esac
python=$(sed -n 's/^Python3_EXECUTABLE:FILEPATH=//p' "build/$preset/CMakeCache.txt")
if PYTHONPATH= "$python" -c 'import sys; sys.exit(sys.argv[1] not in sys.path)' "$site"; then
  echo "epd213 is installed in $site: $python imports it as it is."
else
  echo "epd213 is installed in $site; for $python to import it, set"
  echo "    export PYTHONPATH=$site"
fi
