#!/usr/bin/env python3
"""Poll Mode - All Addresses at the wire's pace for several builds of the console, interleaved:
each build in a tmux server of its own at 80 x 25 against a quillmar-sim of its own that answers
every address of 000 thru 031 and sends each byte no faster than 9600 baud allows (--pace), at
polling delay 0 and poll time-out 60. Over each stretch, per poll cycle (one poll and its
answer), the console's wake-ups (voluntary context switches, every thread) and its own CPU. The
builds take turns, one stretch each per round, so that a machine whose speed drifts gives them
the same moments.

    python3 bench/poll_wakeups.py <quillmar> [<quillmar> ...] [--rounds R] [--seconds S]

Prints the median over the rounds of each build's wake-ups and CPU (us) per cycle, with their
range, and its cycles per second. quillmar-sim is looked for beside each console. A benchmark: it
prints figures and never fails on them. Needs tmux.
"""

import argparse
import glob
import os
import re
import shutil
import statistics
import subprocess
import tempfile
import time

from figures import UTF8, Tmux, require_tools
from terminal_tmux_bench import cpu_ns

# 9600 8N1, COM1, address 1, protocol on, polling delay 0, poll time-out 60, speed 1, no colour,
# range 000 thru 031, display all polls.
CONFIG = b"43211  1Yes   0  601011\r\n"


def voluntary_switches(pid):
    total = 0
    for path in glob.glob("/proc/%d/task/*/status" % pid):
        try:
            with open(path) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def polls(tmux):
    match = re.search(r"Polls:\s*(\d+)", tmux.screen())
    return int(match.group(1)) if match else 0


class Poller:
    """One build polling its own simulated readers."""

    def __init__(self, index, quillmar):
        self.workdir = tempfile.mkdtemp(prefix="qm-wakeups-")
        self.link = os.path.join(self.workdir, "reader")
        sim = os.path.join(os.path.dirname(quillmar), "quillmar-sim")
        self.sim = subprocess.Popen([sim, "--link", self.link, "--address", "0-31", "--pace",
                                     "--log", os.path.join(self.workdir, "sim.log")],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        while not os.path.exists(self.link) and time.time() < deadline:
            time.sleep(0.02)
        with open(os.path.join(self.workdir, "QUILLMAR.CFG"), "wb") as f:
            f.write(CONFIG)
        self.tmux = Tmux("wakeups-%d" % index, self.workdir)
        env = dict(UTF8, QUILLMAR_COM1=self.link, QUILLMAR_COM2=os.path.join(self.workdir, "none"))
        self.tmux.start(self.tmux.script("run.sh", "'%s'" % quillmar, env))
        self.tmux.enter_mode(3, "Polls:")
        time.sleep(0.5)
        self.pid = self.tmux.pane_pid()

    def stretch(self, seconds):
        """(wake-ups per cycle, CPU us per cycle, cycles per second) over `seconds`."""
        before = (voluntary_switches(self.pid), cpu_ns(self.pid), polls(self.tmux))
        started = time.monotonic()
        time.sleep(seconds)
        after = (voluntary_switches(self.pid), cpu_ns(self.pid), polls(self.tmux))
        elapsed = time.monotonic() - started
        cycles = after[2] - before[2]
        if cycles <= 0:
            return None
        return ((after[0] - before[0]) / cycles, (after[1] - before[1]) / 1e3 / cycles,
                cycles / elapsed)

    def close(self):
        self.tmux.kill()
        self.sim.terminate()
        self.sim.wait(timeout=10)
        shutil.rmtree(self.workdir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("quillmar", nargs="+")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--seconds", type=float, default=3.0)
    args = parser.parse_args()
    require_tools("tmux")
    binaries = [os.path.abspath(binary) for binary in args.quillmar]
    print("Poll Mode - All Addresses, delay 0, time-out 60, quillmar-sim --address 0-31 --pace;"
          " %d rounds of %.0f s; load average %s" %
          (args.rounds, args.seconds, " ".join(open("/proc/loadavg").read().split()[:3])),
          flush=True)
    results = [[] for _ in binaries]
    pollers = []
    try:
        for i, binary in enumerate(binaries):
            pollers.append(Poller(i, binary))
        for _ in range(args.rounds):
            for i, poller in enumerate(pollers):
                figures = poller.stretch(args.seconds)
                if figures:
                    results[i].append(figures)
    finally:
        for poller in pollers:
            poller.close()
    for binary, rows in zip(binaries, results):
        if not rows:
            print("%s: no poll cycles" % binary)
            continue
        wakeups, cpu, rate = zip(*rows)
        print("%s: %.1f wake-ups (%.1f-%.1f), %.0f us CPU (%.0f-%.0f) per cycle; %.1f cycles/s" %
              (binary, statistics.median(wakeups), min(wakeups), max(wakeups),
               statistics.median(cpu), min(cpu), max(cpu), statistics.median(rate)))


if __name__ == "__main__":
    main()
