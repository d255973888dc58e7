#!/usr/bin/env python3
"""A terminal for one program, on a pseudo-terminal of its own, that keeps every byte the program
writes: for the tests of what the console asks of its terminal (tmux keeps none of that).

    pty_terminal.py --size 80x24 [--grows] --out FILE [--facts FILE] [--stderr FILE] [STEP...]
                    -- PROGRAM [ARGS...]

The pseudo-terminal has the given size and is the program's controlling terminal, standard
input, output and error (with --stderr, standard error is that file instead). With --grows it behaves as a terminal that honours the xterm window-size
request (CSI 8 ; rows ; columns t): it takes that size, and the program gets SIGWINCH. The steps
run in order:

  wait:TEXT      until TEXT is in what the program wrote, its escape sequences left out
  keys:BYTES     types BYTES (Python escapes: keys:\\x1b[A\\r is Up, Enter)
  signal:NAME    sends the signal (TERM, SEGV...) to the program
  sleep:SECONDS  waits, reading what the program writes (unless frozen)
  freeze         stops reading: from now on the terminal takes nothing (a stalled ssh session)
  resizes:N      changes the size N times, 20 ms apart, between the given one and one column
                 more (each a SIGWINCH, and a whole screen drawn again)
  run:COMMAND    runs COMMAND with the shell

Then it waits for the program to end (reading nothing meanwhile when frozen), writes all its
output to FILE and prints "exit=N" (128 + n for an end by signal n). With --facts it writes to
that file "ended=S" (seconds from the last signal sent to the end) and "modes=restored" or
"modes=changed" (the terminal's modes after the end against those before the start). Every wait
gives up after --timeout seconds (the program is then killed; exit status 1). The program runs
without core files.
"""

import argparse
import errno
import fcntl
import os
import re
import resource
import select
import signal
import struct
import subprocess
import sys
import termios
import time

REQUEST = re.compile(rb"\x1b\[8;(\d+);(\d+)t")
ESCAPES = re.compile(rb"\x1b(\[[0-9;?>=]*[ -/]*[@-~]|\][^\x07\x1b]*(\x07|\x1b\\)|[()][0-9A-Za-z]|.)")


def set_size(fd, columns, rows):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


class Terminal:
    def __init__(self, columns, rows, grows, timeout, stderr):
        self.grows = grows
        self.stderr = stderr
        self.timeout = timeout
        self.output = bytearray()
        self.scanned = 0  # where the search for size requests goes on
        self.master, self.slave = os.openpty()
        set_size(self.master, columns, rows)
        self.size = (columns, rows)
        self.slave_name = os.ttyname(self.slave)
        self.modes_before = termios.tcgetattr(self.slave)
        self.pid = None
        self.status = None
        self.frozen = False
        self.signalled_at = None
        self.ended_at = None

    def start(self, argv):
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.close(self.master)
                os.setsid()
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(self.slave, fd)
                if self.stderr:
                    error = os.open(self.stderr, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
                    os.dup2(error, 2)
                    os.close(error)
                if self.slave > 2:
                    os.close(self.slave)
                resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
                os.execvp(argv[0], argv)
            finally:
                os._exit(127)
        os.close(self.slave)

    def read(self, wait):
        """Takes what the program wrote within `wait` seconds; False at its end of output."""
        ready, _, _ = select.select([self.master], [], [], wait)
        if not ready:
            return True
        try:
            data = os.read(self.master, 65536)
        except OSError as error:
            if error.errno == errno.EIO:  # no writer left: the program has ended
                return False
            raise
        if not data:
            return False
        self.output += data
        self.answer_requests()
        return True

    def answer_requests(self):
        for match in REQUEST.finditer(self.output, self.scanned):
            if self.grows:
                set_size(self.master, int(match.group(2)), int(match.group(1)))
            self.scanned = match.end()
        # A request cut in two by a read is found whole at the next one.
        self.scanned = max(self.scanned, len(self.output) - 16)

    def screen_text(self):
        return ESCAPES.sub(b"", bytes(self.output)).decode("utf-8", "replace")

    def wait_for(self, text):
        deadline = time.monotonic() + self.timeout
        while text not in self.screen_text():
            if time.monotonic() > deadline or not self.read(0.05):
                raise TimeoutError("%r did not appear" % text)

    def sleep(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.frozen:
                time.sleep(min(0.05, max(0, deadline - time.monotonic())))
            elif not self.read(min(0.05, max(0, deadline - time.monotonic()))):
                return

    def resizes(self, count):
        columns, rows = self.size
        for i in range(count):
            set_size(self.master, columns + (1 - i % 2), rows)
            self.sleep(0.02)
        set_size(self.master, columns, rows)

    def finish(self):
        deadline = time.monotonic() + self.timeout
        while self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = status
                self.ended_at = time.monotonic()
            elif time.monotonic() > deadline:
                raise TimeoutError("the program did not end")
            elif self.frozen:
                time.sleep(0.005)
            else:
                self.read(0.05)
        while self.read(0.2):  # what it wrote last
            pass

    def modes_restored(self):
        fd = os.open(self.slave_name, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            after = termios.tcgetattr(fd)
        finally:
            os.close(fd)
        return after[:4] == self.modes_before[:4] and after[6] == self.modes_before[6]

    def kill(self):
        if self.pid and self.status is None:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", required=True)
    parser.add_argument("--grows", action="store_true")
    parser.add_argument("--out", required=True)
    parser.add_argument("--facts")
    parser.add_argument("--stderr")
    parser.add_argument("--timeout", type=float, default=10)
    parser.add_argument("rest", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    if "--" not in args.rest:
        parser.error("no program after --")
    split = args.rest.index("--")
    steps, argv = args.rest[:split], args.rest[split + 1:]
    columns, rows = (int(n) for n in args.size.split("x"))

    terminal = Terminal(columns, rows, args.grows, args.timeout, args.stderr)
    terminal.start(argv)
    try:
        for step in steps:
            kind, _, value = step.partition(":")
            if kind == "wait":
                terminal.wait_for(value)
            elif kind == "keys":
                os.write(terminal.master, value.encode().decode("unicode_escape").encode("latin-1"))
            elif kind == "signal":
                os.kill(terminal.pid, getattr(signal, "SIG" + value))
                terminal.signalled_at = time.monotonic()
            elif kind == "sleep":
                terminal.sleep(float(value))
            elif kind == "freeze":
                terminal.frozen = True
            elif kind == "resizes":
                terminal.resizes(int(value))
            elif kind == "run":
                subprocess.run(value, shell=True, check=True)
            else:
                raise ValueError("unknown step " + step)
        terminal.finish()
    except TimeoutError as error:
        sys.stderr.write("pty_terminal: %s\n--- screen text ---\n%s\n" % (error, terminal.screen_text()))
        terminal.kill()
        return 1
    finally:
        with open(args.out, "wb") as out:
            out.write(terminal.output)
    status = terminal.status
    if args.facts:
        with open(args.facts, "w") as facts:
            if terminal.signalled_at is not None:
                facts.write("ended=%.3f\n" % (terminal.ended_at - terminal.signalled_at))
            facts.write("modes=%s\n" % ("restored" if terminal.modes_restored() else "changed"))
    code = os.waitstatus_to_exitcode(status)
    print("exit=%d" % (code if code >= 0 else 128 - code))
    return 0


if __name__ == "__main__":
    sys.exit(main())
