#!/usr/bin/env python3
"""Checks what a program wrote to its terminal: nothing in it is a control sequence beyond the
cursor movement, erasing and attributes that a screen library writes.

    terminal_output.py FILE

The bytes must be UTF-8. Outside escape sequences the only control characters are CR, LF and
BS; U+0080 to U+009F (the C1 controls) and DEL never appear. Every ESC starts one of:
  CSI [?]digits;... and a final of H f A B C D E F G d J K X @ P L M S T m r h l b
  ESC ( B, ESC ) 0, ESC 7, ESC 8, ESC =, ESC >, ESC M
Prints a summary; exits 1 at the first offence, with its offset and the bytes around it.
"""

import collections
import re
import sys

CSI = re.compile(rb"\x1b\[(\??)([0-9;]*)([HfABCDEFGdJKX@PLMSTmrhlb])")
OTHER_ESCAPES = [b"\x1b(B", b"\x1b)0", b"\x1b7", b"\x1b8", b"\x1b=", b"\x1b>", b"\x1bM"]
PLAIN_CONTROLS = {0x08, 0x0A, 0x0D}


def fail(data, offset, what):
    start = max(0, offset - 24)
    sys.stderr.write("offence at byte %d: %s\n  around it: %r\n" % (
        offset, what, data[start:offset + 24]))
    sys.exit(1)


def check(data):
    forms = collections.Counter()
    text = bytearray()
    i = 0
    while i < len(data):
        byte = data[i]
        if byte == 0x1B:
            match = CSI.match(data, i)
            if match:
                forms["CSI %s%s" % (match.group(1).decode(), match.group(3).decode())] += 1
                i = match.end()
                continue
            other = next((e for e in OTHER_ESCAPES if data.startswith(e, i)), None)
            if other is None:
                fail(data, i, "an escape sequence outside the known forms")
            forms[repr(other)[2:-1]] += 1
            i += len(other)
            continue
        if byte < 0x20 and byte not in PLAIN_CONTROLS:
            fail(data, i, "the control character 0x%02X" % byte)
        if byte == 0x7F:
            fail(data, i, "DEL")
        text.append(byte)
        i += 1
    try:
        decoded = bytes(text).decode("utf-8")
    except UnicodeDecodeError as error:
        fail(bytes(text), error.start, "not UTF-8 (%s)" % error.reason)
    for index, char in enumerate(decoded):
        if 0x80 <= ord(char) <= 0x9F:
            fail(decoded.encode(), len(decoded[:index].encode()), "the C1 control U+%04X" % ord(char))
    return forms, decoded


def main():
    data = open(sys.argv[1], "rb").read()
    if not data:
        sys.stderr.write("nothing was written\n")
        return 1
    forms, decoded = check(data)
    print("   %d bytes, %d characters of text; sequences: %s" % (
        len(data), len(decoded), ", ".join("%s %d" % f for f in sorted(forms.items()))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
