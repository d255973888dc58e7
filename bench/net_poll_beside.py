#!/usr/bin/env python3
"""Poll Mode - All Addresses behind Debian's ser2net beside the same work on the reader's
pseudo-terminal and beside a bare client, in one run: quillmar-sim answering 000-127 paced at
9600 baud (--pace), ser2net on 127.0.0.1 with its default options (kickolduser on) and again
with chardelay off, the console at polling delay 0 in a tmux server of its own. For each way to the reader, medians over --runs runs
of --seconds each:

  - the console on the pseudo-terminal itself: poll cycles/s and CPU per cycle;
  - the console through rfc2217:// and through tcp://, each with both options: the same;
  - tests/e2e/poll_client.py (the poll, the reply up to ETX, ACK; TCP_QUICKACK before each read)
    on the same ser2net port through Telnet and raw: cycles/s.

The connection, negotiation and acknowledged settings on 127.0.0.1 are build/bench/net_bench's.

    python3 bench/net_poll_beside.py <quillmar binary> [--seconds S] [--runs R]

A benchmark: it prints figures and never fails on them. Needs tmux and ser2net. Connects only to
127.0.0.1.
"""

import argparse
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

from figures import Tmux, UTF8, require_tools
from terminal_tmux_bench import cpu_ns

HERE = os.path.dirname(os.path.abspath(__file__))
POLL_CLIENT = os.path.join(HERE, "..", "tests", "e2e", "poll_client.py")
# 9600 8N1, unit address 1, protocol on, polling delay 0, poll time-out 100, range 000 thru 127.
CONFIG = b"43211  1Yes   0 1001001\r\n"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    try:
        socket.create_connection(("127.0.0.1", port), 1).close()
        return True
    except OSError:
        return False


