#!/usr/bin/env python3
"""The memory epd213.frame() takes beside a large picture: a 30000 x 30000 Pillow image of each
mode, larger than epd_panel reads and refused, and 20000 x 20000 images, shown (converted a band of
rows at a time); each made with Image.new in a child process of its own and handed to frame().
Prints the child's peak resident memory before the call (the image itself) and what the call
added to it (ru_maxrss). Run by hand, not by the tests, after `scripts/test.sh`:

    /usr/bin/python3 bench/python_memory.py build/default

Each child holds its image whole: up to 3.4 GB for the four-byte modes, one child at a time.
"""

import argparse
import os
import subprocess
import sys
from pathlib import Path

CHILD = """
import resource, sys
import epd213
from PIL import Image
picture = Image.new(sys.argv[1], (int(sys.argv[2]), int(sys.argv[2])))
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
try:
    epd213.frame(picture)
    said = "shown"
except ValueError as error:
    said = str(error).split(" (")[0]
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(before // 1024, (after - before) // 1024, said, sep="\\t")
"""

parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
parser.add_argument("build", type=Path, help="the build folder (build/default)")
options = parser.parse_args()
env = {**os.environ, "PYTHONPATH": str(options.build.resolve() / "python")}
print("mode\tside\timage MB\tframe() added MB\tframe() said")
cases = [(mode, 30000) for mode in ("1", "L", "P", "LA", "RGB", "RGBA", "I;16", "I", "F", "CMYK")]
cases += [(mode, 20000) for mode in ("L", "RGBA", "I;16", "F")]
for mode, side in cases:
    ran = subprocess.run([sys.executable, "-c", CHILD, mode, str(side)], env=env,
                         capture_output=True, text=True, timeout=300)
    print(mode, side, ran.stdout.strip() or ran.stderr.strip().splitlines()[-1], sep="\t")
