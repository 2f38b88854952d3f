"""epd_serve under load on the simulated panel, on the loopback only: 16 clients send 1,000
requests, good and bad mixed, some cut off mid-body. The service keeps answering each as it
should; every good update is done once, in one order with no gap, each one refresh without a ghost
in the simulator's record; the protocol checker finds nothing. Bounded in requests and in time.

Arguments: EPD_SERVE PICTURE.
"""
import http.client
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

CLIENTS = 16
REQUESTS = 1000
DEADLINE = time.monotonic() + 240


def main():
    serve, picture_path = sys.argv[1], sys.argv[2]
    with open(picture_path, "rb") as f:
        picture = f.read()
    work = tempfile.mkdtemp()
    env = dict(os.environ, EPD_SIM_SPEED="fast", EPD_SIM_OUT=os.path.join(work, "sim"))
    service = subprocess.Popen([serve, "--port", "0", "--request-seconds", "5"], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        line = service.stdout.readline()
        while line and "listening on" not in line:
            line = service.stdout.readline()
        match = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if not match:
            sys.exit("FAILED: epd_serve did not listen")
        port = int(match.group(1))
        problems, done = run_clients(port, picture)
        service.send_signal(signal.SIGTERM)
        service.wait(timeout=30)
        check_record(os.path.join(work, "sim", "summary.tsv"), done, problems)
        if problems:
            sys.exit("FAILED:\n" + "\n".join(problems[:20]))
        print(f"epd_serve load: {REQUESTS} requests from {CLIENTS} clients, "
              f"{len(done)} updates done in order, each one refresh without a ghost")
    finally:
        if service.poll() is None:
            service.kill()
        subprocess.run(["rm", "-rf", work], check=False)


def request(port, method, path, body=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        connection.request(method, path, body=body)
        response = connection.getresponse()
        return response.status, response.read()
    finally:
        connection.close()


def cut_off(port, body):
    """Sends half of a body that says it is whole, then closes the connection."""
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        s.sendall(b"PUT /picture HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % len(body))
        s.sendall(body[: len(body) // 2])


def run_clients(port, picture):
    problems = []
    done = []  # (update number, what) of each good update answered 200
    lock = threading.Lock()

    def client(number, count):
        for k in range(count):
            if time.monotonic() > DEADLINE:
                with lock:
                    problems.append(f"client {number}: out of time")
                return
            kind = k % 10
            if kind == 9:
                cut_off(port, picture)
                continue
            if kind <= 5:
                method, path, body, want = "POST", "/text?font=16", f"client {number} update {k}", 200
            elif kind == 6:
                method, path, body, want = "PUT", "/picture?box=100,10,120,100", picture, 200
            elif kind == 7:
                method, path, body, want = "PUT", "/picture?dither=none", picture, 400
            else:
                method, path, body, want = "POST", "/text", "x" * 70000, 413
            # A good update refused for a full queue is sent again, until the run's deadline.
            pause = 0.01
            while True:
                status, answer = request(port, method, path, body)
                if status != 429 or want != 200 or time.monotonic() > DEADLINE:
                    break
                time.sleep(pause)
                pause = min(pause * 2, 0.2)
            if status != want:
                with lock:
                    problems.append(f"client {number} request {k}: {status}, not {want}: {answer[:200]}")
                continue
            if want == 200:
                update = json.loads(answer)["update"]
                with lock:
                    done.append((update, number))

    threads = []
    for number in range(CLIENTS):
        count = REQUESTS // CLIENTS + (1 if number < REQUESTS % CLIENTS else 0)
        threads.append(threading.Thread(target=client, args=(number, count)))
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=max(1, DEADLINE - time.monotonic()))
    status, answer = request(port, "GET", "/status")
    if status != 200 or json.loads(answer)["failure"] != "none":
        problems.append(f"the status after the load: {status} {answer[:200]}")
    return problems, done


def check_record(summary_path, done, problems):
    numbers = sorted(update for update, _ in done)
    if numbers != list(range(1, len(numbers) + 1)):
        problems.append("the good updates were not numbered 1 to N once each")
    # Each client waits for its answer before it sends again: its updates are done in its order.
    for client in range(CLIENTS):
        own = [update for update, number in done if number == client]
        if own != sorted(own):
            problems.append(f"client {client}'s updates were done out of order: {own[:10]}")
    with open(summary_path) as f:
        rows = [line.rstrip("\n").split("\t") for line in f]
    refreshes = [row for row in rows if row[0] == "refresh"]
    if len(refreshes) != len(done):
        problems.append(f"{len(refreshes)} refreshes for {len(done)} updates done")
    ghosts = [row for row in refreshes if row[7] != "0"]
    if ghosts:
        problems.append(f"refreshes with ghosts: {ghosts[:3]}")
    if ["violations", "0"] not in rows:
        problems.append("the protocol checker found violations")


if __name__ == "__main__":
    main()
