#!/usr/bin/env python3
"""Live video load: N channels of 720x576 MPEG-4 at 25 fps from the simulated server on loopback
into the real viewer under Xvfb. Reports, for the viewer process: CPU (cores), resident memory
over the run, frames painted against frames sent per channel, and the delay from the server
sending a frame's last chunk (its frame log line) to the viewer painting that picture (the
viewer's paint log), matched by the packets' time stamp. With --record, a second phase of the same
length follows in the same run with every channel recording (the Record panel's record all), and
it reports the CPU that recording adds and the frames each channel's files hold against the frames
the server sent it.

usage: live_bench.py VIEWER SIM --channels N --seconds S [--depth 24] [--stream FILE]
Run it under its own X server, e.g. through bench/live/run.sh."""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "tools")
sys.path.insert(0, TOOLS)
from viewer import window_name  # noqa: E402

PASSWORD = "quoxe"
MAIN_TITLE = "Vuro II Viewer 1.0.3.5"
CLK_TCK = os.sysconf("SC_CLK_TCK")


def sh(*args):
    return subprocess.run(args, capture_output=True, text=True, check=True).stdout


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def windows(pid):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True, text=True)
    return r.stdout.split()


def log_in(pid, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        ws = windows(pid)
        main = [w for w in ws if window_name(w) == MAIN_TITLE]
        others = [w for w in ws if w not in main]
        if main and others:
            time.sleep(0.4)
            prompt = others[-1]
            if subprocess.run(["xdotool", "windowfocus", "--sync", prompt], capture_output=True).returncode == 0:
                subprocess.run(["xdotool", "type", "--delay", "20", PASSWORD])
                subprocess.run(["xdotool", "key", "Return"])
                time.sleep(1.0)
                if prompt not in windows(pid):
                    return True
        time.sleep(0.2)
    return False


def wait_until_all_paint(paint_log, channels, timeout):
    end = time.time() + timeout
    while time.time() < end:
        seen = set()
        if os.path.exists(paint_log):
            with open(paint_log) as f:
                seen = {line.split()[0] for line in f if line.strip()}
        if len(seen) >= channels:
            return
        time.sleep(0.5)


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100 * (len(s) - 1))))]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("viewer")
    ap.add_argument("sim")
    ap.add_argument("--channels", type=int, default=6)
    ap.add_argument("--seconds", type=int, default=60)
    ap.add_argument("--warmup", type=int, default=5)
    ap.add_argument("--stream")
    ap.add_argument("--work")
    ap.add_argument("--record", action="store_true")
    a = ap.parse_args()

    work = a.work or tempfile.mkdtemp(prefix="vuro-live-bench.")
    for d in ("home", "config/Kelvo", "data", "runtime"):
        os.makedirs(os.path.join(work, d), exist_ok=True)
    os.chmod(os.path.join(work, "runtime"), 0o700)
    env = dict(os.environ, HOME=os.path.join(work, "home"), XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_DATA_HOME=os.path.join(work, "data"), XDG_RUNTIME_DIR=os.path.join(work, "runtime"))
    stream = a.stream or os.path.join(work, "d1.m4v")
    if not os.path.exists(stream):
        sh("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25", "-t", "20",
           "-c:v", "mpeg4", "-b:v", "4M", "-bf", "0", "-threads", "1", "-flags", "+bitexact", "-f", "m4v", stream)

    pw = os.path.join(work, "pw")
    with open(pw, "w") as f:
        f.write(PASSWORD + "\n")
    frames_log = os.path.join(work, "frames.log")
    args = [a.sim, "--die-with-parent", "--quiet", "--log", frames_log, "--lifetime", str(a.seconds + a.warmup + 120)]
    for _ in range(a.channels):
        args += ["--channel", f"ctrl=0,video=0,vcrecv=0,vcsend=0,user={PASSWORD},password-file={pw},"
                              f"media={stream},fps=25,audio=none,keepalive=10"]
    sim = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
    ports = {}
    for line in sim.stdout:
        p = line.split()
        if p and p[0] == "channel":
            ports[int(p[1])] = dict(zip(p[2::2], map(int, p[3::2])))
        if line.strip() == "ready":
            break
    lines = ["[General]", "AutoConnect=dword:1"]
    for ch, p in ports.items():
        lines += [f"ServerIP{ch}=sz:127.0.0.1", f"ControlPort{ch}=dword:{p['ctrl']}", f"VideoPort{ch}=dword:{p['video']}",
                  f"VCRecvPort{ch}=dword:{p['vcrecv']}", f"VCSendPort{ch}=dword:{p['vcsend']}"]
    with open(os.path.join(work, "config", "Kelvo", "Vuro.ini"), "w") as f:
        f.write("\n".join(lines) + "\n")

    paint_log = os.path.join(work, "paint.log")
    env["VURO_PAINT_LOG"] = paint_log
    viewer = subprocess.Popen([a.viewer], env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                              stderr=open(os.path.join(work, "viewer.log"), "w"))
    try:
        if not log_in(viewer.pid):
            print("could not log in; see", work)
            return 1
        if a.record:
            # Both phases with every channel streaming: sixteen logins take some seconds.
            wait_until_all_paint(paint_log, a.channels, 60)
        time.sleep(a.warmup)
        t0 = time.monotonic()
        c0 = cpu_seconds(viewer.pid)
        start_us = int(t0 * 1e6)
        rss = []
        while time.monotonic() - t0 < a.seconds:
            rss.append((time.monotonic() - t0, rss_mib(viewer.pid)))
            time.sleep(min(5.0, max(1.0, a.seconds / 60)))
        t1 = time.monotonic()
        c1 = cpu_seconds(viewer.pid)
        end_us = int(t1 * 1e6)
        if a.record:
            viewer.stdin.write(b"record-all\n")
            viewer.stdin.flush()
            r0 = time.monotonic()
            rc0 = cpu_seconds(viewer.pid)
            rec_start_us = int(r0 * 1e6)
            time.sleep(a.seconds)
            rc1 = cpu_seconds(viewer.pid)
            r1 = time.monotonic()
            viewer.stdin.write(b"stop-all\n")
            viewer.stdin.flush()
            time.sleep(2.0)
            rec_end_us = int(r1 * 1e6)
    finally:
        viewer.kill()
        viewer.wait()
        sim.terminate()
        sim.wait(timeout=10)

    # Frames the server sent in the window, and when, by (channel, stamp).
    sent = {}
    with open(frames_log) as f:
        for line in f:
            p = line.split()
            if len(p) >= 6 and p[2] == "video" and p[3] == ">" and p[4] == "VID":
                us = int(p[0])
                # Frames sent in the last half second may still be on their way when it stops.
                if start_us <= us <= end_us - 500000:
                    stamp = int(p[6].split("=")[1])
                    sent[(int(p[1]), stamp)] = us
    painted = {}
    with open(paint_log) as f:
        for line in f:
            p = line.split()
            if len(p) == 3:
                key = (int(p[0]), int(p[1]))
                painted.setdefault(key, int(p[2]))
    delays = [(painted[k] - us) / 1000 for k, us in sent.items() if k in painted]
    per_sent = {ch: 0 for ch in range(a.channels)}
    per_painted = {ch: 0 for ch in range(a.channels)}
    for ch, _ in sent:
        per_sent[ch] += 1
    for k in sent:
        if k in painted:
            per_painted[k[0]] += 1

    seconds = t1 - t0
    print(f"channels {a.channels}, {seconds:.0f} s measured after {a.warmup} s, work folder {work}")
    print(f"viewer CPU: {(c1 - c0) / seconds:.3f} cores")
    print(f"viewer resident memory: first {rss[0][1]:.1f} MiB, last {rss[-1][1]:.1f} MiB, "
          f"max {max(r for _, r in rss):.1f} MiB")
    marks, next_mark = [], 0.0
    for t, r in rss:
        if t >= next_mark:
            marks.append(f"{t:.0f}s {r:.1f}")
            next_mark += max(10.0, seconds / 10)
    print("resident memory over the run (MiB): " + ", ".join(marks))
    total_sent, total_painted = sum(per_sent.values()), sum(per_painted.values())
    print(f"frames sent {total_sent}, painted {total_painted} ({100 * total_painted / max(1, total_sent):.2f}%)")
    print("per channel sent/painted: " + " ".join(f"{ch}:{per_sent[ch]}/{per_painted[ch]}" for ch in per_sent))
    if delays:
        print(f"delay last chunk sent -> painted: median {statistics.median(delays):.1f} ms, "
              f"99th percentile {percentile(delays, 99):.1f} ms, max {max(delays):.1f} ms")
    drops = 0
    with open(frames_log) as f:
        for line in f:
            p = line.split()
            if len(p) >= 5 and p[4] == "DRP":
                drops += 1
    print(f"frames the server dropped for a slow client: {drops}")
    if a.record:
        report_recording(a, work, frames_log, (c1 - c0) / seconds, total_sent / (seconds - 0.5), (rc1 - rc0) / (r1 - r0),
                         rec_start_us, rec_end_us)
    return 0


