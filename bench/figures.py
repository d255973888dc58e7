#!/usr/bin/env python3
"""The console beside picocom on the same pseudo-terminal, each in a tmux server of its own at
80 x 25, in one run:

  - idle: system calls (strace -c -f -p) and CPU time over a stretch of idling, the console at
    its main menu and picocom at its prompt, both at once; also their context switches;
  - start-up: from the exec of the program to the first bytes on its tmux pane, and to the
    menu text (the console) or the banner "Terminal ready" (picocom), over several starts;
  - peak memory (VmHWM) after start-up, and after 1 MB has come in on the line (the console in
    terminal mode);
  - side by side, each on a pseudo-terminal of its own fed the same bytes at the same moments,
    medians over --runs runs: terminal mode with an idle line (system calls, wake-ups, CPU over
    the idle time), bursts of 16 bytes every 16.7 ms and of 64 every 66.7 ms, 960 bytes/s one
    byte at a time (own CPU, wake-ups), resident memory at the menu (picocom: at its prompt);
    and, against quillmar-sim, the console's CPU per cycle of Poll Mode - All Addresses at
    polling delay 0.

    python3 bench/figures.py <quillmar binary> [--idle-seconds S] [--starts N] [--runs R]
                             [--only side-by-side]

A benchmark: it prints figures and never fails on them. Needs tmux, strace and picocom.
"""

import argparse
import glob
import os
import re
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import tty

from terminal_tmux_bench import cpu_ns

UTF8 = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "TERM": "xterm-256color"}


def require_tools(*tools):
    """Ends the benchmark with a line naming the first of `tools` that is not installed."""
    for tool in tools:
        if not shutil.which(tool):
            sys.exit("%s is not installed" % tool)


def picocom_command(device_path):
    """picocom on the device at the console's speed, leaving its lines and lock alone."""
    return "picocom -b 9600 --noreset --nolock '%s'" % device_path
TRAFFIC = 1_000_000


