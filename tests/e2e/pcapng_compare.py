#!/usr/bin/env python3
"""Compares a text capture with the pcapng of the same run, as tshark reads it with the
dissector: the same frames (direction, kind, address, bytes, time to the microsecond) and one
EVENT per "# " line after the header, with that line's text, all in the same order.

    python3 pcapng_compare.py DISSECTOR.lua TEXT_CAPTURE PCAPNG

Prints one line of counts and exits 0 when they agree; else prints the first difference and
exits 1.
"""
import datetime
import decimal
import re
import subprocess
import sys

FRAME = re.compile(
    r"^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)\.(\d{6}) [+-]\d+\.\d{6} (TX|RX) ([A-Z]+)"
    r"(?: a=(\d{3}))?((?: [0-9A-F]{2})+) \|.*\|$")
STARTED = re.compile(r"^# started: \S+ ([+-])(\d\d):(\d\d)$")
FIELDS = ["frame.time_epoch", "quillmar.dir", "quillmar.kind", "quillmar.addr",
          "quillmar.frame", "quillmar.event"]


def text_items(path):
    """The items of the text capture after its two header lines."""
    items = []
    offset = None
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    assert lines[-1] == "", "the text capture does not end with a whole line"
    for n, line in enumerate(lines[:-1]):
        started = STARTED.match(line)
        if started:
            sign = -1 if started.group(1) == "-" else 1
            offset = sign * (int(started.group(2)) * 3600 + int(started.group(3)) * 60)
            continue
        if n == 0 and line.startswith("# quillmar: "):
            continue
        if line.startswith("# "):
            items.append(("EVENT", line[2:]))
            continue
        m = FRAME.match(line)
        if not m:
            raise SystemExit(f"not a frame line: {line!r}")
        local = datetime.datetime.fromisoformat(m.group(1)).replace(tzinfo=datetime.timezone.utc)
        micros = (int(local.timestamp()) - offset) * 1000000 + int(m.group(2))
        address = int(m.group(5)) if m.group(5) else None
        items.append(("FRAME", micros, m.group(3), m.group(4), address,
                      m.group(6).strip().lower()))
    return items


def pcapng_items(lua, path):
    command = ["tshark", "-r", path, "-X", f"lua_script:{lua}", "-T", "fields",
               "-E", "separator=\t", "-E", "occurrence=f"]
    for field in FIELDS:
        command += ["-e", field]
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    items = []
    for line in out.split("\n")[:-1]:
        epoch, direction, kind, address, data, event = line.split("\t")
        if kind == "EVENT":
            items.append(("EVENT", event))
            continue
        micros = int(decimal.Decimal(epoch) * 1000000)
        items.append(("FRAME", micros, direction, kind, int(address) if address else None,
                      data))
    return items


def main():
    lua, text, pcapng = sys.argv[1:4]
    want = text_items(text)
    got = pcapng_items(lua, pcapng)
    for n, (w, g) in enumerate(zip(want, got)):
        if w != g:
            print(f"item {n} differs:\n  text   {w}\n  pcapng {g}")
            return 1
    if len(want) != len(got):
        print(f"{len(want)} items in the text capture, {len(got)} in the pcapng")
        return 1
    frames = sum(1 for item in want if item[0] == "FRAME")
    print(f"the same {frames} frames and {len(want) - frames} events in both")
    return 0


if __name__ == "__main__":
    sys.exit(main())
