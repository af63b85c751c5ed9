#!/usr/bin/env python3
"""A recording plays at the pace its frames came at, end to end: the real viewer records fourteen
channels of the simulated server at once, one for each frame rate a server reports (1, 5, 10, 15,
20, 25 and 30 a second) under PAL and under NTSC. Each channel's server reports its rate in "RSC"
24 and its standard (a picture 288 high is PAL, 240 high NTSC) and sends its frames at that pace.
For each file, ffprobe's duration must be within 3 % of the time the server took to send the
frames the file holds (from its frame log).

usage: record_rate_test.py VIEWER SIM"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
from sim_server import SimServer  # noqa: E402
from viewer import DEFAULT_PASSWORD, DEFAULT_USER, DEFAULT_USER_PASSWORD, Viewer, fail, log_in  # noqa: E402

VIEWER, SIM = sys.argv[1], sys.argv[2]
ROOT = os.environ["VURO_TEST_ROOT"]
HOME = os.environ["HOME"]
INI = os.path.join(os.environ["XDG_CONFIG_HOME"], "Kelvo", "Vuro.ini")
WORK = os.path.join(ROOT, "record_rate")
os.makedirs(WORK, exist_ok=True)
RATES = (1, 5, 10, 15, 20, 25, 30)
ROWS = [(rate, standard) for standard in ("PAL", "NTSC") for rate in RATES]
HEIGHT = {"PAL": 288, "NTSC": 240}
RECORD_SECONDS = 6.5
TOLERANCE = 0.03


def sh(*args):
    return subprocess.run(args, capture_output=True, text=True, check=True).stdout


def make_media(standard):
    """Every picture a key frame, so that a file holds every frame from the first one after the
    start of the recording."""
    path = os.path.join(WORK, f"{standard}.m4v")
    sh("ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=size=352x{HEIGHT[standard]}:rate=25",
       "-t", "2", "-c:v", "mpeg4", "-g", "1", "-bf", "0", "-q:v", "8", "-threads", "1", "-flags", "+bitexact",
       "-f", "m4v", path)
    return path


def write_settings(ports):
    os.makedirs(os.path.dirname(INI), exist_ok=True)
    lines = ["[General]", "AutoConnect=dword:1"]
    for n, p in enumerate(ports):
        lines += [f"ServerIP{n}=sz:127.0.0.1", f"ControlPort{n}=dword:{p['ctrl']}", f"VideoPort{n}=dword:{p['video']}",
                  f"VCRecvPort{n}=dword:{p['vcrecv']}", f"VCSendPort{n}=dword:{p['vcsend']}"]
    with open(INI, "w") as f:
        f.write("\n".join(lines) + "\n")


def command(v, text):
    v.proc.stdin.write(text + "\n")
    v.proc.stdin.flush()


def probe(path, entries):
    return sh("ffprobe", "-v", "error", "-select_streams", "0", "-show_entries", entries, "-of", "csv=p=0",
              path).strip()


def sent_frames(frames, channel):
    """(seconds, stamp) of every video frame the server sent on the channel."""
    out = []
    for t, c, port, d, code, rest in frames:
        if c == channel and port == "video" and d == ">" and code == "VID":
            fields = dict(w.split("=", 1) for w in rest.split() if "=" in w)
            out.append((t, int(fields["stamp"])))
    return out


def main():
    media = {s: make_media(s) for s in HEIGHT}
    servers = [{"user": DEFAULT_USER, "password": DEFAULT_USER_PASSWORD, "media": media[standard], "fps": rate,
                "camera": f"R{rate}{standard}", "keepalive": 0} for rate, standard in ROWS]
    sim = SimServer(SIM, servers, WORK, lifetime=200)
    v = None
    try:
        write_settings(sim.ports)
        v = Viewer(VIEWER, log_path=os.path.join(WORK, "viewer.log"))
        v.proc = subprocess.Popen([VIEWER], env=v.env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                  stderr=open(v.log_path, "w"), text=True)
        v.log = open(v.log_path)
        if not log_in(v, DEFAULT_PASSWORD):
            fail("could not log in", v)
        end = time.time() + 60
        while time.time() < end:
            if all("video loggedin" in " ".join(sim.command(f"status {n}")) for n in range(len(ROWS))):
                break
            time.sleep(0.3)
        else:
            fail("not every channel's video logged in", v)
        # Well inside an hour of every server's clock, so that each recording is one file; the
        # clock's next report comes within a second.
        for n in range(len(ROWS)):
            sim.command(f"clock {n} 2031-05-06 13:10:00")
        time.sleep(2.5)
        started = time.clock_gettime(time.CLOCK_MONOTONIC)
        command(v, "record-all")
        time.sleep(RECORD_SECONDS)
        command(v, "stop-all")
        time.sleep(1.0)
        v.proc.kill()
        v.proc.wait(timeout=10)
    finally:
        if v:
            v.stop()
        sim.stop()

    frames = sim.frames()
    failures = []
    for n, (rate, standard) in enumerate(ROWS):
        day = os.path.join(HOME, "Record", f"Channel-{n + 1}", f"R{rate}{standard}", "20310506")
        files = sorted(os.listdir(day)) if os.path.isdir(day) else []
        if files != ["2031050613_0.avi"]:
            failures.append(f"{rate} fps {standard}: the day folder holds {files}")
            continue
        path = os.path.join(day, files[0])
        duration = float(probe(path, "stream=duration"))
        positions = [int(p) for p in probe(path, "packet=pts").splitlines() if p.strip()]
        # The file spans its first frame to the end of its last: the frames the server sent from
        # the first one after the start on, one more than the last position.
        sent = sent_frames(frames, n)
        first = next(i for i, (t, _) in enumerate(sent) if t >= started)
        last = first + positions[-1] + 1
        if last >= len(sent):
            failures.append(f"{rate} fps {standard}: the file holds more than the server sent")
            continue
        recorded = sent[last][0] - sent[first][0]
        off = duration / recorded - 1
        print(f"{rate:2d} fps {standard:4s}: {len(positions):3d} frames, rate {probe(path, 'stream=avg_frame_rate')}, "
              f"ffprobe {duration:6.3f} s, recorded {recorded:6.3f} s ({off * 100:+.1f} %)")
        if abs(off) > TOLERANCE:
            failures.append(f"{rate} fps {standard}: {duration:.3f} s of video for {recorded:.3f} s recorded")
    if failures:
        fail("; ".join(failures))


main()
