"""epd_serve's costs on the simulated panel (fast virtual time), on the loopback: the CPU it uses
while idle, its resident memory idle and after many pictures, and the CPU of one picture through
the service against `epd_panel show` of the same file. Prints one line a figure; asserts nothing
(the figures go into docs/performance.md).

Arguments: EPD_SERVE EPD_PANEL PICTURE [PICTURES]
"""
import http.client
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import time

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def send(port, picture):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    connection.request("PUT", "/picture", body=picture)
    response = connection.getresponse()
    response.read()
    connection.close()
    if response.status != 200:
        sys.exit(f"the service answered {response.status}")


def main():
    serve, panel, picture_path = sys.argv[1:4]
    pictures = int(sys.argv[4]) if len(sys.argv) > 4 else 100
    with open(picture_path, "rb") as f:
        picture = f.read()
    work = tempfile.mkdtemp()
    env = dict(os.environ, EPD_SIM_SPEED="fast", EPD_SIM_OUT=os.path.join(work, "serve-sim"))
    service = subprocess.Popen([serve, "--port", "0"], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
    try:
        port = int(re.search(r":(\d+)/", service.stdout.readline() + service.stdout.readline()).group(1))
        send(port, picture)  # the first is a full refresh; the rest as the policy says
        time.sleep(2)  # past the simulator's idle notice
        idle_start = cpu_seconds(service.pid)
        time.sleep(10)
        idle_cpu = cpu_seconds(service.pid) - idle_start
        idle_resident = resident_kib(service.pid)
        start = cpu_seconds(service.pid)
        for _ in range(pictures):
            send(port, picture)
        service_cpu = (cpu_seconds(service.pid) - start) / pictures
        busy_resident = resident_kib(service.pid)
        service.send_signal(signal.SIGTERM)
        service.wait(timeout=30)

        env["EPD_SIM_OUT"] = os.path.join(work, "panel-sim")
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        for _ in range(pictures):
            subprocess.run([panel, "show", picture_path], env=env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        # The service's own CPU was counted into the children's when it was waited for.
        panel_cpu = ((after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)) / pictures
    finally:
        if service.poll() is None:
            service.kill()
        subprocess.run(["rm", "-rf", work], check=False)
    print(f"idle for 10 s: {idle_cpu:.2f} s of CPU")
    print(f"resident memory: {idle_resident / 1024:.1f} MiB idle, {busy_resident / 1024:.1f} MiB "
          f"after {pictures} more pictures")
    print(f"one picture ({os.path.basename(picture_path)}, {len(picture)} bytes): "
          f"{service_cpu * 1000:.1f} ms of CPU through the service, {panel_cpu * 1000:.1f} ms "
          f"with epd_panel show ({service_cpu / panel_cpu:.2f} x)")


if __name__ == "__main__":
    main()
