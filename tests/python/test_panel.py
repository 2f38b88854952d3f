"""The panel from Python on the simulated panel: the same wire, pictures and summary as
epd_panel, ghost-free partial updates, one panel per process, set-up failures, the interpreter's
lock released during a refresh, and Ctrl-C. Each program runs in a child process of its own."""

import os
import re
import signal
import subprocess
import sys
import time

import pytest
from PIL import Image

from conftest import child_environment, finish, read_until, run, run_python, scene, summary

DRIVER_LINE = b"Init gpio for wiringpi\r\n"
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


@pytest.mark.parametrize("tone", [None, "faithful", "auto"])
def test_show_sends_and_the_simulator_writes_what_epd_panel_does(epd_panel, tmp_path, tone):
    picture = tmp_path / "scene.png"
    scene("RGB").save(picture)
    python_out, tool_out = tmp_path / "python", tmp_path / "tool"
    keyword, option = ("", []) if tone is None else (f", tone={tone!r}", ["--tone", tone])
    ran = run_python(f"import epd213\nwith epd213.Panel() as panel:\n"
                     f"    panel.show({str(picture)!r}, dither='atkinson'{keyword})\n", python_out)
    assert ran.returncode == 0, ran.stderr.decode()
    tool = run([epd_panel, "show", str(picture), "--dither", "atkinson", *option],
               env={**os.environ, "EPD_SIM_OUT": str(tool_out), "EPD_SIM_SPEED": "fast"},
               check=True)
    assert ran.stdout == tool.stdout == DRIVER_LINE
    assert (python_out / "001-full.png").read_bytes() == (tool_out / "001-full.png").read_bytes()
    for name in ("trace.log", "summary.tsv", "index.html"):
        python_lines, tool_lines = (without_program(folder / name) for folder in (python_out, tool_out))
        assert python_lines == tool_lines, name


def without_program(path):
    """The lines of one of the simulator's files but those naming the program (pid, command)."""
    lines = path.read_text().splitlines()
    return [re.sub(r'<span class="program">.*?</span>', "", line) for line in lines
            if not re.search(r"\(pid \d+|^program\t", line)]


def test_sixty_partial_updates_of_a_region_leave_no_ghost(tmp_path):
    program = f"""
import epd213
from PIL import Image, ImageDraw, ImageFont
font = ImageFont.truetype({FONT!r}, 40)
with epd213.Panel() as panel:
    picture = Image.new("1", epd213.SIZE, 255)
    ImageDraw.Draw(picture).text((10, 10), "Count", font=font, fill=0)
    panel.show(picture)
    for n in range(60):
        draw = ImageDraw.Draw(picture)
        draw.rectangle((10, 60, 200, 112), fill=255)
        draw.text((10, 62), f"{{n * 37 % 1000:03d}}", font=font, fill=0)
        panel.update(picture, (10, 60, 200, 112))
"""
    # The refresh policy's limit above the loop's length: every update a partial one.
    ran = run_python(program, tmp_path, {"EPD_REFRESH_PARTIALS": "100"})
    assert ran.returncode == 0, ran.stderr.decode()
    facts, refreshes = summary(tmp_path)
    assert facts["violations"] == "0" and facts["state"] == "asleep"
    assert [r[2] for r in refreshes] == ["full"] + ["partial"] * 60
    assert [r[7] for r in refreshes] == ["0"] * 61
    assert ran.stdout == DRIVER_LINE


