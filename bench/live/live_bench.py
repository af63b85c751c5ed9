#!/usr/bin/env python3
"""Live video load: N channels of 720x576 MPEG-4 at 25 fps from the simulated server on loopback
into the real viewer under Xvfb, against ffmpeg decoding and scaling the same stream to the pane
(273 x 220, N processes, one thread each) in the same run.

For the viewer it reports: CPU (cores, and per kind of thread: the decode thread, the display
threads, the UI thread, the rest), resident memory over the run, frames painted against frames
sent per channel, and the delay from the server sending a frame's last chunk (its frame log line)
to the viewer painting that picture (the viewer's paint log), matched by the packets' time stamp.
For ffmpeg: the frames it delivered against the frames due at 25 fps per stream, and its CPU.
Then the ratios of the viewer's figures to ffmpeg's: share painted, cores, CPU per frame.

--compare [LABEL=]VIEWER measures another viewer (an older build, say) the same way in the same
run, and --rounds R repeats the lot R times, the runs interleaved, so that all meet the same load
on the machine. With --record, a second phase of the same length follows in the first viewer's run with
every channel recording (the Record panel's record all), and it reports the CPU that recording adds
and the frames each channel's files hold against the frames the server sent it.

With --fullscreen the viewer shows the channels full screen (the layout that holds them: 1x1 for
one channel, 2x2 for up to four, 3x3 for up to nine, else 4x4) on a screen of --screen WxH (the X
server's size, which the caller sets), and ffmpeg scales each stream to that layout's pane of the
screen.

usage: live_bench.py VIEWER SIM --channels N [--seconds S] [--stream FILE]
                     [--compare [LABEL=]VIEWER ...] [--rounds R] [--record]
                     [--fullscreen --screen WxH]
Run it under its own X server, e.g. through bench/live/run.sh."""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "tools")
sys.path.insert(0, TOOLS)
from viewer import window_name  # noqa: E402

PASSWORD = "quoxe"
MAIN_TITLE = "Vuro II Viewer 1.0.3.5"
CLK_TCK = os.sysconf("SC_CLK_TCK")
FPS = 25
PANE_W, PANE_H = 273, 220
WM_USER = 0x400
UM_LAYOUT = {"1x1": WM_USER + 42, "2x2": WM_USER + 43, "3x3": WM_USER + 44, "4x4": WM_USER + 45}
UM_FULL_SCREEN = WM_USER + 46


def layout_for(channels):
    return "1x1" if channels <= 1 else "2x2" if channels <= 4 else "3x3" if channels <= 9 else "4x4"


def set_geometry(a):
    """The pane the channels are shown in: the main window's 4 x 4 grid, or in full screen the
    screen divided by the layout's panes a side."""
    global PANE_W, PANE_H
    if a.fullscreen:
        w, h = (int(v) for v in a.screen.split("x"))
        n = int(a.layout[0])
        PANE_W, PANE_H = w // n, h // n


