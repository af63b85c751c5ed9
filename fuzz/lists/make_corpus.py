#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_schedule_file: files of the layout "ScheduleRecord.lst" has (a
count, then 21-byte records), good and damaged. Run by hand; the seeds are kept in the repository."""
import os
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "fuzz_schedule_file")
os.makedirs(out, exist_ok=True)


def record(channel, cycle, start=(0, 0, 0, 8, 30), end=(0, 0, 0, 17, 0)):
    """start and end: month, day, weekday, hour, minute."""
    sm, sd, sw, sh, smi = start
    em, ed, ew, eh, emi = end
    return (struct.pack("<iB", cycle, channel) + struct.pack("<i", ew) + bytes([ed, eh, emi, em, sd, sh, smi, sm]) +
            struct.pack("<i", sw))


def file(records, count=None):
    return struct.pack("<I", len(records) if count is None else count) + b"".join(records)


seeds = {
    "no_entries": file([]),
    "three_channels": file([record(0, 0), record(5, 1, (0, 0, 2, 6, 0), (0, 0, 4, 7, 15)), record(15, 3, (11, 30, 0, 23, 59))]),
    "same_channel_in_order": file([record(2, 0, (0, 0, 0, h, 0), (0, 0, 0, h + 1, 0)) for h in range(5)]),
    "channel_beyond_15": file([record(16, 0), record(255, 2), record(1, 2, (0, 27, 0, 0, 0))]),
    "count_one_too_many": file([record(3, 0)], count=2),
    "count_huge": file([record(3, 0)], count=0xFFFFFFFF),
    "cut_record": file([record(3, 0)])[:-5],
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
