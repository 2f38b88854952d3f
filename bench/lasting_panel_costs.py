#!/usr/bin/python3
"""What the lasting simulated panel costs as its history grows, and what a long program writes.

    bench/lasting_panel_costs.py BUILD_DIR [history|clock|all] [REAL]

history: the instructions (valgrind --tool=callgrind) of one `epd_panel text --partial` (its
  refresh of one kind whatever the policy would choose) after 1, 10, 1,000,
  10,000 and 100,000 earlier programs on one panel in fast time, with the state file's and the
  output folder's sizes. Up to REAL earlier programs (default 3,000) are real ones; the larger
  histories are made from the state they left by numbering its later part on (the counts, the
  last programs and refreshes, and summary rows for those between), so that the program measured
  meets what it would after as many real ones.
clock: 20,000 clock updates in one program (fast time): wall time, the bytes it writes (strace's
  count of write and pwrite64 results) and its peak resident memory, with the resident memory
  after its first hundred updates.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time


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
        elif f[0] == "finding":
            pass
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


def history(build, real):
    program = os.path.join(build, "examples", "epd_panel")
    work = tempfile.mkdtemp(prefix="epd_history_")
    folder = os.path.join(work, "out")
    run(program, ["clear"], folder)
    done = 1
    print("earlier programs  instructions of one  state file  output folder")
    began = time.monotonic()
    for target in (1, 10, 1_000, real, 10_000, 100_000):
        if target <= real:
            while done < target:
                run(program, ["text", str(done)], folder)
                done += 1
        else:
            copy = os.path.join(work, f"made-{target}")
            shutil.copytree(folder, copy, symlinks=True)
            numbered_on(copy, target - done)
            count = instructions(program, ["text", "measured", "--partial"], copy)
            print(f"{target:>15,} {count:>20,} {os.path.getsize(os.path.join(copy, '.epd_sim_panel')):>11,}"
                  f" {folder_bytes(copy):>14,}  (state made from {done:,} real programs)")
            shutil.rmtree(copy)
            continue
        copy = os.path.join(work, "measured")
        shutil.copytree(folder, copy, symlinks=True)
        count = instructions(program, ["text", "measured", "--partial"], copy)
        print(f"{target:>15,} {count:>20,} {os.path.getsize(os.path.join(copy, '.epd_sim_panel')):>11,}"
              f" {folder_bytes(copy):>14,}")
        shutil.rmtree(copy)
    print(f"({done:,} real programs in {time.monotonic() - began:.0f} s)")
    shutil.rmtree(work)


def clock(build):
    program = os.path.join(build, "examples", "epd_clock")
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
    wall, rss = peak(20_000)
    shutil.rmtree(folder)
    subprocess.run(["strace", "-f", "-e", "trace=write,pwrite64", "-o", trace, program, "20000"],
                   env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    written = 0
    with open(trace) as f:
        for line in f:
            m = re.search(r"= (\d+)$", line.strip())
            if m and ("write(" in line or "pwrite64(" in line):
                written += int(m.group(1))
    print(f"20,000 clock updates: {wall:.1f} s, {written / 1e6:.1f} MB written, "
          f"peak resident {rss / 1024:.1f} MB (100 updates: {rss_100 / 1024:.1f} MB), "
          f"folder {folder_bytes(folder) / 1e6:.1f} MB")
    shutil.rmtree(work)


def main():
    build = sys.argv[1]
    what = sys.argv[2] if len(sys.argv) > 2 else "all"
    real = int(sys.argv[3]) if len(sys.argv) > 3 else 3_000
    if what in ("history", "all"):
        history(build, real)
    if what in ("clock", "all"):
        clock(build)


if __name__ == "__main__":
    main()
