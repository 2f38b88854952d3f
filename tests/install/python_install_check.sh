#!/usr/bin/env bash
# The Python module as installed under a prefix: Debian's python3 imports it from the install (not
# from the build), from the folder of the prefix that it searches when the prefix is /usr/local;
# it knows its backend and makes a frame. On the simulated panel it shows the frame (one full
# refresh, no finding); with a Raspberry Pi's backend on a machine without the panel's devices,
# Panel() raises SetupError and sends nothing.
# Arguments: the Python the module was built for, the install prefix, the backend (sim, linux).
set -euo pipefail
python=$1 prefix=$2 backend=$3
found=$(cd "$prefix" && find . -path '*/epd213/__init__.py' | sed 's|^\./||')
if [ "$(echo "$found" | wc -w)" != 1 ]; then
  echo "not one epd213 package under $prefix: ${found:-none}" >&2
  exit 1
fi
relative=$(dirname "$(dirname "$found")")
version=$("$python" -c 'import sys; print(f"{sys.version_info[0]}.{sys.version_info[1]}")')
if [ "$relative" != "lib/python$version/dist-packages" ]; then
  echo "epd213 is installed in $relative, not lib/python$version/dist-packages" >&2
  exit 1
fi
if ! "$python" -c 'import sys; sys.exit(sys.argv[1] not in sys.path)' "/usr/local/$relative"; then
  echo "$python does not search /usr/local/$relative" >&2
  exit 1
fi
echo "the Python module: $relative/epd213 (searched by $python under /usr/local)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
PYTHONPATH="$prefix/$relative" EPD_SIM_SPEED=fast EPD_SIM_OUT="$work/out" "$python" - \
  "$prefix/$relative" "$backend" <<'PROGRAM'
import os
import sys

import epd213
from PIL import Image, ImageDraw

site, backend = sys.argv[1:]
where = os.path.realpath(epd213.__file__)
assert where.startswith(os.path.realpath(site) + os.sep), f"epd213 imported from {where}"
assert epd213.BACKEND == backend, f"backend {epd213.BACKEND}, installed as {backend}"
picture = Image.new("L", (400, 300), 255)
ImageDraw.Draw(picture).ellipse((50, 50, 350, 250), fill=0)
frame = epd213.frame(picture)
black = sum(1 for v in epd213.image(frame).getdata() if not v)
assert len(frame) == 4000 and 5000 < black < 20000, f"{len(frame)} bytes, {black} black pixels"
if backend == "sim":
    with epd213.Panel() as panel:
        panel.show(picture)
else:
    try:
        epd213.Panel()
    except epd213.SetupError as error:
        print(f"Panel() without the devices: SetupError: {error}", file=sys.stderr)
    else:
        sys.exit("Panel() set the GPIO up on a machine without the panel's devices")
print(f"imported from {where}, backend {backend}, a frame of {black} black pixels",
      file=sys.stderr)
PROGRAM
if [ "$backend" = sim ]; then
  if ! grep -qx $'refreshes\t1' "$work/out/summary.tsv" ||
    ! grep -qx $'violations\t0' "$work/out/summary.tsv"; then
    echo "the installed module's show: not one refresh without findings" >&2
    cat "$work/out/summary.tsv" >&2
    exit 1
  fi
  echo "the installed module's show: one full refresh, no finding"
fi