def status(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return None


def context_switches(pid):
    total = 0
    for path in glob.glob("/proc/%d/task/*/status" % pid):
        try:
            with open(path) as f:
                for line in f:
                    if "ctxt_switches:" in line:
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def read_bytes(pid):
    with open("/proc/%d/io" % pid) as f:
        for line in f:
            if line.startswith("rchar:"):
                return int(line.split()[1])
    return 0


class Tmux:
    """A tmux server of its own with one session "f" of 80 x 25."""

    def __init__(self, name, workdir):
        self.socket = "qm-figures-%d-%s" % (os.getpid(), name)
        self.workdir = workdir
        self.conf = os.path.join(workdir, "tmux.conf")
        with open(self.conf, "w") as f:
            f.write("set -g status off\nset -g default-size 80x25\n")

    def run(self, *args, check=True):
        return subprocess.run(["tmux", "-u", "-L", self.socket] + list(args), check=check,
                              capture_output=True, text=True,
                              env=dict(os.environ, **UTF8)).stdout

    def script(self, name, command, env, note_start=False):
        """A pane command: the environment, then the program by exec (after noting the time)."""
        path = os.path.join(self.workdir, name)
        with open(path, "w") as f:
            for key, value in env.items():
                f.write("export %s='%s'\n" % (key, value))
            f.write("cd '%s'\n" % self.workdir)
            if note_start:
                f.write("printf %%s \"$EPOCHREALTIME\" >'%s/started'\n" % self.workdir)
            f.write("exec %s\n" % command)
        return "bash " + path

    def start(self, command):
        subprocess.run(["tmux", "-u", "-L", self.socket, "-f", self.conf, "new-session", "-d",
                        "-s", "f", "-x", "80", "-y", "25", command], check=True,
                       env=dict(os.environ, **UTF8))

    def pane_pid(self):
        return int(self.run("display-message", "-p", "-t", "f", "#{pane_pid}").strip())

    def screen(self):
        return self.run("capture-pane", "-p", "-t", "f")

    def wait_for(self, text, timeout=10.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if text in self.screen():
                return
            time.sleep(0.02)
        raise RuntimeError("%r did not appear:\n%s" % (text, self.screen()))

    def keys(self, *keys):
        self.run("send-keys", "-t", "f", *keys)

    def enter_mode(self, downs, shown, timeout=10.0):
        """From the console's main menu: the interface settings looked at and left (which opens
        the port), then the menu entry `downs` rows down, until `shown` is on the screen."""
        self.wait_for("MAIN MENU", timeout)
        self.keys("Enter")
        self.wait_for("CURRENT INTERFACE SETTINGS", timeout)
        self.keys("Escape")
        self.wait_for("MAIN MENU", timeout)
        self.keys(*(["Down"] * downs), "Enter")
        self.wait_for(shown, timeout)

    def enter_terminal_mode(self, timeout=10.0):
        self.enter_mode(4, "QUILLMARCH TERMINAL MODE", timeout)

    def kill(self):
        self.run("kill-server", check=False)
        socket = os.path.join(os.environ.get("TMUX_TMPDIR", "/tmp"), "tmux-%d" % os.getuid(),
                              self.socket)
        if os.path.exists(socket):
            os.unlink(socket)


def strace_counts(pids, seconds):
    """System calls of each process over the time, all its threads: (total, {name: calls})."""
    traces = [subprocess.Popen(["strace", "-c", "-f", "-p", str(pid)], stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True) for pid in pids]
    time.sleep(seconds)
    results = []
    for trace in traces:
        trace.send_signal(2)
        report = trace.communicate(timeout=10)[1]
        calls = {}
        for line in report.splitlines():
            fields = line.split()
            if len(fields) >= 5 and re.match(r"^[0-9.]+$", fields[0]) and fields[-1] != "total":
                calls[fields[-1]] = int(fields[3])
        results.append((sum(calls.values()), calls))
    return results


class ControlClient:
    """A tmux control-mode client: commands in, notifications out, read line by line."""

    def __init__(self, tmux):
        self.process = subprocess.Popen(["tmux", "-u", "-L", tmux.socket, "-C", "attach", "-t",
                                         "f"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        env=dict(os.environ, **UTF8))
        self.fd = self.process.stdout.fileno()
        self.buffer = b""

    def send(self, command):
        self.process.stdin.write(command.encode() + b"\n")
        self.process.stdin.flush()

    def line(self, timeout):
        """The next line, or None after the time-out."""
        deadline = time.time() + timeout
        while b"\n" not in self.buffer:
            left = deadline - time.time()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                return None
            chunk = os.read(self.fd, 65536)
            if not chunk:
                return None
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line

    def drain(self, quiet=0.3):
        while self.line(quiet) is not None:
            pass

    def close(self):
        self.process.stdin.close()
        self.process.kill()
        self.process.wait()


def startup_times(tmux, command, text, starts):
    """From exec to the first bytes on the pane and to the text, in ms, over several starts."""
    client = ControlClient(tmux)
    client.send("refresh-client -C 80x25")
    first, shown = [], []
    started = os.path.join(tmux.workdir, "started")
    try:
        for _ in range(starts):
            client.drain()
            if os.path.exists(started):
                os.unlink(started)
            client.send("respawn-pane -k -t f \"%s\"" % command)
            # What the pane shows after the command's reply comes from the new program.
            while True:
                line = client.line(10)
                if line is None or line.startswith(b"%begin"):
                    break
            first_at = shown_at = None
            seen = b""
            deadline = time.time() + 10
            while shown_at is None and time.time() < deadline:
                line = client.line(0.5)
                now = time.time()
                if line is None or not line.startswith(b"%output "):
                    continue
                if first_at is None:
                    first_at = now
                seen += line.split(b" ", 2)[2]
                if text.encode() in seen:
                    shown_at = now
            with open(started) as f:
                start = float(f.read())
            if first_at is not None and shown_at is not None:
                first.append((first_at - start) * 1000)
                shown.append((shown_at - start) * 1000)
    finally:
        client.close()
    return first, shown


def feed(device, data):
    sent = 0
    while sent < len(data):
        select.select([], [device], [], 1.0)
        try:
            sent += os.write(device, data[sent:sent + 65536])
        except BlockingIOError:
            pass


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    return model, os.cpu_count(), load


def spread(values):
    if not values:
        return "no figure"
    values = sorted(values)
    return "median %.2f ms, min %.2f ms, p90 %.2f ms (%d starts)" % (
        statistics.median(values), values[0], values[int(len(values) * 0.9)], len(values))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("quillmar")
    parser.add_argument("--idle-seconds", type=float, default=10.0)
    parser.add_argument("--starts", type=int, default=20)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--traffic-seconds", type=float, default=5.0)
    parser.add_argument("--only", choices=["side-by-side"])
    args = parser.parse_args()
    quillmar = os.path.abspath(args.quillmar)
    require_tools("tmux", "strace", "picocom")

    model, cpus, load = machine()
    print("machine: %s, %d CPUs, load average %s at the start" % (model, cpus, load))
    print("tmux %s, %s" % (subprocess.run(["tmux", "-V"], capture_output=True, text=True)
                           .stdout.strip().split()[-1],
                           subprocess.run(["picocom", "--help"], capture_output=True, text=True)
                           .stdout.splitlines()[0].strip()))
    if args.only != "side-by-side":
        whole_figures(quillmar, args)
    side_by_side(quillmar, args)


def whole_figures(quillmar, args):

    device, slave = os.openpty()
    tty.setraw(slave)
    device_path = os.ttyname(slave)
    os.set_blocking(device, False)
    workdirs = [tempfile.mkdtemp(prefix="qm-figures-") for _ in range(2)]
    console = Tmux("quillmar", workdirs[0])
    picocom = Tmux("picocom", workdirs[1])
    console_env = dict(UTF8, QUILLMAR_COM1=device_path,
                       QUILLMAR_COM2=os.path.join(workdirs[0], "no-com2"))
    console_cmd = console.script("run.sh", "'%s'" % quillmar, console_env, note_start=True)
    picocom_cmd = picocom.script("run.sh", picocom_command(device_path), UTF8, note_start=True)
    try:
        console.start(console_cmd)
        picocom.start(picocom_cmd)
        console.wait_for("MAIN MENU")
        picocom.wait_for("Terminal ready")
        time.sleep(1.0)
        pids = {"quillmar": console.pane_pid(), "picocom": picocom.pane_pid()}

        print("\n== peak memory after start-up (VmHWM)")
        for name, pid in pids.items():
            print("  %-9s %5d kB" % (name, status(pid, "VmHWM")))

        print("\n== idle, %.0f s untraced then %.0f s under strace: the console at its main menu,"
              " picocom at its prompt" % (args.idle_seconds, args.idle_seconds))
        # First untraced (CPU time and context switches), then under strace (system calls).
        before = {n: (cpu_ns(p), context_switches(p)) for n, p in pids.items()}
        time.sleep(args.idle_seconds)
        after = {n: (cpu_ns(p), context_switches(p)) for n, p in pids.items()}
        counts = strace_counts(list(pids.values()), args.idle_seconds)
        for (name, pid), (total, calls) in zip(pids.items(), counts):
            cpu = (after[name][0] - before[name][0]) / 1e6
            switches = after[name][1] - before[name][1]
            listed = ", ".join("%s %d" % c for c in sorted(calls.items(), key=lambda c: -c[1]))
            print("  %-9s %d system calls%s; CPU %.3f ms; %d context switches" % (
                name, total, " (%s)" % listed if listed else "", cpu, switches))

        print("\n== peak memory after %d bytes received (VmHWM)" % TRAFFIC)
        data = b"".join(b"%07d;" % i for i in range(TRAFFIC // 8))
        # picocom holds the device now: the console takes it once picocom has ended.
        rchar = read_bytes(pids["picocom"])
        feed(device, data)
        deadline = time.time() + 30
        while read_bytes(pids["picocom"]) < rchar + TRAFFIC and time.time() < deadline:
            time.sleep(0.05)
        print("  %-9s %5d kB" % ("picocom", status(pids["picocom"], "VmHWM")))
        picocom.kill()
        time.sleep(0.5)
        console.enter_terminal_mode()
        time.sleep(0.3)
        rchar = read_bytes(pids["quillmar"])
        feed(device, data)
        deadline = time.time() + 30
        while read_bytes(pids["quillmar"]) < rchar + TRAFFIC and time.time() < deadline:
            time.sleep(0.05)
        time.sleep(0.5)
        print("  %-9s %5d kB (in terminal mode)" % ("quillmar", status(pids["quillmar"], "VmHWM")))
        console.keys("Escape")
        console.wait_for("MAIN MENU")

        print("\n== start-up: exec to the first bytes on the tmux pane / to the first screen")
        picocom.start(picocom_cmd)
        picocom.wait_for("Terminal ready")
        for name, tmux, command, text in (("quillmar", console, console_cmd, "MAIN MENU"),
                                          ("picocom", picocom, picocom_cmd, "Terminal ready")):
            first, shown = startup_times(tmux, command, text, args.starts)
            print("  %-9s first bytes: %s" % (name, spread(first)))
            print("  %-9s %-12s %s" % ("", "%s:" % ("menu" if name == "quillmar" else "banner"),
                                       spread(shown)))
        print("\nload average %s at the end" % machine()[2])
    finally:
        console.kill()
        picocom.kill()
        os.close(device)
        os.close(slave)
        for workdir in workdirs:
            shutil.rmtree(workdir, ignore_errors=True)


def cpu_and_switches(pid):
    return cpu_ns(pid), context_switches(pid)


def paced_feed(devices, chunk, period, seconds):
    """Writes `chunk` to every device at once, every `period` s (absolute deadlines)."""
    start = time.monotonic()
    n = 0
    while True:
        at = start + n * period
        if at - start >= seconds:
            return
        left = at - time.monotonic()
        if left > 0:
            time.sleep(left)
        for device in devices:
            try:
                os.write(device, chunk)
            except BlockingIOError:
                pass
        n += 1


def drain(device):
    """Takes what the far end wrote (the console and picocom send nothing here, but a tty
    buffer that fills would block them)."""
    try:
        while os.read(device, 65536):
            pass
    except (BlockingIOError, OSError):
        pass


def one_side_by_side_run(quillmar, args, results):
    """One run of every side-by-side row; appends each figure to results[row][program]."""
    pairs = [os.openpty() for _ in range(2)]
    for _, slave in pairs:
        tty.setraw(slave)
    for device, _ in pairs:
        os.set_blocking(device, False)
    paths = [os.ttyname(slave) for _, slave in pairs]
    devices = [device for device, _ in pairs]
    workdirs = [tempfile.mkdtemp(prefix="qm-figures-") for _ in range(3)]
    console = Tmux("side-quillmar", workdirs[0])
    picocom = Tmux("side-picocom", workdirs[1])
    poller = Tmux("side-poll", workdirs[2])
    sim = None

    def note(row, name, value):
        results.setdefault(row, {}).setdefault(name, []).append(value)

    try:
        env = dict(UTF8, QUILLMAR_COM1=paths[0], QUILLMAR_COM2=os.path.join(workdirs[0], "none"))
        console.start(console.script("run.sh", "'%s'" % quillmar, env))
        picocom.start(picocom.script("run.sh", picocom_command(paths[1]), UTF8))
        console.wait_for("MAIN MENU")
        picocom.wait_for("Terminal ready")
        time.sleep(0.5)
        pids = {"quillmar": console.pane_pid(), "picocom": picocom.pane_pid()}
        for name, pid in pids.items():
            note("resident memory at the menu (picocom: at its prompt), kB", name,
                 status(pid, "VmRSS"))
        console.enter_terminal_mode()
        time.sleep(0.5)

        row = "terminal mode, idle line, %.0f s: system calls" % args.idle_seconds
        before = {n: cpu_and_switches(p) for n, p in pids.items()}
        time.sleep(args.idle_seconds)
        after = {n: cpu_and_switches(p) for n, p in pids.items()}
        for name in pids:
            note("terminal mode, idle line, %.0f s: CPU ms" % args.idle_seconds, name,
                 (after[name][0] - before[name][0]) / 1e6)
            note("terminal mode, idle line, %.0f s: wake-ups" % args.idle_seconds, name,
                 after[name][1] - before[name][1])
        for name, (total, _) in zip(pids, strace_counts(list(pids.values()), args.idle_seconds)):
            note(row, name, total)

        for label, chunk, period in (("16 bytes every 16.7 ms", b"0123456789abcdef", 1 / 60),
                                     ("64 bytes every 66.7 ms", b"0123456789abcdef" * 4, 1 / 15),
                                     ("960 bytes/s one byte at a time", b"x", 1 / 960)):
            before = {n: cpu_and_switches(p) for n, p in pids.items()}
            started = time.monotonic()
            paced_feed(devices, chunk, period, args.traffic_seconds)
            time.sleep(0.1)
            elapsed = time.monotonic() - started
            after = {n: cpu_and_switches(p) for n, p in pids.items()}
            for name in pids:
                note("%s: own CPU, ms/s" % label, name,
                     (after[name][0] - before[name][0]) / 1e6 / elapsed)
                note("%s: wake-ups/s" % label, name,
                     (after[name][1] - before[name][1]) / elapsed)
            for device in devices:
                drain(device)
        console.keys("Escape")
        console.wait_for("MAIN MENU")

        # Poll Mode - All Addresses at delay 0 against a reader answering every address.
        link = os.path.join(workdirs[2], "reader")
        sim_binary = os.path.join(os.path.dirname(quillmar), "quillmar-sim")
        sim = subprocess.Popen([sim_binary, "--link", link, "--address", "0-127", "--log",
                                os.path.join(workdirs[2], "sim.log")],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        while not os.path.exists(link) and time.time() < deadline:
            time.sleep(0.02)
        with open(os.path.join(workdirs[2], "QUILLMAR.CFG"), "wb") as f:
            f.write(b"43211  1Yes   0 1001001\r\n")
        env = dict(UTF8, QUILLMAR_COM1=link, QUILLMAR_COM2=os.path.join(workdirs[2], "none"))
        poller.start(poller.script("run.sh", "'%s'" % quillmar, env))
        poller.enter_mode(3, "Polls:")
        time.sleep(0.5)
        pid = poller.pane_pid()

        def polls():
            match = re.search(r"Polls:\s*(\d+)", poller.screen())
            return int(match.group(1)) if match else 0

        first_cpu, first_polls = cpu_ns(pid), polls()
        time.sleep(args.traffic_seconds)
        last_cpu, last_polls = cpu_ns(pid), polls()
        if last_polls > first_polls:
            note("Poll Mode - All Addresses, delay 0, in tmux: CPU per cycle, us", "quillmar",
                 (last_cpu - first_cpu) / 1e3 / (last_polls - first_polls))
            note("Poll Mode - All Addresses, delay 0, in tmux: cycles/s", "quillmar",
                 (last_polls - first_polls) / args.traffic_seconds)
    finally:
        for tmux in (console, picocom, poller):
            tmux.kill()
        if sim is not None:
            sim.terminate()
            sim.wait(timeout=10)
        for device, slave in pairs:
            os.close(device)
            os.close(slave)
        for workdir in workdirs:
            shutil.rmtree(workdir, ignore_errors=True)


def side_by_side(quillmar, args):
    print("\n== side by side, each on a pseudo-terminal of its own fed the same bytes at once;"
          " medians of %d runs (min-max)" % args.runs)
    results = {}
    for _ in range(args.runs):
        one_side_by_side_run(quillmar, args, results)
    for row, programs in results.items():
        cells = []
        for name in ("quillmar", "picocom"):
            values = sorted(programs.get(name, []))
            if values:
                cells.append("%s %.2f (%.2f-%.2f)" % (name, statistics.median(values), values[0],
                                                      values[-1]))
        print("  %-66s %s" % (row, "; ".join(cells)))
    print("load average %s at the end" % machine()[2])


if __name__ == "__main__":
    main()
