#!/usr/bin/env python3
"""Writes the seeds of the reader fuzzers that hold a frame cut short in front of a whole one, in
each reader's layout: the end marker found first is then the whole frame's. Run by hand; the seeds
are kept in the repository next to the others."""
import os

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
START, END = b"STRT\0", b"_END\0"


def text(code, body=b""):
    return START + ("%03x" % (len(body) + 4)).encode() + b"\0" + code + b"\0" + body + END


def typed(code, body=b""):
    return START + ("%03x" % (len(body) + 5)).encode() + b"\0" + b"\x30" + code + b"\0" + body + END


def voice(code, body=b""):
    return START + b"\x30" + ("%04x" % (len(body) + 4)).encode() + code + b"\0" + body + END


def cut(frame, missing=20):
    return frame[:-missing]


def pairs(f):
    """A cut "RSC" then a whole "STA"; a cut "CNS" then a whole "CNS"; two cuts in a row, then a
    whole "LGS"."""
    return (cut(f(b"RSC", b"q" * 40)) + f(b"STA") + cut(f(b"CNS", b"\1\2\3\4"), 6) + f(b"CNS", b"\4\3\2\1") +
            cut(f(b"RSM", b"m" * 55), 30) + cut(f(b"RSC", b"\x19cam"), 3) + f(b"LGS"))


# The first byte shapes the read sizes (and, for the voice reader, bit 7 picks voice receive).
seeds = {
    "fuzz_control_reader": {"cut_then_whole": b"\x01" + pairs(text), "cut_then_whole_small_reads": b"\x10" + pairs(text)},
    "fuzz_video_reader": {"cut_then_whole": b"\x01" + pairs(typed) + typed(b"STA")},
    "fuzz_voice_reader": {"cut_then_whole_recv": b"\x81" + pairs(voice), "cut_then_whole_send": b"\x01" + pairs(voice)},
}
for target, files in seeds.items():
    os.makedirs(os.path.join(here, target), exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(here, target, name), "wb") as f:
            f.write(data)
