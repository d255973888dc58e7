#!/usr/bin/env python3
"""Instructions per received byte of the console in terminal mode, in tmux at 80 x 25, under
callgrind: the console runs in valgrind with instrumentation off, is taken to terminal mode on a
pseudo-terminal of its own, and instrumentation is switched on only while bursts are fed to the line.
Prints the instructions of the whole process (every thread, user space) per byte fed, and the
share of the presentations (the renderer) beside the rest, the console's own per-byte work.

    python3 bench/terminal_callgrind.py <quillmar binary> [--chunk N] [--period S]
                                        [--seconds S] [--keep DIR]

QM_CALLGRIND_OPTIONS in the environment adds options of valgrind's (--dump-instr=yes, to count
the code lines a burst runs through). A benchmark: it prints figures and never fails on them.
Needs tmux and valgrind.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import tty

from figures import UTF8, Tmux, drain, paced_feed


def annotate(out_file):
    """(total instructions, {function: inclusive instructions}) of a callgrind output file."""
    text = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", out_file],
                          capture_output=True, text=True, check=True).stdout
    total = 0
    functions = {}
    for line in text.splitlines():
        match = re.match(r"\s*([\d,]+)\s+\(\s*[\d.]+%\)\s+PROGRAM TOTALS", line) or \
            re.match(r"\s*([\d,]+)\s+PROGRAM TOTALS", line)
        if match:
            total = int(match.group(1).replace(",", ""))
            continue
        match = re.match(r"\s*([\d,]+)\s+(?:\(\s*[\d.]+%\)\s+)?\S*?:(.*?)(?: \[.*\])?$", line)
        if match:
            name = match.group(2).strip()
            functions[name] = max(functions.get(name, 0), int(match.group(1).replace(",", "")))
    return total, functions


def inclusive(functions, pattern):
    """Largest inclusive count among the functions whose name matches `pattern`."""
    values = [v for name, v in functions.items() if re.search(pattern, name)]
    return max(values) if values else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("quillmar")
    parser.add_argument("--chunk", type=int, default=16, help="bytes per burst")
    parser.add_argument("--period", type=float, default=1 / 60, help="seconds between bursts")
    parser.add_argument("--seconds", type=float, default=5.0)
    parser.add_argument("--keep", help="directory to keep the callgrind output in")
    args = parser.parse_args()
    quillmar = os.path.abspath(args.quillmar)

    device, slave = os.openpty()
    tty.setraw(slave)
    os.set_blocking(device, False)
    workdir = tempfile.mkdtemp(prefix="qm-callgrind-")
    console = Tmux("callgrind", workdir)
    out_file = os.path.join(workdir, "callgrind.out")
    try:
        env = dict(UTF8, QUILLMAR_COM1=os.ttyname(slave),
                   QUILLMAR_COM2=os.path.join(workdir, "none"))
        command = ("valgrind --tool=callgrind --instr-atstart=no %s --callgrind-out-file='%s' '%s'"
                   % (os.environ.get("QM_CALLGRIND_OPTIONS", ""), out_file, quillmar))
        console.start(console.script("run.sh", command, env))
        console.wait_for("MAIN MENU", timeout=60)  # valgrind starts slowly
        console.enter_terminal_mode(timeout=30)
        time.sleep(1.0)
        pid = console.pane_pid()
        subprocess.run(["callgrind_control", "-i", "on", str(pid)], check=True,
                       capture_output=True)
        chunk = (b"0123456789abcdef" * (args.chunk // 16 + 1))[:args.chunk]
        bursts = int(round(args.seconds / args.period))
        paced_feed([device], chunk, args.period, args.seconds)
        time.sleep(0.5)
        subprocess.run(["callgrind_control", "-i", "off", str(pid)], check=True,
                       capture_output=True)
        drain(device)
        os.kill(pid, 15)
        deadline = time.time() + 30
        while not os.path.exists(out_file) or os.path.getsize(out_file) == 0:
            if time.time() > deadline:
                raise RuntimeError("no callgrind output")
            time.sleep(0.1)
        time.sleep(1.0)
        total, functions = annotate(out_file)
        fed = bursts * args.chunk
        present = inclusive(functions, r"TerminalRenderer::Present\b")
        print("bursts of %d bytes every %.1f ms for %.0f s: %d bytes" %
              (args.chunk, args.period * 1000, args.seconds, fed))
        print("  instructions, whole process: %d (%.0f per byte)" % (total, total / fed))
        print("  presenting (TerminalRenderer::Present): %d (%.0f per byte)" %
              (present, present / fed))
        print("  the rest, the console's own per-byte work: %.0f per byte" %
              ((total - present) / fed))
        # The functions of a byte's way, as this console and the one before it named them.
        for pattern in (r"^TerminalMode\(\)", r"ReceiveInterrupt", r"WaitByte",
                        r"TakeByte|TakeWaitingByte", r"KeyWaiting", r"ShowDisplayText",
                        r"DisableInterrupts", r"EnableInterrupts",
                        r"UartEmulation::ServeLine|TtyReceiver::TakeAvailable",
                        r"UartEmulation::Interrupt|TtyPortIo::Receive\b",
                        r"host::WaitFor|ByteArrivals::WaitUntil", r"TerminalRenderer::DrawGrid"):
            value = inclusive(functions, pattern)
            print("    %-40s %10d  %7.1f per byte" % (pattern, value, value / fed))
        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
            shutil.copy(out_file, args.keep)
    finally:
        console.kill()
        os.close(device)
        os.close(slave)
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
