#!/usr/bin/env python3
"""Terminal mode in a real terminal: the console inside tmux at 80 x 25, fed from a
pseudo-terminal at a steady rate, beside picocom on the same streams.

    python3 bench/terminal_tmux_bench.py <quillmar binary> [--seconds S] [--rates R,R,...]

Measures, for each program:
  - the highest rate (of those tried) that is sustained with nothing lost: the feed keeps up
    with the target, and the screen at the end shows exactly the tail of the stream;
  - its own CPU time and the tmux server's per KiB while 1 MB/s flows;
  - the time from one byte written to the device to its glyph in tmux's output to an
    attached client (median and 90th percentile of many lone bytes).
A benchmark: it prints figures and never fails on a time.
"""

import argparse
import fcntl
import glob
import os
import pty
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

RECORD = 8  # "%07d;"
UTF8_ENV = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")


def stream(count):
    """count bytes of records, each its sequence number and a semicolon."""
    records = (count + RECORD - 1) // RECORD
    return "".join("%07d;" % (i % 10000000) for i in range(records))[:count].encode()


def cpu_ns(pid):
    """CPU time of every thread of a process, in ns."""
    total = 0
    for path in glob.glob("/proc/%d/task/*/schedstat" % pid):
        try:
            with open(path) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total


class Tmux:
    def __init__(self, name, workdir):
        self.socket = "qm-bench-%d-%s" % (os.getpid(), name)
        self.workdir = workdir
        conf = os.path.join(workdir, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g status off\nset -g default-size 80x25\n")
        self.conf = conf
        self.client = None
        self.client_fd = None
        self.reader = None
        self.watch = None
        self.seen = threading.Event()
        self.seen_at = 0
        self.stop = False

    def run(self, *args, check=True):
        return subprocess.run(["tmux", "-u", "-L", self.socket] + list(args), check=check,
                              capture_output=True, text=True, env=UTF8_ENV).stdout

    def start(self, command, env):
        script = os.path.join(self.workdir, "run.sh")
        with open(script, "w") as f:
            for key, value in env.items():
                f.write("export %s='%s'\n" % (key, value))
            f.write("cd '%s'\nexec %s\n" % (self.workdir, command))
        subprocess.run(["tmux", "-u", "-L", self.socket, "-f", self.conf, "new-session", "-d",
                        "-s", "b", "-x", "80", "-y", "25", "bash " + script], check=True)

    def attach(self):
        """A client on a pseudo-terminal of 80 x 25, its output read on a thread."""
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.client = subprocess.Popen(["tmux", "-u", "-L", self.socket, "attach", "-t", "b"],
                                       stdin=slave, stdout=slave, stderr=slave, env=env,
                                       start_new_session=True)
        os.close(slave)
        self.client_fd = master
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while not self.stop:
            try:
                data = os.read(self.client_fd, 65536)
            except OSError:
                return
            if not data:
                return
            watch = self.watch
            if watch is not None and watch in data:
                self.seen_at = time.perf_counter_ns()
                self.watch = None
                self.seen.set()

    def screen(self):
        return self.run("capture-pane", "-p", "-t", "b").split("\n")

    def wait_for(self, text, timeout=10.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if any(text in row for row in self.screen()):
                return True
            time.sleep(0.02)
        raise RuntimeError("%r did not appear:\n%s" % (text, "\n".join(self.screen())))

    def settle(self, timeout=30.0):
        """Waits until the screen stops changing; returns it."""
        deadline = time.time() + timeout
        last = self.screen()
        while time.time() < deadline:
            time.sleep(0.15)
            now = self.screen()
            if now == last:
                return now
            last = now
        return last

    def keys(self, *keys):
        self.run("send-keys", "-t", "b", *keys)

    def server_pid(self):
        return int(self.run("display-message", "-p", "#{pid}").strip())

    def pane_pid(self):
        return int(self.run("display-message", "-p", "-t", "b", "#{pane_pid}").strip())

    def kill(self):
        self.stop = True
        self.run("kill-server", check=False)
        if self.client:
            try:
                self.client.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.client.kill()
        if self.client_fd is not None:
            os.close(self.client_fd)
        socket = os.path.join(os.environ.get("TMUX_TMPDIR", "/tmp"), "tmux-%d" % os.getuid(),
                              self.socket)
        if os.path.exists(socket):
            os.unlink(socket)


def feed(device, data, rate, tick=0.001):
    """Writes data at `rate` bytes/s in ticks; returns the seconds it took."""
    per_tick = max(1, int(rate * tick))
    start = time.perf_counter()
    sent = 0
    next_tick = start
    while sent < len(data):
        target = min(len(data), int((time.perf_counter() - start) * rate) + per_tick)
        while sent < target:
            try:
                sent += os.write(device, data[sent:target])
            except BlockingIOError:
                break
        next_tick += tick
        delay = next_tick - time.perf_counter()
        if delay > 0:
            time.sleep(delay)
    return time.perf_counter() - start


class Subject:
    """One program under test, shown in tmux, reading the device."""

    def __init__(self, name, output_rows, first_column, width):
        self.name = name
        self.output_rows = output_rows  # screen rows (0-based) of its output area
        self.first_column = first_column
        self.width = width

    def visible_output(self, screen):
        rows = [screen[r][self.first_column:self.first_column + self.width]
                if r < len(screen) else "" for r in self.output_rows]
        while rows and not rows[-1].strip():
            rows.pop()
        if not rows:
            return ""
        rows = [row.ljust(self.width) for row in rows[:-1]] + [rows[-1].rstrip()]
        return "".join(rows)

    def lossless(self, screen, data):
        shown = self.visible_output(screen)
        tail = data.decode()[-len(shown):] if shown else ""
        # The last row holds what is left after the full lines, so any byte lost shifts it.
        last = len(data) % self.width or self.width
        last_row = len(shown) % self.width or self.width
        return shown == tail and last == last_row and len(shown) > 0


class Quillmar(Subject):
    def __init__(self, binary):
        super().__init__("quillmar", range(8, 22), 1, 78)
        self.binary = binary

    def start(self, tmux, device_path):
        tmux.start("'%s'" % self.binary, {
            "QUILLMAR_COM1": device_path, "QUILLMAR_COM2": "/nonexistent/com2",
            "TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        tmux.wait_for("MAIN MENU")
        tmux.keys("Enter")  # Select Interface: the modes need it once
        tmux.wait_for("Main Menu")
        tmux.keys("Escape")
        tmux.wait_for("MAIN MENU")
        self.enter(tmux)

    def enter(self, tmux):
        time.sleep(0.2)
        tmux.keys("Down", "Down", "Down", "Down", "Enter")
        tmux.wait_for("QUILLMARCH TERMINAL MODE")
        time.sleep(0.2)

    def restart(self, tmux):
        tmux.keys("Escape")
        tmux.wait_for("MAIN MENU")
        self.enter(tmux)

    def pid(self, tmux):
        pane = tmux.pane_pid()
        return pane  # run.sh execs the console


class Picocom(Subject):
    def __init__(self):
        super().__init__("picocom", range(0, 25), 0, 80)

    def start(self, tmux, device_path):
        tmux.start("picocom -q -b 9600 --noreset --nolock '%s'" % device_path,
                   {"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        time.sleep(0.5)
        self.restart(tmux)

    def restart(self, tmux):
        tmux.run("send-keys", "-t", "b", "-R", check=False)
        tmux.run("clear-history", "-t", "b", check=False)
        time.sleep(0.2)

    def pid(self, tmux):
        return tmux.pane_pid()


def measure(subject, workdir, device, device_path, seconds, rates, keep_going):
    tmux = Tmux(subject.name, workdir)
    results = {}
    try:
        subject.start(tmux, device_path)
        tmux.attach()
        time.sleep(0.5)
        pid = subject.pid(tmux)
        server = tmux.server_pid()

        # Lone bytes: written one at a time to an idle line.
        latencies = []
        for i in range(60):
            tmux.seen.clear()
            tmux.watch = b"x"
            start = time.perf_counter_ns()
            os.write(device, b"x")
            if tmux.seen.wait(1.0):
                latencies.append((tmux.seen_at - start) / 1e6)
            tmux.watch = None
            time.sleep(0.02)
        latencies.sort()
        results["latency_ms"] = (statistics.median(latencies),
                                 latencies[int(len(latencies) * 0.9)]) if latencies else None
        subject.restart(tmux)

        # 1 MB/s: CPU per KiB of the program and of the tmux server.
        data = stream(int(1e6 * seconds))
        cpu0, srv0 = cpu_ns(pid), cpu_ns(server)
        took = feed(device, data, 1e6)
        tmux.settle()
        cpu1, srv1 = cpu_ns(pid), cpu_ns(server)
        kib = len(data) / 1024
        results["cpu_us_per_kib"] = (cpu1 - cpu0) / 1e3 / kib
        results["tmux_us_per_kib"] = (srv1 - srv0) / 1e3 / kib
        results["cpu_share_at_1MBs"] = (cpu1 - cpu0) / 1e9 / took

        # Steady rates, the highest sustained without loss.
        results["rates"] = []
        for rate in rates:
            subject.restart(tmux)
            data = stream(int(rate * 1e6 * seconds))
            took = feed(device, data, rate * 1e6)
            screen = tmux.settle()
            achieved = len(data) / took / 1e6
            ok = subject.lossless(screen, data) and achieved >= 0.97 * rate
            results["rates"].append((rate, achieved, subject.lossless(screen, data)))
            if not ok and not keep_going:
                break
        # The highest rate up to which every rate tried was sustained without loss.
        results["lossless_MBs"] = 0.0
        for rate, achieved, lossless in sorted(results["rates"]):
            if not lossless or achieved < 0.97 * rate:
                break
            results["lossless_MBs"] = rate
    finally:
        tmux.kill()
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("quillmar")
    parser.add_argument("--seconds", type=float, default=2.0)
    parser.add_argument("--rates", default="1,2,4,6,8,9.5,12,16")
    parser.add_argument("--only", choices=["quillmar", "picocom"])
    parser.add_argument("--keep-going", action="store_true",
                        help="try every rate, also after one that lost bytes")
    args = parser.parse_args()
    rates = [float(r) for r in args.rates.split(",")]
    subjects = []
    if args.only != "picocom":
        subjects.append(Quillmar(os.path.abspath(args.quillmar)))
    if args.only != "quillmar":
        if shutil.which("picocom"):
            subjects.append(Picocom())
        else:
            print("picocom is not installed; measuring the console alone")
    for subject in subjects:
        device, slave = os.openpty()
        tty.setraw(slave)
        device_path = os.ttyname(slave)
        fl = fcntl.fcntl(device, fcntl.F_GETFL)
        fcntl.fcntl(device, fcntl.F_SETFL, fl | os.O_NONBLOCK)
        workdir = tempfile.mkdtemp(prefix="qm-bench-")
        try:
            r = measure(subject, workdir, device, device_path, args.seconds, rates,
                        args.keep_going)
        finally:
            os.close(device)
            os.close(slave)
            shutil.rmtree(workdir, ignore_errors=True)
        print("%s:" % subject.name)
        if r.get("latency_ms"):
            print("  lone byte to tmux output: median %.3f ms, p90 %.3f ms" % r["latency_ms"])
        print("  at 1 MB/s: own CPU %.1f us/KiB (%.0f%% of a core), tmux server %.1f us/KiB"
              % (r["cpu_us_per_kib"], 100 * r["cpu_share_at_1MBs"], r["tmux_us_per_kib"]))
        for rate, achieved, lossless in r["rates"]:
            print("  target %5.2f MB/s: fed %5.2f MB/s, %s" % (
                rate, achieved, "nothing lost" if lossless else "LOST BYTES"))
        print("  highest sustained lossless rate tried: %.2f MB/s" % r["lossless_MBs"])
        sys.stdout.flush()


if __name__ == "__main__":
    main()
