#!/usr/bin/env python3
"""A bare client of a device server's port: the poll exchange of Poll Mode - All Addresses
(poll, the reply up to its ETX or a time-out, ACK after a reply), over raw TCP or Telnet with
every 0xFF doubled and Telnet commands taken out of what comes back. It answers the server's
negotiation (BINARY both ways, SUPPRESS-GO-AHEAD, COM-PORT-OPTION agreed, all else refused) and
asks for TCP_QUICKACK before every read (the console asks at the first read after each send,
which acknowledges the same).

    poll_client.py --port P [--raw] [--addresses 0-127] [--sweeps N] [--timeout-ms T]
                   [--seconds S]

Prints one line per address that answered ("1 data 81024243310300"), then
"cycles C in S s: R/s". Connects only to 127.0.0.1.
"""
import argparse
import select
import socket
import time

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240


class Line:
    def __init__(self, port, raw):
        self.sock = socket.create_connection(("127.0.0.1", port), 3)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock.setblocking(False)
        self.raw = raw
        self.data = bytearray()
        self.state = "data"
        if not raw:
            self.sock.sendall(bytes([IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 3, IAC, DO, 3,
                                     IAC, WILL, 44]))

    def send(self, payload):
        if not self.raw:
            payload = payload.replace(b"\xff", b"\xff\xff")
        self.sock.sendall(payload)

    def take(self, chunk):
        for b in chunk:
            if self.raw:
                self.data.append(b)
            elif self.state == "data":
                if b == IAC:
                    self.state = "iac"
                else:
                    self.data.append(b)
            elif self.state == "iac":
                if b == IAC:
                    self.data.append(b)
                    self.state = "data"
                elif b == SB:
                    self.state = "sb"
                elif b in (WILL, WONT, DO, DONT):
                    self.state = b
                else:
                    self.state = "data"
            elif self.state in (WILL, DO):
                verb = self.state
                if b not in (0, 3, 44):
                    self.sock.sendall(bytes([IAC, DONT if verb == WILL else WONT, b]))
                self.state = "data"
            elif self.state in (WONT, DONT):
                self.state = "data"
            elif self.state == "sb":
                if b == IAC:
                    self.state = "sbiac"
            elif self.state == "sbiac":
                self.state = "data" if b == SE else "sb"

    def byte(self, deadline):
        while not self.data:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            if select.select([self.sock], [], [], left)[0]:
                self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
                chunk = self.sock.recv(4096)
                if not chunk:
                    raise ConnectionError("the server closed the connection")
                self.take(chunk)
        b = self.data[0]
        del self.data[0]
        return b


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--raw", action="store_true")
    parser.add_argument("--addresses", default="0-127")
    parser.add_argument("--sweeps", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=0)
    parser.add_argument("--timeout-ms", type=int, default=60)
    args = parser.parse_args()
    first, _, last = args.addresses.partition("-")
    addresses = range(int(first), int(last or first) + 1)
    line = Line(args.port, args.raw)
    time.sleep(0.2)  # the negotiation's answers
    answered = {}
    cycles = 0
    start = time.monotonic()
    sweep = 0
    while (args.seconds and time.monotonic() - start < args.seconds) or \
            (not args.seconds and sweep < args.sweeps):
        sweep += 1
        for address in addresses:
            line.send(bytes([0x80 + address, 0x02, 0x3F, 0x03]))
            reply = bytearray()
            while True:
                b = line.byte(time.monotonic() + args.timeout_ms / 1000)
                if b is None:
                    break
                reply.append(b)
                if b == 0x03 or len(reply) >= 255:
                    break
            if reply and reply[-1] == 0x03:
                line.send(b"\x06")
                kind = "empty" if reply[2:-1] == b"\x00" else "data"
                answered.setdefault(address, f"{address} {kind} {reply.hex()}")
            cycles += 1
    took = time.monotonic() - start
    for address in sorted(answered):
        print(answered[address])
    print(f"cycles {cycles} in {took:.2f} s: {cycles / took:.1f}/s")


if __name__ == "__main__":
    main()
