#!/usr/bin/env python3
"""Terminal mode's burst rows for several builds of the console beside picocom, all at once:
each program in a tmux server of its own at 80 x 25 on a pseudo-terminal of its own, every
pseudo-terminal fed the same bytes at the same moments. On a machine whose speed drifts, two
builds compare best this way: each run gives each build's CPU beside picocom's and beside the
first build's of the same run.

    python3 bench/bursts_beside.py <quillmar> [<quillmar> ...] [--runs R] [--seconds S]

Prints, for 16 bytes every 16.7 ms, 64 bytes every 66.7 ms and 960 bytes/s one at a time, the
median own CPU of each program (ms/s), its ratio to picocom's, and each later build's ratio to
the first build's, medians over the runs. A benchmark: it prints figures and never fails on
them. Needs tmux and picocom.
"""

import argparse
import os
import shutil
import statistics
import tempfile
import time
import tty

from figures import UTF8, Tmux, drain, paced_feed, picocom_command, require_tools
from terminal_tmux_bench import cpu_ns

ROWS = (("16 bytes every 16.7 ms", b"0123456789abcdef", 1 / 60),
        ("64 bytes every 66.7 ms", b"0123456789abcdef" * 4, 1 / 15),
        ("960 bytes/s one byte at a time", b"x", 1 / 960))


def one_run(binaries, seconds, results):
    names = ["build %d" % i for i in range(len(binaries))] + ["picocom"]
    pairs = [os.openpty() for _ in names]
    for _, slave in pairs:
        tty.setraw(slave)
    for device, _ in pairs:
        os.set_blocking(device, False)
    devices = [device for device, _ in pairs]
    workdirs = [tempfile.mkdtemp(prefix="qm-beside-") for _ in names]
    servers = [Tmux("beside-%d" % i, workdirs[i]) for i in range(len(names))]
    try:
        for i, binary in enumerate(binaries):
            env = dict(UTF8, QUILLMAR_COM1=os.ttyname(pairs[i][1]),
                       QUILLMAR_COM2=os.path.join(workdirs[i], "none"))
            servers[i].start(servers[i].script("run.sh", "'%s'" % binary, env))
        servers[-1].start(servers[-1].script(
            "run.sh", picocom_command(os.ttyname(pairs[-1][1])), UTF8))
        for console in servers[:-1]:
            console.enter_terminal_mode()
        servers[-1].wait_for("Terminal ready")
        time.sleep(0.5)
        pids = [server.pane_pid() for server in servers]
        for label, chunk, period in ROWS:
            before = [cpu_ns(pid) for pid in pids]
            started = time.monotonic()
            paced_feed(devices, chunk, period, seconds)
            time.sleep(0.1)
            elapsed = time.monotonic() - started
            after = [cpu_ns(pid) for pid in pids]
            for name, end, start in zip(names, after, before):
                results.setdefault(label, {}).setdefault(name, []).append(
                    (end - start) / 1e6 / elapsed)
            for device in devices:
                drain(device)
    finally:
        for server in servers:
            server.kill()
        for device, slave in pairs:
            os.close(device)
            os.close(slave)
        for workdir in workdirs:
            shutil.rmtree(workdir, ignore_errors=True)
    return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("quillmar", nargs="+")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--seconds", type=float, default=5.0)
    args = parser.parse_args()
    require_tools("tmux", "picocom")
    binaries = [os.path.abspath(binary) for binary in args.quillmar]
    results = {}
    names = []
    for _ in range(args.runs):
        names = one_run(binaries, args.seconds, results)
    for i, binary in enumerate(binaries):
        print("build %d: %s" % (i, binary))
    for label, programs in results.items():
        print("%s, own CPU (medians of %d runs):" % (label, args.runs))
        picocom = programs["picocom"]
        for name in names:
            values = programs[name]
            to_picocom = [v / p for v, p in zip(values, picocom)]
            line = "  %-8s %6.2f ms/s, %.2fx picocom" % (name, statistics.median(values),
                                                       statistics.median(to_picocom))
            if name not in ("build 0", "picocom"):
                to_first = [v / f for v, f in zip(values, programs["build 0"])]
                line += ", %.2f of build 0 (%.2f-%.2f)" % (statistics.median(to_first),
                                                         min(to_first), max(to_first))
            print(line)


if __name__ == "__main__":
    main()