class Ser2net:
    """ser2net in the foreground without locks, one connection on 127.0.0.1:`port`."""

    def __init__(self, workdir, device, port, telnet, chardelay):
        self.port = port
        accepter = "telnet(rfc2217),tcp" if telnet else "tcp"
        conf = os.path.join(workdir, "ser2net-%s.yaml" % ("rfc2217" if telnet else "raw"))
        with open(conf, "w") as f:
            f.write("%%YAML 1.1\n---\nconnection: &bench\n"
                    "    accepter: %s,127.0.0.1,%d\n"
                    "    connector: serialdev,%s,9600n81,local\n"
                    "    options:\n      kickolduser: true\n%s" %
                    (accepter, port, device, "" if chardelay else "      chardelay: false\n"))
        binary = shutil.which("ser2net") or "/usr/sbin/ser2net"
        self.process = subprocess.Popen([binary, "-n", "-u", "-c", conf],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        while not listening(port):
            if time.time() > deadline:
                self.stop()
                raise RuntimeError("ser2net does not listen on %d" % port)
            time.sleep(0.05)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def console_run(quillmar, workdir, com1, seconds, name):
    """The console polling 000-127 at delay 0 on `com1`: (cycles/s, CPU per cycle in us)."""
    run = os.path.join(workdir, name)
    os.makedirs(run, exist_ok=True)
    with open(os.path.join(run, "QUILLMAR.CFG"), "wb") as f:
        f.write(CONFIG)
    tmux = Tmux(name, run)
    try:
        env = dict(UTF8, QUILLMAR_COM1=com1, QUILLMAR_COM2=os.path.join(run, "none"))
        tmux.start(tmux.script("run.sh", "'%s'" % quillmar, env))
        tmux.enter_mode(3, "Polls:")
        time.sleep(1.0)  # past the opening and the first sweep's start
        pid = tmux.pane_pid()  # the pane's script execs the console

        def polls():
            match = re.search(r"Polls:\s*(\d+)", tmux.screen())
            return int(match.group(1)) if match else 0

        first_cpu, first_polls, start = cpu_ns(pid), polls(), time.monotonic()
        time.sleep(seconds)
        last_cpu, last_polls, took = cpu_ns(pid), polls(), time.monotonic() - start
        cycles = last_polls - first_polls
        if cycles <= 0:
            return None
        return cycles / took, (last_cpu - first_cpu) / 1e3 / cycles
    finally:
        tmux.kill()


def client_run(port, raw, seconds):
    out = subprocess.run([sys.executable, POLL_CLIENT, "--port", str(port), "--seconds",
                          str(seconds), "--timeout-ms", "100"] + (["--raw"] if raw else []),
                         capture_output=True, text=True, timeout=seconds + 30).stdout
    match = re.search(r"cycles \d+ in [\d.]+ s: ([\d.]+)/s", out)
    return float(match.group(1)) if match else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("quillmar")
    parser.add_argument("--seconds", type=float, default=5.0)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    require_tools("tmux")
    if not (shutil.which("ser2net") or os.path.exists("/usr/sbin/ser2net")):
        sys.exit("ser2net is not installed")
    quillmar = os.path.abspath(args.quillmar)
    sim_binary = os.path.join(os.path.dirname(quillmar), "quillmar-sim")
    workdir = tempfile.mkdtemp(prefix="qm-net-bench-")
    link = os.path.join(workdir, "reader")
    sim = subprocess.Popen([sim_binary, "--link", link, "--address", "0-127", "--pace",
                            "--log", os.path.join(workdir, "sim.log")],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    rows = {}

    def note(row, value):
        if value is not None:
            rows.setdefault(row, []).append(value)

    try:
        deadline = time.time() + 10
        while not os.path.exists(link) and time.time() < deadline:
            time.sleep(0.02)
        device = os.path.realpath(link)
        for run in range(args.runs):
            result = console_run(quillmar, workdir, link, args.seconds, "pty%d" % run)
            if result:
                note("console on the pseudo-terminal: cycles/s", result[0])
                note("console on the pseudo-terminal: CPU per cycle, us", result[1])
            for telnet, chardelay in ((True, True), (False, True), (True, False),
                                      (False, False)):
                kind = ("rfc2217" if telnet else "tcp") + ("" if chardelay else ", chardelay off")
                port = free_port()
                server = Ser2net(workdir, device, port, telnet, chardelay)
                try:
                    url = "%s://127.0.0.1:%d" % ("rfc2217" if telnet else "tcp", port)
                    result = console_run(quillmar, workdir, url, args.seconds,
                                         "%d%d%d" % (telnet, chardelay, run))
                    if result:
                        note("console through %s: cycles/s" % kind, result[0])
                        note("console through %s: CPU per cycle, us" % kind, result[1])
                    time.sleep(0.3)
                    note("bare client through %s: cycles/s" % kind,
                         client_run(port, not telnet, args.seconds))
                finally:
                    server.stop()
    finally:
        sim.terminate()
        sim.wait(timeout=10)
        shutil.rmtree(workdir, ignore_errors=True)
    print("load average: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    for row, values in rows.items():
        print("%-66s median %8.1f  (%s)" % (row, statistics.median(values),
                                           ", ".join("%.1f" % v for v in values)))
    base = rows.get("console on the pseudo-terminal: cycles/s")
    for kind in ("rfc2217", "tcp", "rfc2217, chardelay off", "tcp, chardelay off"):
        through = rows.get("console through %s: cycles/s" % kind)
        client = rows.get("bare client through %s: cycles/s" % kind)
        if through and client:
            print("%s: console / bare client %.1f %%" % (
                kind, 100 * statistics.median(through) / statistics.median(client)))
        if through and base:
            print("%s: console / pseudo-terminal %.1f %%" % (
                kind, 100 * statistics.median(through) / statistics.median(base)))
    cpu_tty = rows.get("console on the pseudo-terminal: CPU per cycle, us")
    for kind in ("rfc2217", "rfc2217, chardelay off"):
        cpu_net = rows.get("console through %s: CPU per cycle, us" % kind)
        if cpu_tty and cpu_net:
            print("CPU per cycle, %s / pseudo-terminal: %.2fx" % (
                kind, statistics.median(cpu_net) / statistics.median(cpu_tty)))


if __name__ == "__main__":
    main()
