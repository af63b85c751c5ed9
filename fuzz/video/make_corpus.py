#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_video_frames: whole frames in packet records, and a receive
buffer of typed text frames around a media packet."""
import os
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "fuzz_video_frames")
os.makedirs(out, exist_ok=True)


def record(ptype, total, index, length, tag, seq, kind, seed):
    return bytes([ptype]) + struct.pack("<I", total)[:3] + struct.pack("<HHBHHB", index, length, tag, seq, kind, seed)


def frame(ptype, total, seq, kind, seed):
    recs, left, i = b"", total, 0
    while True:
        n = min(1400, left)
        recs += record(ptype, total, i, n, 1, seq, kind, seed)
        left -= n
        i += 1
        if left == 0:
            break
    return recs


seeds = {
    "jpeg_three_chunks": b"\x00" + frame(0, 3000, 0, 0, 3) + frame(0, 500, 1, 0, 7),
    "mpeg4_key_then_predicted": b"\x00" + frame(1, 2000, 5, 0, 1) + frame(1, 900, 6, 1, 9) + frame(1, 900, 7, 1, 9),
    "slots_held": b"\x02" + b"".join(frame(0, 100 + k, 0, 0, 3) for k in range(5)),
    "largest_frame": b"\x00" + frame(0, 131072, 0, 0, 3),
}


def typed(code, body=b""):
    return b"STRT\0" + ("%03x" % (len(body) + 5)).encode() + b"\0" + b"\x30" + code + b"\0" + body + b"_END\0"


media = bytearray(1438)
media[0:9] = b"STRT\x00590\x00"
media[9] = 0x31
media[10] = 0
struct.pack_into("<IIHHH", media, 11, 1, 1400, 0, 1400, 1)
media[1433:1438] = b"_END\0"
seeds["frame_loop"] = b"\x01" + typed(b"CNS", b"\1\2\3\4") + typed(b"STA") * 3 + bytes(media) + typed(b"LGS")

for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
