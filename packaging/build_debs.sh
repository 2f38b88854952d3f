#!/usr/bin/env bash
# Builds the three Debian packages of packaging/ and checks them with lintian: amd64 on the
# simulated panel with the Python module, arm64 and armhf (cross-built) on the Linux backend.
# The packages go to BUILD/ (default build/deb): epd213_VERSION_ARCH.deb.
#
#   packaging/build_debs.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
# As root it installs what it lacks: the cross compilers, lintian.
packages=(cmake ninja-build g++ g++-aarch64-linux-gnu g++-arm-linux-gnueabihf dpkg-dev lintian
  python3-dev pybind11-dev libpng-dev libjpeg-dev libfreetype-dev fonts-dejavu-core)
. scripts/debian_packages.sh
install_as_root "${packages[@]}" || exit 1
out=$(mkdir -p "${1:-build/deb}" && cd "${1:-build/deb}" && pwd)
common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DEPD_BUILD_DEB=ON
  -DEPD_BUILD_TESTS=OFF -DEPD_BUILD_TOOLS=OFF)
# name, then the build's own options
builds=(
  "amd64 -DEPD_PLATFORM=sim -DEPD_PYTHON_INSTALL_DIR:STRING=lib/python3/dist-packages"
  "arm64 -DCMAKE_INSTALL_LIBDIR:STRING=lib/aarch64-linux-gnu -DEPD_PLATFORM=linux -DEPD_BUILD_PYTHON=OFF -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake"
  "armhf -DCMAKE_INSTALL_LIBDIR:STRING=lib/arm-linux-gnueabihf -DEPD_PLATFORM=linux -DEPD_BUILD_PYTHON=OFF -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake"
)
for build in "${builds[@]}"; do
  read -r arch options <<<"$build"
  echo "== the $arch package"
  # shellcheck disable=SC2086
  cmake -S . -B "$out/$arch" "${common[@]}" $options >/dev/null
  cmake --build "$out/$arch"
  (cd "$out/$arch" && cpack -G DEB -B "$out/$arch/cpack" >/dev/null)
  deb=$(ls "$out/$arch/cpack"/epd213_*_"$arch".deb)
  cp "$deb" "$out/"
  echo "== lintian $(basename "$deb")"
  # Errors fail the build; warnings are shown.
  lintian --fail-on error --tag-display-limit 0 "$out/$(basename "$deb")"
done
