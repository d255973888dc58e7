#!/usr/bin/env python3
"""A scripted far end of a pseudo-terminal for the end-to-end fault tests.

    pty_peer.py --link PATH --control FIFO --log FILE

Opens a pseudo-terminal pair, keeps the device side open in raw mode, makes PATH a symbolic
link to the device and prints the device's name once the link is in place. It then takes
commands, one a line, from the FIFO (created here) and writes one line per event to the log:

  send-all              the 256 byte values 0 to 255 in order, once
  send-hex HEX          the bytes written in hexadecimal, e.g. 1b5b324a
  burst N PATTERN       N bytes of the pattern, written as fast as the line takes them; logs
                        "burst written N" once the line has taken them all
  flood PATTERN         the pattern, without end, as fast as the line takes it
  stop                  ends a flood; logs "flood stopped after N bytes"
  answer-polls all-bytes|off
                        answers every poll frame (an address byte, STX, "?", ETX) with the next
                        of eight replies that carry, between STX and ETX, every byte value but
                        ETX; logs "answered poll K with reply R"
  quit                  ends, as SIGTERM does

Patterns, each a run of numbered records counted from 0 afresh by every command:
  rec8    "%07d;"             eight bytes a record
  stx8    STX "%06d" ETX      eight bytes a record, a data packet of the poll modes

Every byte the console sends is read and counted. At SIGTERM or quit the link is removed and
the pair closed: the console's end sees the device vanish.
"""

import argparse
import errno
import fcntl
import os
import select
import signal
import sys
import time
import tty

ETX = 0x03
STX = 0x02


def records(pattern, start, count):
    """count records of the pattern, numbered from start, as bytes."""
    if pattern == "rec8":
        return b"".join(b"%07d;" % (i % 10000000) for i in range(start, start + count))
    if pattern == "stx8":
        return b"".join(b"\x02%06d\x03" % (i % 1000000) for i in range(start, start + count))
    raise ValueError("unknown pattern " + pattern)


def pattern_bytes(pattern, length):
    """The first length bytes of the pattern."""
    return records(pattern, 0, (length + 7) // 8)[:length]


def poll_replies():
    """Eight replies between them carrying every byte value but ETX, 32 values a reply."""
    replies = []
    for first in range(0, 256, 32):
        body = bytes(b for b in range(first, first + 32) if b != ETX)
        replies.append(bytes([STX]) + body + bytes([ETX]))
    return replies


class Peer:
    def __init__(self, link, control, log):
        self.link = link
        self.control_path = control
        self.log_file = open(log, "a", buffering=1)
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.device = os.ttyname(self.slave)
        flags = fcntl.fcntl(self.master, fcntl.F_GETFL)
        fcntl.fcntl(self.master, fcntl.F_SETFL, flags | os.O_NONBLOCK)
        os.mkfifo(control)
        # Opened for reading and writing, so that a writer that comes and goes is no end of file.
        self.control = os.open(control, os.O_RDWR | os.O_NONBLOCK)
        self.pending = bytearray()
        self.flood = None  # [pattern, next record number, bytes written]
        self.burst = None  # [size, bytes left to write]
        self.answering = False
        self.replies = poll_replies()
        self.next_reply = 0
        self.polls = 0
        self.received = 0
        self.tail = b""
        self.command_text = b""
        self.stopping = False
        temporary = "%s.new%d" % (link, os.getpid())
        os.symlink(self.device, temporary)
        os.rename(temporary, link)

    def log(self, text):
        self.log_file.write("%.3f %s\n" % (time.monotonic(), text))

    def close(self):
        try:
            if os.readlink(self.link) == self.device:
                os.unlink(self.link)
        except OSError:
            pass
        os.close(self.master)
        os.close(self.slave)
        os.close(self.control)
        try:
            os.unlink(self.control_path)
        except OSError:
            pass
        self.log("end")

    def command(self, line):
        words = line.split()
        if not words:
            return
        name = words[0]
        if name == "send-all":
            self.pending += bytes(range(256))
            self.log("sent all 256 byte values")
        elif name == "send-hex":
            self.pending += bytes.fromhex(words[1])
            self.log("sent %s" % words[1])
        elif name == "burst":
            size = int(words[1])
            self.pending += pattern_bytes(words[2], size)
            self.burst = [size, len(self.pending)]
        elif name == "flood":
            self.flood = [words[1], 0, 0]
            self.log("flood started")
        elif name == "stop":
            if self.flood:
                self.log("flood stopped after %d bytes" % self.flood[2])
            self.flood = None
            self.pending.clear()
        elif name == "answer-polls":
            self.answering = words[1] != "off"
            self.log("answering polls" if self.answering else "not answering polls")
        elif name == "quit":
            self.stopping = True
        else:
            self.log("unknown command: " + line)

    def read_control(self):
        try:
            data = os.read(self.control, 4096)
        except BlockingIOError:
            return
        self.command_text += data
        while b"\n" in self.command_text:
            line, self.command_text = self.command_text.split(b"\n", 1)
            self.command(line.decode(errors="replace"))

    def read_line(self):
        try:
            data = os.read(self.master, 65536)
        except BlockingIOError:
            return
        except OSError as error:  # no device side open: nothing to read
            if error.errno == errno.EIO:
                return
            raise
        self.received += len(data)
        if not self.answering:
            self.tail = data[-3:]
            return
        seen = self.tail + data
        start = 0
        while True:
            at = seen.find(b"\x02?\x03", start)
            if at < 0:
                break
            if at >= 1 and seen[at - 1] >= 0x80:
                self.polls += 1
                reply = self.next_reply
                self.next_reply = (reply + 1) % len(self.replies)
                self.pending += self.replies[reply]
                self.log("answered poll %d with reply %d" % (self.polls, reply))
            start = at + 3
        self.tail = seen[max(start, len(seen) - 3):]

    def refill(self):
        if self.flood and len(self.pending) < 65536:
            pattern, number, _ = self.flood
            self.pending += records(pattern, number, 8192)
            self.flood[1] = number + 8192

    def write_line(self):
        try:
            written = os.write(self.master, self.pending[:65536])
        except BlockingIOError:
            return
        except OSError as error:
            if error.errno == errno.EIO:
                return
            raise
        del self.pending[:written]
        if self.flood:
            self.flood[2] += written
        if self.burst:
            self.burst[1] -= written

    def check_burst(self):
        if self.burst and self.burst[1] <= 0:
            self.log("burst written %d" % self.burst[0])
            self.burst = None

    def run(self):
        print(self.device, flush=True)
        self.log("ready at " + self.device)
        while not self.stopping:
            self.refill()
            writing = [self.master] if self.pending else []
            timeout = 0.5
            readable, writable, _ = select.select([self.master, self.control], writing, [],
                                                  timeout)
            if self.control in readable:
                self.read_control()
            if self.master in readable:
                self.read_line()
            if self.master in writable:
                self.write_line()
            self.check_burst()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--link", required=True)
    parser.add_argument("--control", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    peer = Peer(args.link, args.control, args.log)

    def on_term(signum, frame):
        peer.stopping = True

    signal.signal(signal.SIGTERM, on_term)
    signal.signal(signal.SIGINT, on_term)
    try:
        peer.run()
    finally:
        peer.close()


if __name__ == "__main__":
    sys.exit(main())
