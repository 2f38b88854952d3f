#!/usr/bin/python3
"""What the lasting simulated panel costs as its history grows, and what a long program writes,
each against its goal. The bench workflow runs it (target run_lasting_panel_benchmarks); by hand:

    bench/lasting_panel_costs.py BUILD_DIR [history|clock|all] [REAL] [--panel PROGRAM] [--clock PROGRAM]

BUILD_DIR is a build of the simulated panel with epd_panel and epd_clock: examples/epd_panel and
examples/epd_clock (the test build, build/default), or the bench build's own bench/epd_panel_measured
and bench/epd_clock_measured (build/bench); --panel and --clock name the programs instead.

history: the instructions (valgrind --tool=callgrind) of one `epd_panel text --partial` (its
  refresh of one kind whatever the policy would choose) after 1, 10, 1,000, REAL (default 3,000),
  10,000 and 100,000 earlier programs on one panel in fast time, with the state file's and the
  output folder's sizes. Up to REAL earlier programs are real ones; the larger histories are made
  from the state they left by numbering its later part on (the counts, the last programs and
  refreshes, and summary rows for those between), so that the program measured meets what it
  would after as many real ones. Goals: at most 1.2 times the second program's instructions at
  every size, and from 1,000 earlier programs on a state of the same size but for its numbers'
  digits (the rule is state_differences' below).
clock: 20,000 clock updates in one program (fast time): wall time, the bytes it writes (strace's
  count of write and pwrite64 results) and its peak resident memory (GNU time), with the peak
  resident memory of a run of its first hundred updates. Goals: at most 40 MB written in all, and
  a peak resident memory within 2 MB of the hundred updates'.

Prints the figures and, for each goal, "goal met" or "GOAL MISSED"; exits 1 when one is missed.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

MAX_RATIO = 1.2
CLOCK_UPDATES = 20_000
MAX_WRITTEN = 40e6
MAX_RSS_GROWTH_KB = 2 * 1024

missed = []


def goal(met, what):
    """Says whether the goal `what` is met; a missed one is remembered for the exit status."""
    if met:
        print(f"  goal met: {what}")
    else:
        print(f"  GOAL MISSED: {what}")
        missed.append(what)


def program_in(build, *names):
    for name in names:
        path = os.path.join(build, name)
        if os.access(path, os.X_OK):
            return path
    sys.exit(f"{sys.argv[0]}: {build} has none of {', '.join(names)}: build them first")


def fnv1a(data):
    value = 14695981039346656037
    for byte in data:
        value ^= byte
        value = (value * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return value


def environment(folder):
    env = {k: v for k, v in os.environ.items() if not k.startswith("EPD_")}
    env.update(EPD_SIM_SPEED="fast", EPD_SIM_OUT=folder)
    return env


def run(program, args, folder):
    subprocess.run([program] + args, env=environment(folder), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def instructions(program, args, folder):
    out = os.path.join(folder, "..", "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, program] + args,
                   env=environment(folder), check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    with open(out) as f:
        total = next(int(line.split()[1]) for line in f if line.startswith("summary:"))
    os.remove(out)
    return total


def folder_bytes(folder):
    return sum(os.path.getsize(os.path.join(folder, n)) for n in os.listdir(folder))


def numbered_on(folder, more):
    """The panel of `folder` as after `more` further programs of one refresh each."""
    path = os.path.join(folder, ".epd_sim_panel")
    with open(path, "rb") as f:
        lines = f.read().decode().split("\n")[:-2]  # the checksum line and the end
    strip = next(line.split("\t") for line in lines if line.startswith("strip\t"))
    refreshes, programs = int(strip[1]), int(strip[2])
    first = 24
    out = []
    for line in lines:
        f = line.split("\t")
        if f[0] == "strip":
            f[1], f[2] = str(refreshes + more), str(programs + more)
        elif f[0] == "program" and int(f[1]) > first:
            f[1] = str(int(f[1]) + more)
        elif f[0] == "refresh" and int(f[1]) > first:
            f[1] = str(int(f[1]) + more)
            f[2] = str(int(f[2]) + more)
        out.append("\t".join(f))
    # Summary rows of the programs and refreshes numbered over, before its present state.
    summary = os.path.join(folder, "summary.tsv")
    with open(summary, "rb") as f:
        text = f.read()
    rows_end = int(strip[5])
    rows = bytearray(text[:rows_end])
    for n in range(refreshes + 1, refreshes + more + 1):
        rows += (f"refresh\t{n}\tpartial\t0xFF\t{n}.000\t-\t0\t0\t{n}\t1\n"
                 f"program\t{n}\t1\tended\tepd_panel text {n}\n").encode()
    with open(summary, "wb") as f:
        f.write(bytes(rows) + text[rows_end:])
    body_lines = []
    for line in out:
        if line.startswith("strip\t"):
            f = line.split("\t")
            f[5] = str(len(rows))
            line = "\t".join(f)
        body_lines.append(line)
    body = ("\n".join(body_lines) + "\n").encode()
    with open(path, "wb") as f:
        f.write(body + b"end\t%016x\n" % fnv1a(body))


# The panel's own contents in the state: its memories in hex (a fixed length) and the wear of its
# pixels as runs (a length set by the glass's partial drives, not by the history).
PANEL_CONTENTS = ("picture", "base", "glass", "wear", "end")


def record_shape(state):
    """The state's record of the film strip with each number as one character: the lines other
    than the panel's contents, every run of decimal digits in them made one '#', the kind of each
    refresh one word and each of its three picture names (or '-') one field."""
    shape = []
    for line in state.decode().split("\n"):
        fields = line.split("\t")
        if fields[0] in PANEL_CONTENTS:
            continue
        if fields[0] == "refresh" and len(fields) > 13:
            fields[3] = "kind"
            fields[11:14] = ["picture"] * 3
        shape.append(re.sub(r"[0-9]+", "#", "\t".join(fields)))
    return shape


def state_differences(states):
    """The rule the state keeps from 1,000 earlier programs on: its record of the film strip (the
    first and last 24 programs and refreshes, the counts) has the same lines, the same but for
    their numbers once each number counts as one character, and each refresh's kind and picture
    names as one field each (which of them a refresh has follows its kind and ghosts, not the
    history's length). The panel's contents (its memories, a fixed length, and its wear as runs)
    are the panel's, not the history's. What differs from the first of `states` (pairs of the
    earlier programs and the state file's bytes), or nothing."""
    (first, first_state), problems = states[0], []
    want = record_shape(first_state)
    for target, state in states[1:]:
        got = record_shape(state)
        if len(got) != len(want):
            problems.append(f"{len(got)} lines of the record after {target:,}, {len(want)} "
                            f"after {first:,}")
            continue
        for a, b in zip(want, got):
            if a != b:
                problems.append(f"after {target:,}: {b[:80]!r} where {first:,} has {a[:80]!r}")
                break
    return problems


def history(program, real):
    work = tempfile.mkdtemp(prefix="epd_history_")
    folder = os.path.join(work, "out")
    run(program, ["clear"], folder)
    done = 1
    print(f"One `epd_panel text --partial` after earlier programs on one panel ({program}):")
    print("earlier programs  instructions of one  x second's  state file  output folder")
    began = time.monotonic()
    counts, states = {}, []
    for target in sorted({1, 10, 1_000, real, 10_000, 100_000}):
        made = target > real
        while not made and done < target:
            run(program, ["text", str(done)], folder)
            done += 1
        copy = os.path.join(work, f"measured-{target}")
        shutil.copytree(folder, copy, symlinks=True)
        if made:
            numbered_on(copy, target - done)
        count = instructions(program, ["text", "measured", "--partial"], copy)
        counts[target] = count
        with open(os.path.join(copy, ".epd_sim_panel"), "rb") as f:
            state = f.read()
        if target >= 1_000:
            states.append((target, state))
        ratio = count / counts[1]
        print(f"{target:>16,} {count:>20,} {ratio:>11.3f} {len(state):>11,} {folder_bytes(copy):>14,}"
              + (f"  (state made from {done:,} real programs)" if made else ""))
        shutil.rmtree(copy)
    print(f"({done:,} real programs in {time.monotonic() - began:.0f} s)")
    shutil.rmtree(work)
    worst = max(counts, key=lambda n: counts[n] / counts[1])
    goal(all(c <= MAX_RATIO * counts[1] for c in counts.values()),
         f"at most {MAX_RATIO} times the second program's instructions at every size "
         f"(the most: {counts[worst] / counts[1]:.3f} after {worst:,})")
    problems = state_differences(states)
    for p in problems:
        print(f"    the state differs {p}")
    sizes = ", ".join(f"{len(s):,}" for _, s in states)
    goal(not problems, f"the state the same from 1,000 earlier programs on but for its numbers' "
                       f"digits ({sizes} bytes)")


def clock(program):
    work = tempfile.mkdtemp(prefix="epd_clock_")
    folder = os.path.join(work, "out")
    trace = os.path.join(work, "strace")
    env = environment(folder)
    env["EPD_CLOCK_START"] = "00:00"

    def peak(updates):
        """Wall time and peak resident kilobytes of one run (GNU time's count of the child)."""
        began = time.monotonic()
        measured = os.path.join(work, "time")
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", measured, program, str(updates)],
                       env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(measured) as f:
            return time.monotonic() - began, int(f.read().split()[-1])

    _, rss_100 = peak(100)
    shutil.rmtree(folder)
    wall, rss = peak(CLOCK_UPDATES)
    shutil.rmtree(folder)
    subprocess.run(["strace", "-f", "-e", "trace=write,pwrite64", "-o", trace, program,
                    str(CLOCK_UPDATES)],
                   env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    written = 0
    with open(trace) as f:
        for line in f:
            m = re.search(r"= (\d+)$", line.strip())
            if m and ("write(" in line or "pwrite64(" in line):
                written += int(m.group(1))
    print(f"{CLOCK_UPDATES:,} clock updates in one program ({program}): {wall:.1f} s, "
          f"{written / 1e6:.1f} MB written, peak resident {rss / 1024:.1f} MB "
          f"(100 updates: {rss_100 / 1024:.1f} MB), folder {folder_bytes(folder) / 1e6:.1f} MB")
    shutil.rmtree(work)
    goal(written <= MAX_WRITTEN, f"at most {MAX_WRITTEN / 1e6:.0f} MB written in all for "
                                 f"{CLOCK_UPDATES:,} updates ({written / 1e6:.1f} MB)")
    goal(rss - rss_100 <= MAX_RSS_GROWTH_KB,
         f"peak resident memory within {MAX_RSS_GROWTH_KB // 1024} MB of the first hundred "
         f"updates' ({(rss - rss_100) / 1024:+.1f} MB)")


def main():
    args, programs = [], {}
    words = iter(sys.argv[1:])
    for word in words:
        if word in ("--panel", "--clock"):
            programs[word] = next(words, None)
        elif word.startswith("-"):
            sys.exit(__doc__)
        else:
            args.append(word)
    if not args or None in programs.values():
        sys.exit(__doc__)
    build = args[0]
    what = args[1] if len(args) > 1 else "all"
    real = int(args[2]) if len(args) > 2 else 3_000
    if what not in ("history", "clock", "all"):
        sys.exit(f"{sys.argv[0]}: {what!r} is none of history, clock, all")
    if what in ("history", "all"):
        history(programs.get("--panel") or
                program_in(build, "examples/epd_panel", "bench/epd_panel_measured"), real)
    if what in ("clock", "all"):
        clock(programs.get("--clock") or
              program_in(build, "examples/epd_clock", "bench/epd_clock_measured"))
    if missed:
        print(f"LASTING PANEL GOALS MISSED: {len(missed)}")
        sys.exit(1)


if __name__ == "__main__":
    main()
