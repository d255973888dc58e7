#!/usr/bin/env python3
"""The timed poll (quillmar --poll, no terminal) beside Poll Mode - All Addresses in tmux, on the
same line and settings in the same run, rounds interleaved: cycles per second and CPU per cycle
of each, against quillmar-sim at the wire's pace (9600 8N1) answering every address of the
range; then a survey's time against its bound.

    python3 bench/unattended_beside.py <quillmar binary> [--seconds S] [--rounds R]

A benchmark: it prints figures and never fails on them. Needs tmux.
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from figures import Tmux, UTF8, require_tools
from terminal_tmux_bench import cpu_ns

# 9600 8N1, protocol on, delay 0, time-out 60 ms, speed 1, range 000-031 (column 22 = 1).
SETTINGS = b"43211  1Yes   0  601011\r\n"
RANGE = "0-31"


def start_sim(sim, workdir, addresses):
    link = os.path.join(workdir, "reader")
    proc = subprocess.Popen([sim, "--link", link, "--address", addresses, "--pace", "--log",
                             os.path.join(workdir, "sim.log")],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 10
    while not os.path.lexists(link) and time.time() < deadline:
        time.sleep(0.02)
    return proc, link


def poll_mode(quillmar, workdir, link, seconds):
    """Poll Mode - All Addresses in tmux: (cycles/s, CPU us per cycle) over `seconds`."""
    tmux = Tmux("beside-poll", workdir)
    env = dict(UTF8, QUILLMAR_COM1=link, QUILLMAR_COM2=os.path.join(workdir, "none"))
    pid = 0
    try:
        tmux.start(tmux.script("run.sh", "'%s'" % quillmar, env))
        pid = tmux.pane_pid()
        tmux.enter_mode(3, "Polls:")
        time.sleep(0.5)

        def polls():
            match = re.search(r"Polls:\s*(\d+)", tmux.screen())
            return int(match.group(1)) if match else 0

        server = int(tmux.run("display-message", "-p", "#{pid}").strip())
        cpu0, polls0, t0 = cpu_ns(pid), polls(), time.monotonic()
        server0 = cpu_ns(server)
        time.sleep(seconds)
        cpu1, polls1, t1 = cpu_ns(pid), polls(), time.monotonic()
        server1 = cpu_ns(server)
        tmux.keys("Escape")
        n = max(polls1 - polls0, 1)
        return n / (t1 - t0), (cpu1 - cpu0) / 1e3 / n, (server1 - server0) / 1e3 / n
    finally:
        tmux.kill()
        # The port is free again only once the console has ended.
        deadline = time.time() + 10
        while os.path.exists("/proc/%d" % pid) and time.time() < deadline:
            time.sleep(0.02)


def timed_poll(quillmar, workdir, link, seconds):
    """quillmar --poll for `seconds` with no terminal: (cycles/s, CPU us per cycle)."""
    report = os.path.join(workdir, "poll.json")
    started = time.monotonic()
    proc = subprocess.Popen([quillmar, "--com1", link, "--poll", "--range", RANGE, "--for",
                             str(seconds), "--report", report], cwd=workdir,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(proc.pid, 0)
    elapsed = time.monotonic() - started
    with open(report) as f:
        polls = sum(a["polls"] for a in json.load(f)["addresses"])
    cpu_us = (usage.ru_utime + usage.ru_stime) * 1e6
    return polls / elapsed, cpu_us / max(polls, 1), 0.0


def survey(quillmar, workdir, link):
    """A survey of 000-127 in 2 passes at delay 0, time-out 20 ms: (seconds, bound seconds)."""
    cfg = os.path.join(workdir, "survey.cfg")
    with open(cfg, "wb") as f:
        f.write(b"43211  1Yes   0  201001\r\n")
    started = time.monotonic()
    subprocess.run([quillmar, "--com1", link, "--settings", cfg, "--survey", "--tries", "2"],
                   cwd=workdir, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    elapsed = time.monotonic() - started
    frame = 4 * 10 / 9600.0
    return elapsed, 2 * 128 * (0.020 + frame) + 1.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("quillmar")
    parser.add_argument("--seconds", type=int, default=5)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    require_tools("tmux")
    quillmar = os.path.abspath(args.quillmar)
    sim = os.path.join(os.path.dirname(quillmar), "quillmar-sim")
    workdir = tempfile.mkdtemp(prefix="qm-unattended-bench-")
    try:
        with open(os.path.join(workdir, "QUILLMAR.CFG"), "wb") as f:
            f.write(SETTINGS)
        sim_proc, link = start_sim(sim, workdir, RANGE)
        rows = {"Poll Mode - All Addresses (tmux)": [], "quillmar --poll (no terminal)": []}
        for _ in range(args.rounds):
            rows["Poll Mode - All Addresses (tmux)"].append(
                poll_mode(quillmar, workdir, link, args.seconds))
            rows["quillmar --poll (no terminal)"].append(
                timed_poll(quillmar, workdir, link, args.seconds))
        print("%d rounds of %d s, range %s at 9600 8N1 paced, delay 0, time-out 60 ms"
              % (args.rounds, args.seconds, RANGE))
        medians = {}
        for name, values in rows.items():
            rate = statistics.median(v[0] for v in values)
            cpu = statistics.median(v[1] for v in values)
            medians[name] = rate
            shown = statistics.median(v[2] for v in values)
            print("%-34s %7.1f cycles/s (%s)  %6.1f us CPU per cycle (%s), the terminal's "
                  "(tmux server) %.1f us" % (name, rate, " ".join("%.1f" % v[0] for v in values),
                                            cpu, " ".join("%.1f" % v[1] for v in values), shown))
        a, b = medians.values()
        print("timed poll / Poll Mode cycles per second: %.3f" % (b / a))
        sim_proc.terminate()
        sim_proc.wait()
        sim_proc, link = start_sim(sim, workdir, "0-31")
        elapsed, bound = survey(quillmar, workdir, link)
        print("survey 000-127, 2 passes, delay 0, time-out 20 ms: %.2f s, bound %.2f s (%.0f %%)"
              % (elapsed, bound, 100 * elapsed / bound))
        sim_proc.terminate()
        sim_proc.wait()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
