#!/usr/bin/python3
"""Kills a shell loop of epd_panel on the simulated panel at random moments (SIGKILL) and checks,
after each kill, that the next program leaves a page, summary and film strip that agree with the
panel's state, and no temporary file of a dead writer. The bench workflow runs it with 500 kills
(target run_lasting_panel_benchmarks); by hand:

    bench/lasting_panel_kills.py build/default/examples/epd_panel [KILLS] [FOLDER]

(or the bench build's build/bench/bench/epd_panel_measured). FOLDER, the panel's output folder,
is removed first; without it the run uses a new temporary folder. SEED sets the moments.
Prints one line per disagreement, the counts and whether the goal (no disagreement, no temporary
left) is met; exits 1 if it is not.
"""
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import time


def state_of(path):
    """The refreshes and counts the state file records (its lines are plain text)."""
    with open(path, "rb") as f:
        lines = f.read().decode().split("\n")
    strip = next(line.split("\t") for line in lines if line.startswith("strip\t"))
    kept = [line.split("\t") for line in lines if line.startswith("refresh\t")]
    programs = [line.split("\t") for line in lines if line.startswith("program\t")]
    return {
        "refreshes": int(strip[1]),
        "programs": int(strip[2]),
        "kept": [(int(r[1]), r[11], r[12], r[13]) for r in kept],
        "endings": [p[4] for p in programs],
    }


def check(folder, problems):
    state = state_of(os.path.join(folder, ".epd_sim_panel"))
    with open(os.path.join(folder, "summary.tsv")) as f:
        rows = [line.rstrip("\n").split("\t") for line in f]
    sequences = [int(r[1]) for r in rows if r[0] == "refresh"]
    if sequences != list(range(1, state["refreshes"] + 1)):
        problems.append(f"summary refresh rows {len(sequences)}, state {state['refreshes']}")
    count = [r[1] for r in rows if r[0] == "refreshes"]
    if count != [str(state["refreshes"])]:
        problems.append(f"summary says refreshes {count}, state {state['refreshes']}")
    numbers = [int(r[1]) for r in rows if r[0] == "program"]
    if numbers != list(range(1, state["programs"] + 1)):
        problems.append(f"summary program rows {numbers[-3:]}, state {state['programs']}")
    if state["endings"][-1] != "ended":
        problems.append(f"the last program's ending in the state: {state['endings'][-1]}")
    with open(os.path.join(folder, "index.html")) as f:
        page = f.read()
    shown = [int(n) for n in re.findall(r'<figure id="refresh-(\d+)"', page)]
    if shown != [k[0] for k in state["kept"]]:
        problems.append(f"page shows {shown[-3:]}, state keeps {[k[0] for k in state['kept']][-3:]}")
    for name in re.findall(r'<img src="([^"]+)"', page):
        if not os.path.exists(os.path.join(folder, name)):
            problems.append(f"the page shows {name}, which is not there")
    for k in state["kept"]:
        for name in k[1:]:
            if name != "-" and not os.path.exists(os.path.join(folder, name)):
                problems.append(f"the state names {name}, which is not there")
    for name in os.listdir(folder):
        if name.endswith(".part"):
            problems.append(f"a temporary of a dead writer: {name}")


def main():
    if len(sys.argv) < 2 or sys.argv[1].startswith("-"):
        sys.exit(__doc__)
    program = sys.argv[1]
    kills = int(sys.argv[2]) if len(sys.argv) > 2 else 500
    if len(sys.argv) > 3:
        folder, made = sys.argv[3], None
        subprocess.run(["rm", "-rf", "--", folder], check=True)
    else:
        made = tempfile.mkdtemp(prefix="epd_lasting_panel_kills_")
        folder = os.path.join(made, "out")
    env = dict(os.environ, EPD_SIM_SPEED="fast", EPD_SIM_OUT=folder)
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "env": env}
    began = time.monotonic()
    subprocess.run([program, "clear"], check=True, **quiet)
    length = time.monotonic() - began
    failures = 0
    random.seed(int(os.environ.get("SEED", "1")))
    # The kills land anywhere in a program, from its start to a little past the length of one.
    for kill in range(kills):
        child = subprocess.Popen([program, "text", f"kill {kill}"], **quiet)
        time.sleep(random.uniform(0, 1.2 * length))
        child.send_signal(signal.SIGKILL)
        child.wait()
        subprocess.run([program, "text", f"after {kill}"], check=True, **quiet)
        problems = []
        check(folder, problems)
        for p in problems:
            print(f"kill {kill}: {p}")
        failures += 1 if problems else 0
    with open(os.path.join(folder, "summary.tsv")) as f:
        unfinished = sum(1 for line in f
                         if line.startswith("program\t") and line.rstrip("\n").split("\t")[3] ==
                         "ended without finishing its files")
    print(f"{kills} kills of `{os.path.basename(program)} text` at random moments in "
          f"{time.monotonic() - began:.0f} s, {failures} with a disagreement ({unfinished} of the "
          f"killed programs had begun their files, which the next program said)")
    if failures:
        print("  GOAL MISSED: no disagreement between the state, page, summary and film strip, "
              "and no temporary of a dead writer left")
    else:
        print("  goal met: no disagreement between the state, page, summary and film strip, and "
              "no temporary of a dead writer left")
    if made:
        subprocess.run(["rm", "-rf", "--", made], check=True)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
