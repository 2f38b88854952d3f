"""The Python programs of docs/python.md and of the README's "Python" section, run as printed
on the simulated panel (in fast virtual time, and with time.sleep passing at once), the
dashboard example, and the install script the pages give."""

import os
import re
import subprocess
import sys
import time
from pathlib import Path

import pytest
from PIL import Image, ImageChops

from conftest import child_environment, finish, read_until, run, run_python, summary

SOURCE = Path(os.environ.get("EPD_SOURCE_DIR", Path(__file__).resolve().parents[2]))
DRIVER_LINE = b"Init gpio for wiringpi\r\n"
# Runs the program in the file given as the first argument unchanged, with time.sleep returning
# at once: the programs wait real seconds between updates.
UNHURRIED = ("import runpy, sys, time\ntime.sleep = lambda seconds: None\n"
             "program = sys.argv[1]\nsys.argv = sys.argv[1:]\n"
             "runpy.run_path(program, run_name='__main__')\n")


def python_blocks(page, section=None):
    text = (SOURCE / page).read_text()
    if section is not None:
        match = re.search(rf"^## {re.escape(section)}\n(.*?)(?=^## |\Z)", text, re.M | re.S)
        assert match, f"{page} has no section \"{section}\""
        text = match.group(1)
    return re.findall(r"^```python\n(.*?)^```$", text, re.M | re.S)


def program_named(blocks, name):
    found = [b for b in blocks if b.startswith(f"# {name}:")]
    assert len(found) == 1, f"not one block starting with '# {name}:'"
    return found[0]


def run_program(source, folder, arguments=(), env=None, name="program.py"):
    folder.mkdir(parents=True, exist_ok=True)
    path = folder / name
    path.write_text(source)
    return run([sys.executable, "-c", UNHURRIED, str(path), *arguments], cwd=folder,
               env=child_environment({"EPD_SIM_SPEED": "fast", **(env or {})}))


def first_programs():
    return [("docs/python.md", program_named(python_blocks("docs/python.md"), "first.py")),
            ("README.md", program_named(python_blocks("README.md", "Python"), "first.py"))]


@pytest.mark.parametrize("page,source", first_programs(), ids=["docs", "readme"])
def test_the_first_program_runs_as_printed_and_writes_the_picture_the_pages_show(tmp_path, page,
                                                                                 source):
    ran = run_program(source, tmp_path, env={"EPD_SIM_SCALE": "2"}, name="first.py")
    assert ran.returncode == 0, ran.stderr.decode()
    assert ran.stdout == DRIVER_LINE
    facts, refreshes = summary(tmp_path / "epd_sim_out")
    assert [r[2] for r in refreshes] == ["full"] + ["partial"] * 5
    assert [r[7] for r in refreshes] == ["0"] * 6 and facts["violations"] == "0"
    made = Image.open(tmp_path / "epd_sim_out" / "006-partial.png").convert("L")
    shown = Image.open(SOURCE / "docs" / "python" / "first.png").convert("L")
    assert made.size == shown.size and ImageChops.difference(made, shown).getbbox() is None, (
        f"{page}'s first program no longer draws docs/python/first.png: see "
        f"{tmp_path / 'epd_sim_out' / '006-partial.png'}")


def test_the_readme_and_the_python_page_print_the_same_first_program():
    (_, page), (_, readme) = first_programs()
    assert readme == page


def test_the_program_that_needs_no_panel_runs_as_printed(tmp_path):
    ran = run_program(program_named(python_blocks("docs/python.md"), "glass.py"), tmp_path)
    assert ran.returncode == 0, ran.stderr.decode()
    glass = Image.open(tmp_path / "glass.png")
    assert glass.size == (250, 122) and glass.mode == "1"
    black = glass.histogram()[0]
    assert ran.stdout.decode() == f"4000 bytes; (250, 122) glass; {black} black pixels\n"
    assert 3000 < black < 20000
    assert not (tmp_path / "epd_sim_out").exists()


def test_the_dashboard_updates_its_clock_with_partial_updates_and_refreshes_now_and_then(tmp_path):
    dashboard = (SOURCE / "examples" / "python" / "dashboard.py").read_text()
    ran = run_program(dashboard, tmp_path, ["--updates", "5"], env={"EPD_REFRESH_PARTIALS": "2"})
    assert ran.returncode == 0, ran.stderr.decode()
    assert ran.stdout == DRIVER_LINE
    facts, refreshes = summary(tmp_path / "epd_sim_out")
    assert [r[2] for r in refreshes] == ["full", "partial", "partial", "full", "partial"]
    assert [r[7] for r in refreshes] == ["0"] * 5 and facts["violations"] == "0"
    assert facts["state"] == "asleep"


def test_the_install_script_installs_a_module_that_python_imports(tmp_path):
    prefix = tmp_path / "prefix"
    installed = run([str(SOURCE / "scripts" / "install_python.sh"), "--prefix", str(prefix)],
                    cwd=SOURCE, timeout=900)
    assert installed.returncode == 0, installed.stderr.decode() + installed.stdout.decode()
    printed = re.search(rb"export PYTHONPATH=(\S+)", installed.stdout)
    assert printed, installed.stdout.decode()
    site = printed.group(1).decode()
    ran = run_python("import epd213; print(epd213.__file__)", tmp_path / "out",
                     {"PYTHONPATH": site}, cwd=tmp_path)
    assert ran.returncode == 0, ran.stderr.decode()
    assert ran.stdout.decode().startswith(site + "/epd213/")


def test_sigterm_lets_the_dashboard_finish_its_refresh_and_leaves_the_controller_asleep(tmp_path):
    env = child_environment({"EPD_SIM_SPEED": "paced", "EPD_SIM_FULL_MS": "1500"})
    child = subprocess.Popen([sys.executable, str(SOURCE / "examples" / "python" / "dashboard.py")],
                             cwd=tmp_path, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    # The driver's line comes as the panel is set up, just before the first refresh.
    assert read_until(child.stdout, b"\n") == DRIVER_LINE
    time.sleep(0.5)
    child.terminate()
    out, err = finish(child)
    assert child.returncode == 0, err.decode()
    facts, refreshes = summary(tmp_path / "epd_sim_out")
    assert [r[2] for r in refreshes] == ["full"], err.decode()
    assert facts["state"] == "asleep" and facts["violations"] == "0"