def sh(*args):
    return subprocess.run(args, capture_output=True, text=True, check=True).stdout


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def thread_cpu(pid):
    """CPU seconds so far of each thread of the process: {tid: (name, seconds)}."""
    out = {}
    task = f"/proc/{pid}/task"
    for tid in os.listdir(task):
        try:
            with open(f"{task}/{tid}/comm") as f:
                name = f.read().strip()
            with open(f"{task}/{tid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            out[int(tid)] = (name, (int(fields[11]) + int(fields[12])) / CLK_TCK)
        except OSError:
            pass  # the thread has just ended
    return out


def thread_kinds(pid, before, after, seconds):
    """Cores per kind of thread between two thread_cpu snapshots, and the other threads' cores by
    their names."""
    kinds = {"decode": 0.0, "display": 0.0, "UI": 0.0, "other": 0.0}
    others = {}
    for tid, (name, used) in after.items():
        spent = used - before.get(tid, (name, 0.0))[1]
        kind = ("decode" if name == "vuro-decode" else "display" if name == "vuro-display"
                else "UI" if tid == pid else "other")
        kinds[kind] += spent / seconds
        if kind == "other":
            others[name] = others.get(name, 0.0) + spent / seconds
    return kinds, others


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


def make_stream(path):
    if not os.path.exists(path):
        sh("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=size=720x576:rate={FPS}", "-t", "20",
           "-c:v", "mpeg4", "-b:v", "4M", "-bf", "0", "-threads", "1", "-flags", "+bitexact", "-f", "m4v", path)


def run_ffmpeg(a, label):
    """N ffmpeg processes, each decoding the stream at its own rate (-re) and scaling it to the pane
    in 32-bit pixels, as the viewer's panes show it on a 24-bit screen; every frame is read from
    its pipe. Their frames delivered and CPU over the measured window."""
    frame_bytes = PANE_W * PANE_H * 4
    procs, arrivals = [], []
    for _ in range(a.channels):
        procs.append(subprocess.Popen(
            ["ffmpeg", "-v", "error", "-nostdin", "-re", "-stream_loop", "-1", "-threads", "1", "-i", a.stream,
             "-filter_threads", "1", "-vf", f"scale={PANE_W}:{PANE_H}:flags=bilinear", "-pix_fmt", "bgra",
             "-f", "rawvideo", "-"], stdout=subprocess.PIPE))
        arrivals.append([])

    def drain(p, times):
        got = 0
        while True:
            chunk = p.stdout.read(1 << 16)
            if not chunk:
                return
            got += len(chunk)
            while got >= frame_bytes:
                got -= frame_bytes
                times.append(time.monotonic())

    readers = [threading.Thread(target=drain, args=(p, t), daemon=True) for p, t in zip(procs, arrivals)]
    for r in readers:
        r.start()
    try:
        time.sleep(a.warmup)
        t0 = time.monotonic()
        c0 = sum(cpu_seconds(p.pid) for p in procs)
        time.sleep(a.seconds)
        t1 = time.monotonic()
        c1 = sum(cpu_seconds(p.pid) for p in procs)
    finally:
        for p in procs:
            p.kill()
            p.wait()
    seconds = t1 - t0
    due = FPS * seconds
    shares = [sum(1 for t in times if t0 <= t < t1) / due for times in arrivals]
    cores = (c1 - c0) / seconds
    frames = sum(shares) * due
    r = {"label": label, "share": sum(shares) / len(shares), "worst": min(shares), "cores": cores,
         "ms_per_frame": 1000 * (c1 - c0) / max(frames, 1)}
    print(f"[{label}] {a.channels} streams, {seconds:.0f} s: frames delivered {100 * r['share']:.2f}% of those due "
          f"(worst stream {100 * r['worst']:.2f}%), {cores:.3f} cores, {r['ms_per_frame']:.3f} ms CPU per frame")
    return r


def run_viewer(a, label, viewer_path, record):
    work = tempfile.mkdtemp(prefix=f"vuro-live-bench-{label}.", dir=a.work)
    for d in ("home", "config/Kelvo", "data", "runtime"):
        os.makedirs(os.path.join(work, d), exist_ok=True)
    os.chmod(os.path.join(work, "runtime"), 0o700)
    env = dict(os.environ, HOME=os.path.join(work, "home"), XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_DATA_HOME=os.path.join(work, "data"), XDG_RUNTIME_DIR=os.path.join(work, "runtime"))

    pw = os.path.join(work, "pw")
    with open(pw, "w") as f:
        f.write(PASSWORD + "\n")
    frames_log = os.path.join(work, "frames.log")
    args = [a.sim, "--die-with-parent", "--quiet", "--log", frames_log,
            "--lifetime", str(2 * a.seconds + a.warmup + 180)]
    for _ in range(a.channels):
        args += ["--channel", f"ctrl=0,video=0,vcrecv=0,vcsend=0,user={PASSWORD},password-file={pw},"
                              f"media={a.stream},fps={FPS},audio=none,keepalive=10"]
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
    viewer = subprocess.Popen([viewer_path], env=env, stdin=subprocess.PIPE, stdout=open(os.path.join(work, "viewer.out"), "w"),
                              stderr=open(os.path.join(work, "viewer.log"), "w"))
    try:
        if not log_in(viewer.pid):
            print(f"[{label}] could not log in; see", work)
            return None
        # Every channel streaming before the measure starts: sixteen logins take some seconds.
        wait_until_all_paint(paint_log, a.channels, 60)
        if a.fullscreen:
            # As the layout buttons and the full-screen button post them.
            for message in (UM_LAYOUT[a.layout], UM_FULL_SCREEN):
                viewer.stdin.write(f"post {message} 0 0\n".encode())
            viewer.stdin.flush()
        time.sleep(a.warmup)
        if a.fullscreen:
            # Once the layout has been applied: where the first pane now is.
            viewer.stdin.write(b"where pane 0\n")
            viewer.stdin.flush()
        ask_stats(viewer)
        t0 = time.monotonic()
        c0 = cpu_seconds(viewer.pid)
        k0 = thread_cpu(viewer.pid)
        start_us = int(t0 * 1e6)
        rss = []
        while time.monotonic() - t0 < a.seconds:
            rss.append((time.monotonic() - t0, rss_mib(viewer.pid)))
            time.sleep(min(5.0, max(1.0, a.seconds / 60)))
        t1 = time.monotonic()
        c1 = cpu_seconds(viewer.pid)
        k1 = thread_cpu(viewer.pid)
        ask_stats(viewer)
        time.sleep(0.5)
        end_us = int(t1 * 1e6)
        if record:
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
    cores = (c1 - c0) / seconds
    kinds, others = thread_kinds(viewer.pid, k0, k1, seconds)
    total_sent, total_painted = sum(per_sent.values()), sum(per_painted.values())
    shares = [per_painted[ch] / max(1, per_sent[ch]) for ch in per_sent]
    r = {"label": label, "share": total_painted / max(1, total_sent), "worst": min(shares), "cores": cores,
         "ms_per_frame": 1000 * (c1 - c0) / max(1, total_painted), "kinds": kinds,
         "median": statistics.median(delays) if delays else float("nan"),
         "p99": percentile(delays, 99) if delays else float("nan")}
    print(f"[{label}] channels {a.channels}, {seconds:.0f} s measured after {a.warmup} s, work folder {work}")
    print(f"[{label}] {shown(a)}" + (f", pane 0 at {pane_place(work)}" if a.fullscreen else ""))
    print(f"[{label}] viewer CPU: {cores:.3f} cores (" +
          ", ".join(f"{k} {v:.3f}" for k, v in kinds.items()) + f"), {r['ms_per_frame']:.3f} ms per painted frame")
    print(f"[{label}] the other threads by name (cores): " +
          ", ".join(f"{k} {v:.3f}" for k, v in sorted(others.items(), key=lambda kv: -kv[1]) if v >= 0.005))
    print(f"[{label}] {paints_per_picture(work)}")
    print(f"[{label}] viewer resident memory: first {rss[0][1]:.1f} MiB, last {rss[-1][1]:.1f} MiB, "
          f"max {max(v for _, v in rss):.1f} MiB")
    marks, next_mark = [], 0.0
    for t, v in rss:
        if t >= next_mark:
            marks.append(f"{t:.0f}s {v:.1f}")
            next_mark += max(10.0, seconds / 10)
    print(f"[{label}] resident memory over the run (MiB): " + ", ".join(marks))
    print(f"[{label}] frames sent {total_sent}, painted {total_painted} ({100 * r['share']:.2f}%), worst channel "
          f"{100 * r['worst']:.2f}%")
    print(f"[{label}] per channel sent/painted: " + " ".join(f"{ch}:{per_sent[ch]}/{per_painted[ch]}" for ch in per_sent))
    if delays:
        print(f"[{label}] delay last chunk sent -> painted: median {r['median']:.1f} ms, "
              f"99th percentile {r['p99']:.1f} ms, max {max(delays):.1f} ms")
    drops = 0
    with open(frames_log) as f:
        for line in f:
            p = line.split()
            if len(p) >= 5 and p[4] == "DRP":
                drops += 1
    print(f"[{label}] frames the server dropped for a slow client: {drops}")
    if record:
        report_recording(a, work, frames_log, cores, total_sent / (seconds - 0.5), (rc1 - rc0) / (r1 - r0),
                         rec_start_us, rec_end_us)
    return r


def ask_stats(viewer):
    viewer.stdin.write(b"stats\n")
    viewer.stdin.flush()


def paints_per_picture(work):
    """The UI thread's paints of the panes' pictures per new picture painted over the measured
    window, from the control's two "stats" readouts (a pane painted again without a new picture
    costs a copy of its picture for nothing)."""
    readouts, current = [], {}
    with open(os.path.join(work, "viewer.out")) as f:
        for line in f:
            p = line.split()
            if p and p[0] == "stats":
                current[int(p[1])] = [int(v) for v in p[2:]]
            elif p == ["ok"] and current:
                readouts.append(current)
                current = {}
    if len(readouts) < 2 or any(len(v) < 3 for v in readouts[0].values()):
        return "paints per new picture: not reported by this build"
    a, b = readouts[0], readouts[-1]
    painted = sum(b[ch][1] - a[ch][1] for ch in b)
    paints = sum(b[ch][2] - a[ch][2] for ch in b)
    return f"paints of the panes' pictures {paints} for {painted} new pictures ({paints / max(1, painted):.2f} each)"


def shown(a):
    if a.fullscreen:
        return f"layout {a.layout}, full screen, screen {a.screen}, panes of {PANE_W} x {PANE_H}"
    return f"layout 4x4 in the window, panes of {PANE_W} x {PANE_H}"


def pane_place(work):
    """Where the viewer said pane 0 is (x, y, width, height), as the control printed it."""
    with open(os.path.join(work, "viewer.out")) as f:
        for line in f:
            p = line.split()
            if p and p[0] == "where":
                return f"({p[1]}, {p[2]}) {p[3]} x {p[4]}"
    return "unknown"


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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("viewer")
    ap.add_argument("sim")
    ap.add_argument("--channels", type=int, default=16)
    ap.add_argument("--seconds", type=int, default=60)
    ap.add_argument("--warmup", type=int, default=5)
    ap.add_argument("--stream")
    ap.add_argument("--work")
    ap.add_argument("--compare", action="append", default=[], metavar="[LABEL=]VIEWER",
                    help="another viewer, measured the same way in the same run (may be given again)")
    ap.add_argument("--rounds", type=int, default=1)
    ap.add_argument("--record", action="store_true")
    ap.add_argument("--fullscreen", action="store_true")
    ap.add_argument("--screen", default="1280x1024", help="the X server's screen, WxH")
    a = ap.parse_args()
    a.layout = layout_for(a.channels) if a.fullscreen else "4x4"
    set_geometry(a)

    a.work = a.work or tempfile.mkdtemp(prefix="vuro-live-bench.")
    os.makedirs(a.work, exist_ok=True)
    a.stream = a.stream or os.path.join(a.work, "d1.m4v")
    make_stream(a.stream)
    load = os.getloadavg()
    print(f"load average at the start: {load[0]:.1f} {load[1]:.1f} {load[2]:.1f} on {os.cpu_count()} cores")

    subjects = [("viewer", a.viewer)]
    for k, c in enumerate(a.compare):
        label, _, path = c.rpartition("=")
        subjects.append((label or f"compare{k + 1}", path))
    results = []
    for n in range(a.rounds):
        ref = run_ffmpeg(a, "ffmpeg")
        runs = []
        # Alternate which viewer goes first, so neither always meets the machine as the other left it.
        for k, (label, path) in enumerate(subjects if n % 2 == 0 else subjects[::-1]):
            r = run_viewer(a, label, path, a.record and label == "viewer")
            if r:
                runs.append(r)
        results.append((ref, runs))

    print(f"\nsummary, {a.channels} channels of 720x576 MPEG-4 at {FPS} fps, {shown(a)}, {a.seconds} s each:")
    for n, (ref, runs) in enumerate(results):
        print(f"round {n + 1}: ffmpeg {100 * ref['share']:.2f}% delivered, {ref['cores']:.3f} cores, "
              f"{ref['ms_per_frame']:.3f} ms per frame")
        for r in runs:
            print(f"  {r['label']}: painted {100 * r['share']:.2f}% (worst channel {100 * r['worst']:.2f}%), delay "
                  f"median {r['median']:.0f} ms, p99 {r['p99']:.0f} ms, {r['cores']:.3f} cores (decode thread "
                  f"{r['kinds']['decode']:.3f}), {r['ms_per_frame']:.3f} ms per painted frame; against ffmpeg: "
                  f"share painted x{r['share'] / ref['share']:.3f}, cores x{r['cores'] / ref['cores']:.2f}, "
                  f"CPU per frame x{r['ms_per_frame'] / ref['ms_per_frame']:.2f}")
    return 0


sys.exit(main())
