#!/usr/bin/env python3
"""Start-up and resident memory of several builds of the console beside picocom, interleaved:
each program in a tmux server of its own at 80 x 25, all on one pseudo-terminal that none of
them reads; in each round every program is started a number of times in turn (exec to its first
screen on the tmux pane), then its resident memory is read at that screen. On a machine whose
speed drifts, builds compare best this way: every round gives each of them the same moment.

    python3 bench/startup_beside.py <quillmar> [<quillmar> ...] [--rounds R] [--starts N]

Prints, for each program, the median start-up over all its starts and its ratio to picocom's,
and the median resident memory (VmRSS, kB; the console at its main menu, picocom at its prompt)
over the rounds with its range. A benchmark: it prints figures and never fails on them. Needs
tmux and picocom.
"""

import argparse
import os
import shutil
import statistics
import tempfile
import time
import tty

from figures import UTF8, Tmux, picocom_command, require_tools, startup_times, status


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("quillmar", nargs="+")
    parser.add_argument("--rounds", type=int, default=8)
    parser.add_argument("--starts", type=int, default=10)
    args = parser.parse_args()
    require_tools("tmux", "picocom")
    binaries = [os.path.abspath(binary) for binary in args.quillmar]
    names = ["build %d" % i for i in range(len(binaries))] + ["picocom"]

    device, slave = os.openpty()
    tty.setraw(slave)
    device_path = os.ttyname(slave)
    workdirs = [tempfile.mkdtemp(prefix="qm-startup-") for _ in names]
    servers = [Tmux("startup-%d" % i, workdirs[i]) for i in range(len(names))]
    programs = []
    for i, binary in enumerate(binaries):
        env = dict(UTF8, QUILLMAR_COM1=device_path,
                   QUILLMAR_COM2=os.path.join(workdirs[i], "none"))
        programs.append((servers[i].script("run.sh", "'%s'" % binary, env, note_start=True),
                         "MAIN MENU"))
    programs.append((servers[-1].script("run.sh", picocom_command(device_path), UTF8,
                                        note_start=True), "Terminal ready"))
    starts = {name: [] for name in names}
    memory = {name: [] for name in names}
    try:
        for server, (command, text) in zip(servers, programs):
            server.start(command)
            server.wait_for(text)
        for _ in range(args.rounds):
            for name, server, (command, text) in zip(names, servers, programs):
                _, shown = startup_times(server, command, text, args.starts)
                starts[name] += shown
                time.sleep(0.5)
                memory[name].append(status(server.pane_pid(), "VmRSS"))
    finally:
        for server in servers:
            server.kill()
        os.close(device)
        os.close(slave)
        for workdir in workdirs:
            shutil.rmtree(workdir, ignore_errors=True)

    for i, binary in enumerate(binaries):
        print("build %d: %s" % (i, binary))
    picocom = statistics.median(starts["picocom"])
    print("start-up, exec to the first screen on the tmux pane (medians of %d starts):" %
          (args.rounds * args.starts))
    for name in names:
        median = statistics.median(starts[name])
        print("  %-8s %5.2f ms, %.2fx picocom" % (name, median, median / picocom))
    print("resident memory at the first screen, VmRSS (medians of %d rounds):" % args.rounds)
    for name in names:
        values = [v for v in memory[name] if v is not None]
        if values:
            print("  %-8s %5d kB (%d-%d)" % (name, statistics.median(values), min(values),
                                              max(values)))


if __name__ == "__main__":
    main()