@pytest.mark.parametrize("program,error,message,refreshes,set_ups", [
    ("with epd213.Panel():\n    epd213.Panel()", "PanelInUseError",
     "the panel is already open in this process", 0, 1),
    ("with epd213.Panel() as panel:\n    panel.show(b'not a picture')", "ValueError",
     "picture bytes: not a picture", 0, 1),
    ("with epd213.Panel() as panel:\n    panel.update(Image.new('1', epd213.SIZE), (0, 0, 251, 10))",
     "ValueError", "is not a box of the glass", 0, 1),
    ("with epd213.Panel() as panel:\n    panel.show_frame(b'x' * 10)", "ValueError",
     "a frame is 4000 bytes, not 10", 0, 1),
    ("panel = epd213.Panel()\npanel.close()\npanel.clear()", "RuntimeError",
     "the panel is closed", 0, 1),
    ("with epd213.Panel() as panel:\n    panel.clear()\nwith epd213.Panel() as panel:\n"
     "    panel.text('again')\nepd213.Panel().sleep()\nraise SystemExit(3)", "SystemExit", "", 2, 3),
    ("epd213.Panel()\nwith epd213.Panel() as panel:\n    panel.clear()\nraise SystemExit(4)",
     "SystemExit", "4", 1, 2),
    ("old = epd213.Panel()\nold.close()\nnew = epd213.Panel()\nnew.clear()\nold.clear()",
     "RuntimeError", "the panel is closed", 1, 2),
    ("with epd213.Panel() as panel:\n    panel.show_frame(4000)", "TypeError",
     "frame is bytes-like (bytes, bytearray, memoryview), not int", 0, 1),
    ("with epd213.Panel() as panel:\n    panel.show_frame(bytes(4000), partial='no')", "TypeError",
     "partial is True or False, not str", 0, 1),
    ("with epd213.Panel() as panel:\n    panel.update(Image.new('1', epd213.SIZE), box='1234')",
     "TypeError", "box is four ints (x0, y0, x1, y1), not str", 0, 1),
    ("with epd213.Panel() as panel:\n    panel.update(Image.new('1', epd213.SIZE), (0, 0, 8.5, 8))",
     "TypeError", "box is four ints (x0, y0, x1, y1), not tuple", 0, 1),
    ("with epd213.Panel() as panel:\n    panel.update(Image.new('1', epd213.SIZE), (0, 0, 2**70, 8))",
     "ValueError", "box (0, 0, 1180591620717411303424, 8) is not a box of the glass", 0, 1),
    ("with epd213.Panel() as panel:\n    panel.update(Image.new('1', (100, 50)), (0, 0, 10, 10))",
     "ValueError", "picture of 100 x 50: update takes a picture of the glass (250 x 122) or of "
     "the box (10 x 10)", 0, 1),
])
def test_panel_errors(tmp_path, program, error, message, refreshes, set_ups):
    source = ("import epd213\nfrom PIL import Image\ntry:\n" +
              "".join("    " + line + "\n" for line in program.splitlines()) +
              "except BaseException as caught:\n"
              "    import sys\n"
              "    print(type(caught).__name__, caught, sep='\\n', file=sys.stderr)\n")
    ran = run_python(source, tmp_path)
    lines = ran.stderr.decode().splitlines()
    assert error in lines, ran.stderr.decode()
    assert message in lines[lines.index(error) + 1]
    assert len(lines[lines.index(error) + 1]) < 200
    facts, _ = summary(tmp_path)
    assert facts["refreshes"] == str(refreshes) and facts["violations"] == "0"
    # Each Panel after a closed one sets the panel up again, as a program of its own would.
    assert ran.stdout == DRIVER_LINE * set_ups


def test_a_failed_set_up_raises_setup_error_and_sends_nothing(tmp_path):
    program = """
import epd213, sys
try:
    epd213.Panel()
except epd213.SetupError as error:
    assert isinstance(error, OSError)
    print(error, file=sys.stderr)
    sys.exit(7)
"""
    ran = run_python(program, tmp_path, {"EPD_SIM_FAULTS": "setup"})
    assert ran.returncode == 7, ran.stderr.decode()
    assert "the GPIO library could not be set up" in ran.stderr.decode()
    # Only the driver's own console lines.
    assert ran.stdout == DRIVER_LINE + b"wiringPi lib init failed! \r\n"
    facts, refreshes = summary(tmp_path)
    assert refreshes == []


def paced(extra=None):
    settings = {"EPD_SIM_SPEED": "paced", "EPD_SIM_FULL_MS": "1500"}
    settings.update(extra or {})
    return settings


def test_other_threads_run_while_the_panel_refreshes(tmp_path):
    program = """
import threading, time, epd213
ticks, running = [], True
from PIL import Image
small = Image.new("L", (40, 30), 128)
def tick():
    # Each tick makes a frame: the canvas and the picture pipeline serve this thread meanwhile.
    while running:
        epd213.frame(small)
        ticks.append(time.monotonic())
        time.sleep(0.01)
with epd213.Panel() as panel:
    thread = threading.Thread(target=tick)
    thread.start()
    time.sleep(0.05)
    start = time.monotonic()
    panel.clear()
    end = time.monotonic()
    running = False
    thread.join()
during = [t for t in ticks if start < t < end]
print(f"{end - start:.2f} {len(during)}", file=__import__("sys").stderr)
assert end - start > 1.0, "the paced refresh took no time"
assert len(during) > 20, f"{len(during)} ticks of the other thread during the refresh"
"""
    ran = run_python(program, tmp_path, paced())
    assert ran.returncode == 0, ran.stderr.decode()


