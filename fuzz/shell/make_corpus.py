#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_control_dispatch: a login's reports, a keep-alive flood past the
queue's bound, frames cut short in front of whole ones, and bodies of the wrong sizes. Run by hand;
the seeds are kept in the repository."""
import os
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "fuzz_control_dispatch")
os.makedirs(out, exist_ok=True)


def text(code, body=b""):
    return b"STRT\0" + ("%03x" % (len(body) + 4)).encode() + b"\0" + code + b"\0" + body + b"_END\0"


def login():
    f = text(b"CNS", b"\x11\x22\x33\x44") + text(b"LGS") + text(b"RSU", b"\x01")
    for item in range(16, 29):
        if item == 18:
            f += text(b"RSC", bytes([18, 0x01, 0x02]))
        elif item == 25:
            f += text(b"RSC", b"\x19Gate\0x")
        else:
            f += text(b"RSC", bytes([item, 0xFE]))
    for index in (0, 1):
        for item in range(32, 38):
            f += text(b"RSS", bytes([item, index, 0x80]))
        f += text(b"RSS", bytes([38, index, 0x34, 0x12]))
    f += text(b"RSM", b"\x40\x01") + text(b"RSM", b"\x41" + bytes(range(54)))
    for item in range(66, 72):
        f += text(b"RSM", bytes([item, 9]))
    f += text(b"NVS", b"\x06") + text(b"RUC", b"\x03") + text(b"SCF", b"f\x04\x00") + text(b"SCF", b"g\x0a\x00")
    f += text(b"RST", struct.pack("<H", 2024) + bytes([2, 29, 13, 14, 15]))
    return f


def wrong_sizes():
    return (text(b"CNS", b"\1\2\3") + text(b"RSC", b"") + text(b"RSC", b"\x12\x01") + text(b"RSS", b"\x26\x02\x01\x01") +
            text(b"RSS", b"\x20") + text(b"RSM", b"\x41" + bytes(53)) + text(b"RSM", b"\x48\x01") + text(b"RSU", b"\1\0") +
            text(b"RST", b"\xe8\x07\x0d\x01\0\0\0") + text(b"LGW", b"\0") + text(b"QQQ", b"\1"))


def cut(frame, n):
    return frame[:-n]


seeds = {
    # The first byte: read sizes, and (top bits) how many reads go by between two slices.
    "login": b"\x01" + login(),
    "login_slow_slices": b"\xe1" + login(),
    "keepalive_flood": b"\x21" + text(b"CNS", b"\1\2\3\4") + text(b"STA") * 300,
    "cut_then_whole": b"\x05" + cut(text(b"RSC", b"q" * 40), 20) + text(b"CNS", b"\4\3\2\1") +
                      cut(text(b"RSM", b"\x41" + bytes(54)), 30) + text(b"RSM", b"\x40\x02"),
    "wrong_sizes": b"\x09" + wrong_sizes(),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