def report_recording(a, work, frames_log, viewing, viewing_fps, recording, start_us, end_us):
    """The CPU recording adds, and per channel the frames sent while it recorded against the
    frames its files hold (the first ones wait for a key frame, the last ones for the stop). On a
    busy machine the server may send fewer frames in one phase than in the other, so the CPU is
    also given per frame sent."""
    sent = {ch: 0 for ch in range(a.channels)}
    with open(frames_log) as f:
        for line in f:
            p = line.split()
            if len(p) >= 6 and p[2] == "video" and p[3] == ">" and p[4] == "VID" and start_us <= int(p[0]) <= end_us:
                sent[int(p[1])] += 1
    held = {}
    root = os.path.join(work, "home", "Record")
    for dirpath, _, names in os.walk(root):
        for n in names:
            ch = int(dirpath[len(root):].split(os.sep)[1].split("-")[1]) - 1
            out = sh("ffprobe", "-v", "error", "-select_streams", "0", "-count_packets", "-show_entries",
                     "stream=nb_read_packets", "-of", "csv=p=0", os.path.join(dirpath, n)).strip()
            held[ch] = held.get(ch, 0) + int(out or 0)
    recording_fps = sum(sent.values()) / ((end_us - start_us) / 1e6)
    per_view = viewing / max(viewing_fps, 1e-9) * 1000
    per_record = recording / max(recording_fps, 1e-9) * 1000
    print(f"viewer CPU while recording every channel: {recording:.3f} cores; recording adds "
          f"{100 * (recording - viewing):.1f}% of one core ({100 * (recording - viewing) / max(viewing, 1e-9):.1f}% "
          f"of viewing)")
    print(f"frames sent a second: viewing {viewing_fps:.0f}, recording {recording_fps:.0f}; CPU per frame sent: "
          f"viewing {per_view:.3f} ms, recording {per_record:.3f} ms ({100 * (per_record - per_view) / per_view:+.1f}%); "
          f"at 400 frames a second that is {0.4 * (per_record - per_view) * 100:.1f}% of one core")
    print("per channel sent while recording/frames in its files: " +
          " ".join(f"{ch}:{sent[ch]}/{held.get(ch, 0)}" for ch in sent))
    short = [ch for ch in sent if held.get(ch, 0) < sent[ch] - 2 * 25]
    print(f"channels whose files miss more than two seconds of what was sent: {short or 'none'}")


sys.exit(main())