def test_ctrl_c_during_a_refresh_lets_it_finish_and_leaves_the_controller_asleep(tmp_path):
    program = """
import sys, epd213
panel = epd213.Panel()
print("refreshing", file=sys.stderr, flush=True)
try:
    panel.clear()
except KeyboardInterrupt:
    print("interrupted", file=sys.stderr, flush=True)
    raise
print("not interrupted", file=sys.stderr)
"""
    env = child_environment({"EPD_SIM_OUT": str(tmp_path), **paced()})
    child = subprocess.Popen([sys.executable, "-c", program], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    assert read_until(child.stderr, b"\n") == b"refreshing\n"
    time.sleep(0.5)
    child.send_signal(signal.SIGINT)
    out, err = finish(child)
    assert b"interrupted\n" in err and b"not interrupted" not in err, err.decode()
    assert b"KeyboardInterrupt" in err
    assert child.returncode != 0
    facts, refreshes = summary(tmp_path)
    assert [r[2] for r in refreshes] == ["full"]
    assert facts["state"] == "asleep" and facts["violations"] == "0"
    assert out == DRIVER_LINE


def test_operations_from_several_threads_take_turns_on_the_wire(tmp_path):
    program = """
import threading, epd213
from PIL import Image, ImageDraw
with epd213.Panel() as panel:
    def work(n):
        picture = Image.new("1", epd213.SIZE, 255)
        ImageDraw.Draw(picture).rectangle((n * 20, 0, n * 20 + 15, 121), fill=0)
        for _ in range(3):
            panel.show(picture)
            panel.update(picture, (0, 0, 250, 122))
    threads = [threading.Thread(target=work, args=(n,)) for n in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
"""
    ran = run_python(program, tmp_path)
    assert ran.returncode == 0, ran.stderr.decode()
    facts, refreshes = summary(tmp_path)
    # Bytes of two operations mixed on the wire would break the controller's protocol.
    assert facts["violations"] == "0" and len(refreshes) == 24
    assert [r[7] for r in refreshes] == ["0"] * 24


@pytest.mark.parametrize("fault,error,message", [
    ("busy", "TimeoutError", "the panel stayed busy past the wait's limit"),
    ("transfer", "TransferError", "an SPI transfer to the panel failed"),
])
def test_a_panel_that_stops_answering_raises_and_the_program_goes_on(tmp_path, fault, error,
                                                                     message):
    program = """
import sys, epd213
from PIL import Image
with epd213.Panel() as panel:
    for operation in (panel.clear, lambda: panel.show(Image.new("L", (30, 30))),
                      lambda: panel.update(Image.new("1", epd213.SIZE), (0, 0, 8, 8))):
        try:
            operation()
        except OSError as caught:
            print(type(caught).__name__, caught, sep=": ", file=sys.stderr)
"""
    ran = run_python(program, tmp_path, {"EPD_SIM_FAULTS": fault})
    assert ran.returncode == 0, ran.stderr.decode()
    raised = [line for line in ran.stderr.decode().splitlines() if line.startswith(error)]
    # Each of the three operations, the update's full refresh included, says so on its own.
    assert len(raised) == 3 and all(line.startswith(f"{error}: {message}") for line in raised)
    assert ran.stdout == DRIVER_LINE
    facts, refreshes = summary(tmp_path)
    assert refreshes == [] and facts["violations"] == "0"


def test_the_driver_s_line_comes_in_order_with_python_s_own_when_standard_output_is_a_pipe(
        tmp_path):
    program = """
import epd213
print("before")
with epd213.Panel() as panel:
    print("open")
    panel.clear()
    print("cleared")
print("closed")
"""
    ran = run_python(program, tmp_path)
    assert ran.returncode == 0, ran.stderr.decode()
    assert ran.stdout == b"before\n" + DRIVER_LINE + b"open\ncleared\nclosed\n"


@pytest.mark.parametrize("tone", ["auto", "faithful"])
def test_an_update_places_a_picture_of_the_box_s_size_in_the_box(epd_panel, tmp_path, tone):
    # As epd_panel compose puts a picture into the same box of a white glass, by a Pillow image
    # and by the file's name.
    piece = tmp_path / "piece.png"
    scene("RGB", (100, 50)).save(piece)
    tool_out = tmp_path / "tool"
    run([epd_panel, "compose", "--layout", "-"],
        input=f"picture {piece} box=30,40,100,50 tone={tone}\n".encode(),
        env={**os.environ, "EPD_SIM_OUT": str(tool_out), "EPD_SIM_SPEED": "fast"}, check=True)
    expected = Image.open(tool_out / "001-full.png").convert("L").tobytes()
    for given in ("Image.open(piece)", "piece"):
        python_out = tmp_path / given.replace("(", "_").replace(")", "")
        ran = run_python(f"import epd213\nfrom PIL import Image\npiece = {str(piece)!r}\n"
                         f"with epd213.Panel() as panel:\n    panel.clear()\n"
                         f"    panel.update({given}, (30, 40, 130, 90), turn=0, tone={tone!r})\n",
                         python_out,
                         {"EPD_REFRESH_PARTIALS": "100"})
        assert ran.returncode == 0, ran.stderr.decode()
        _, refreshes = summary(python_out)
        assert [r[2] for r in refreshes] == ["full", "partial"]
        shown = Image.open(python_out / "002-partial.png").convert("L").tobytes()
        assert shown == expected, given


def test_reading_a_fifo_with_no_writer_lets_other_threads_run_and_ctrl_c_ends_it(tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    program = f"""
import sys, threading, time, epd213
ticks = []
def tick():
    while True:
        ticks.append(time.monotonic())
        time.sleep(0.01)
threading.Thread(target=tick, daemon=True).start()
print("reading", file=sys.stderr, flush=True)
try:
    epd213.frame({str(fifo)!r})
except KeyboardInterrupt:
    print(f"interrupted; {{len(ticks)}} ticks", file=sys.stderr, flush=True)
    sys.exit(5)
"""
    child = subprocess.Popen([sys.executable, "-c", program], env=child_environment(),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert read_until(child.stderr, b"\n") == b"reading\n"
    time.sleep(0.5)
    child.send_signal(signal.SIGINT)
    _, err = finish(child)
    assert child.returncode == 5, err.decode()
    # The other thread ticked all along the wait (about 50 times in 0.5 s), not once or twice.
    assert int(re.search(rb"interrupted; (\d+) ticks", err).group(1)) > 20, err.decode()


def test_a_closed_panel_is_the_next_program_s_at_once(epd_panel, tmp_path):
    program = """
import sys, epd213
with epd213.Panel() as panel:
    panel.clear()
print("closed", file=sys.stderr, flush=True)
sys.stdin.readline()
with epd213.Panel() as panel:
    panel.text("after epd_panel")
"""
    env = child_environment({"EPD_SIM_OUT": str(tmp_path), "EPD_SIM_SPEED": "fast"})
    child = subprocess.Popen([sys.executable, "-c", program], env=env, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert read_until(child.stderr, b"closed\n").endswith(b"closed\n")
    # The Python program still runs; epd_panel, not waiting past 300 ms, takes the panel.
    tool = run([epd_panel, "text", "between"], env={**env, "EPD_SIM_WAIT_MS": "300"})
    child.stdin.write(b"go on\n")
    child.stdin.flush()
    _, err = finish(child)
    assert tool.returncode == 0, tool.stderr.decode()
    assert child.returncode == 0, err.decode()
    facts, refreshes = summary(tmp_path)
    # One film strip of three programs: the Python program's two Panels and epd_panel between,
    # which found the refresh history the first Panel left (the glass known: a partial refresh).
    assert [r[2] for r in refreshes] == ["full", "partial", "full"] and facts["violations"] == "0"
    programs = [line.split("\t")[4] for line in (tmp_path / "summary.tsv").read_text().splitlines()
                if line.startswith("program\t")]
    assert programs[1] == "epd_panel text between" and len(programs) == 3, programs
