#!/usr/bin/env python3
"""Live video end to end: the simulated server streams a known still picture (a different one per
channel) to four channels; each pane must show its own picture scaled to the pane, with the
on-screen texts where they belong; a snapshot saved through the preview and the save dialog must
be a BMP of the picture's size, in the display's depth, showing the decoded picture.

With "small" each channel streams MPEG-4 of 320 x 240, a size the formats do not name: it is shown
at its own size, stretched to the pane, and its snapshot is of that size.

With "refused" each channel streams MPEG-4 with B-pictures, which the decoder refuses: each pane
must say so, with the decoder's result code, where it would otherwise keep "Connecting...".

With "fullscreen" one channel of MPEG-4 is shown alone full screen (1x1), on a screen larger than
the picture: the screen must show the picture scaled to the whole screen as a bilinear scaler
gives it, pixel centres on pixel centres, and every picture handed to the window must be painted:
once each, by a UI thread that only lays the finished picture on the screen, scaled by the display
thread alone.

usage: live_test.py VIEWER SIM jpeg|mpeg4|small|refused|fullscreen"""
import os
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
from viewer import DEFAULT_PASSWORD, Viewer, run, screenshot, window_geometry, window_name  # noqa: E402

VIEWER, SIM, MEDIA = sys.argv[1], sys.argv[2], sys.argv[3]
ROOT = os.environ["VURO_TEST_ROOT"]
INI = os.path.join(os.environ["XDG_CONFIG_HOME"], "Kelvo", "Vuro.ini")
WORK = os.path.join(ROOT, "live")
os.makedirs(WORK, exist_ok=True)
PASSWORD = DEFAULT_PASSWORD  # the defaults file's start-up password
MAIN_TITLE = "Vuro II Viewer 1.0.3.5"
CHANNELS = 1 if MEDIA == "fullscreen" else 4
PANE_W, PANE_H = 273, 220
WM_USER = 0x400
UM_LAYOUT_1X1, UM_FULL_SCREEN = WM_USER + 42, WM_USER + 46
# The whole screen against the picture scaled by ImageMagick's bilinear (triangle) filter, outside
# the text bands: two implementations of one scaler and the codec's loss. A scaler that samples
# the picture half a source pixel off (top-left on top-left) is about twice as far.
FULL_SCREEN_TOLERANCE = 0.02
PIC_W, PIC_H = (320, 240) if MEDIA == "small" else (720, 576)
# Tolerances, as normalised RMSE of ImageMagick's compare: the pane against the source picture
# scaled by ImageMagick (two different scalers, and for MPEG-4 the codec's loss), and the snapshot
# against the decoded picture (the display's own pixels: 5-6-5 on a 16-bit screen).
PANE_TOLERANCE = 0.03
SNAPSHOT_TOLERANCE = 0.015


def fail(msg, v=None):
    print("FAIL:", msg)
    if v:
        print("--- viewer log ---")
        print(v.log_text()[-4000:])
    sys.exit(1)


def sh(*args):
    return subprocess.run(args, capture_output=True, text=True, check=True).stdout


def depth():
    out = sh("xdpyinfo")
    for line in out.splitlines():
        if "depth of root window" in line:
            return int(line.split()[-2])
    return 24


def make_media():
    """Per channel a still picture (the test pattern in its own hue), its media file, and the
    picture the viewer decodes from it (the reference)."""
    refs, media = [], []
    if MEDIA == "refused":
        # Quarter-sample motion is a stream-wide tool the decoder lacks: every picture is refused.
        path = os.path.join(WORK, "qpel.m4v")
        sh("ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25", "-t", "4",
           "-c:v", "mpeg4", "-flags", "+qpel", "-f", "m4v", path)
        return [path] * CHANNELS, []
    for ch in range(CHANNELS):
        still = os.path.join(WORK, f"still{ch}.png")
        sh("ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=size={PIC_W}x{PIC_H}:rate=25",
           "-frames:v", "1", "-vf", f"hue=h={90 * ch}", still)
        if MEDIA == "jpeg":
            path = os.path.join(WORK, f"ch{ch}.jpg")
            sh("ffmpeg", "-loglevel", "error", "-y", "-i", still, "-q:v", "2", path)
            ref = os.path.join(WORK, f"ref{ch}.png")
            sh("convert", path, ref)
        else:
            # Full screen: finer quantising, so the detail that shows where a scaler samples stays.
            seconds, quality = ("6", "1") if MEDIA == "fullscreen" else ("4", "2")
            path = os.path.join(WORK, f"ch{ch}.m4v")
            sh("ffmpeg", "-loglevel", "error", "-y", "-loop", "1", "-i", still, "-t", seconds, "-r", "25",
               "-c:v", "mpeg4", "-q:v", quality, "-bf", "0", "-g", "25", "-threads", "1", "-flags", "+bitexact",
               "-f", "m4v", path)
            ref = os.path.join(WORK, f"ref{ch}.png")
            sh("ffmpeg", "-loglevel", "error", "-y", "-flags", "+bitexact", "-idct", "xvid", "-i", path,
               "-frames:v", "1", ref)
        media.append(path)
        refs.append(ref)
    return media, refs


def start_sim(media):
    pw = os.path.join(WORK, "pw")
    with open(pw, "w") as f:
        f.write(PASSWORD + "\n")
    args = [SIM, "--admin", "0", "--die-with-parent", "--lifetime", "200", "--log", os.path.join(WORK, "frames.log")]
    for m in media:
        args += ["--channel", f"ctrl=0,video=0,vcrecv=0,vcsend=0,user={PASSWORD},password-file={pw},"
                              f"media={m},fps=10,camera=Cam"]
    sim = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=open(os.path.join(WORK, "sim.err"), "w"), text=True)
    ports = {}
    for line in sim.stdout:
        parts = line.split()
        if parts and parts[0] == "channel":
            ports[int(parts[1])] = dict(zip(parts[2::2], map(int, parts[3::2])))
        if line.strip() == "ready":
            break
    if len(ports) != CHANNELS:
        fail("the simulated server did not start")
    return sim, ports


def write_settings(ports):
    os.makedirs(os.path.dirname(INI), exist_ok=True)
    lines = ["[General]", "AutoConnect=dword:1"]
    for ch, p in ports.items():
        lines += [f"ServerIP{ch}=sz:127.0.0.1", f"ControlPort{ch}=dword:{p['ctrl']}", f"VideoPort{ch}=dword:{p['video']}",
                  f"VCRecvPort{ch}=dword:{p['vcrecv']}", f"VCSendPort{ch}=dword:{p['vcsend']}"]
    with open(INI, "w") as f:
        f.write("\n".join(lines) + "\n")


def windows_of(v):
    return [w for w in v.windows()]


def main_window(v, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        for w in windows_of(v):
            if window_name(w) == MAIN_TITLE:
                return w
        time.sleep(0.1)
    fail("no main window", v)


def new_window(v, known, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        others = [w for w in windows_of(v) if w not in known]
        if others:
            time.sleep(0.4)
            return others[-1]
        time.sleep(0.1)
    return None


def login(v, main_w, timeout=30):
    """Types the start-up password into the prompt over the main window (the start-up screen may
    still be closing when the first window is found)."""
    end = time.time() + timeout
    while time.time() < end:
        prompt = new_window(v, [main_w], timeout=5)
        if prompt:
            try:
                v.type_into(prompt, PASSWORD)
            except RuntimeError:
                time.sleep(0.3)
                continue
            time.sleep(0.5)
            if prompt not in windows_of(v):
                return
        time.sleep(0.2)
    fail("could not log in", v)


def painted_channels(log_path):
    seen = {}
    if os.path.exists(log_path):
        with open(log_path) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3:
                    seen[int(parts[0])] = seen.get(int(parts[0]), 0) + 1
    return seen


def rmse(a, b, region=None):
    args = ["compare", "-metric", "RMSE"]
    if region:
        a2, b2 = a + ".r.png", b + ".r.png"
        sh("convert", a, "-crop", region, "+repage", a2)
        sh("convert", b, "-crop", region, "+repage", b2)
        a, b = a2, b2
    r = subprocess.run(args + [a, b, "null:"], capture_output=True, text=True)
    return float(r.stderr.split("(")[1].split(")")[0])


def bright_pixels(path, region):
    """Pixels near white (every channel above 86%) in a region."""
    out = sh("convert", path, "-crop", region, "+repage", "-channel", "RGB", "-threshold", "86%", "-separate",
             "-evaluate-sequence", "min", "-format", "%[fx:mean*w*h]", "info:")
    return float(out)


def red_span(path, x, y):
    """Width of the red text across the middle band of the pane at (x, y): the centred notices."""
    raw = subprocess.run(["convert", path, "-crop", f"{PANE_W}x40+{x}+{y + PANE_H // 2 - 20}", "+repage", "-depth", "8",
                          "rgb:-"], capture_output=True, check=True).stdout
    cols = [i // 3 % PANE_W for i in range(0, len(raw), 3) if raw[i] > 180 and raw[i + 1] < 80 and raw[i + 2] < 80]
    return max(cols) - min(cols) + 1 if cols else 0


def check_refused(v, main_w):
    """Each pane names the refusal: its notice is far wider than "Connecting..." (about 75 pixels)."""
    wx, wy, _, _ = window_geometry(main_w)
    end = time.time() + 40
    while True:
        shot = screenshot(os.path.join(WORK, "refused.png"))
        spans = [red_span(shot, wx + 19 + PANE_W * (ch % 4), wy + 32 + PANE_H * (ch // 4)) for ch in range(CHANNELS)]
        if all(s > 150 for s in spans):
            print(f"refusal notices {spans} px wide")
            return
        if time.time() > end:
            fail(f"the panes do not say that their streams cannot be decoded (red spans {spans} px)", v)
        time.sleep(0.5)


def screen_size():
    for line in sh("xdpyinfo").splitlines():
        if "dimensions:" in line:
            w, h = line.split()[1].split("x")
            return int(w), int(h)
    fail("no screen size")


def ask(v, command):
    """One command to the viewer's control; the lines of its answer (before "ok")."""
    v.proc.stdin.write(command + "\n")
    v.proc.stdin.flush()
    answer = []
    while True:
        line = v.proc.stdout.readline()
        if not line:
            fail(f"no answer to {command!r}", v)
        line = line.strip()
        if line == "ok" or line.startswith("err"):
            return answer if line == "ok" else fail(f"{command!r}: {line}", v)
        answer.append(line)


def frames_sent(log_path, since_us):
    n = 0
    with open(log_path) as f:
        for line in f:
            p = line.split()
            if len(p) >= 5 and p[2] == "video" and p[3] == ">" and p[4] == "VID" and int(p[0]) >= since_us:
                n += 1
    return n


def helper_cpu(pid):
    """CPU seconds so far of the threads Qt starts for work it spreads over the cores (its pool's
    threads are named so); the viewer's own threads carry names of their own."""
    total = 0.0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if name == "Thread (pooled)":
            total += (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return total


def check_full_screen(v, refs, paint_log):
    """1x1 full screen: the screen is the picture scaled to it, and every picture is painted."""
    sw, sh_ = screen_size()
    for message in (UM_LAYOUT_1X1, UM_FULL_SCREEN):
        ask(v, f"post {message} 0 0")
    end = time.time() + 20
    while True:
        where = ask(v, "where pane 0")[-1].split()
        if where[1:] == ["0", "0", str(sw), str(sh_)]:
            break
        if time.time() > end:
            fail(f"the pane is not full screen: {where}", v)
        time.sleep(0.2)
    time.sleep(1.5)
    # Painted against sent over a few seconds (the simulated server sends 10 a second); and the UI
    # thread's part: each picture painted once, as it was handed over, at the screen's size. A
    # picture painted again, or scaled by the paint, costs the UI thread a whole screen.
    def stats():
        _, _, presented, painted, paints, scaled = ask(v, "stats")[0].split()
        return int(presented), int(painted), int(paints), int(scaled)
    start_us = int(time.monotonic() * 1e6)
    before = sum(painted_channels(paint_log).values())
    s0 = stats()
    c0 = helper_cpu(v.proc.pid)
    time.sleep(4)
    s1 = stats()
    helpers = helper_cpu(v.proc.pid) - c0
    painted = sum(painted_channels(paint_log).values()) - before
    sent = frames_sent(os.path.join(WORK, "frames.log"), start_us)
    presented, new, paints, scaled = (b - a for a, b in zip(s0, s1))
    print(f"full screen {sw} x {sh_}: {painted} pictures painted of {sent} sent; the UI thread painted "
          f"{paints} times for {new} new pictures of {presented} handed to it, {scaled} of them scaling")
    # Every picture handed to the window reaches the screen (a slow UI thread loses the older of
    # two); how many are handed over depends on the build's speed (a sanitizer's is slow).
    if new < presented - 2:
        fail(f"full screen painted {new} of the {presented} pictures handed to the window", v)
    if paints > new + 2 or scaled:
        fail(f"the UI thread painted {paints} times for {new} pictures, scaling {scaled} times", v)
    # The scaling is the display thread's own: none of it spread over helper threads, which would
    # take every core for one pane (a tick or two for anything else that runs meanwhile).
    print(f"helper threads' CPU meanwhile: {helpers:.2f} s")
    if helpers > 0.05:
        fail(f"helper threads spent {helpers:.2f} s of CPU scaling {new} pictures", v)

    shot = screenshot(os.path.join(WORK, "fullscreen.png"))
    scaled = os.path.join(WORK, "fullscreen_ref.png")
    sh("convert", refs[0], "-filter", "Triangle", "-resize", f"{sw}x{sh_}!", scaled)
    # Between the text bands (each about a fifteenth of the height, drawn on the picture and
    # scaled with it).
    band = sh_ // 10
    err = rmse(shot, scaled, f"{sw - 16}x{sh_ - 2 * band}+8+{band}")
    print(f"full screen against the picture scaled to it: {err:.4f}")
    if err > FULL_SCREEN_TOLERANCE:
        fail(f"the full-screen picture differs from the picture scaled to the screen (RMSE {err:.4f})", v)


def main():
    d = depth()
    media, refs = make_media()
    sim, ports = start_sim(media)
    write_settings(ports)
    paint_log = os.path.join(WORK, "paint.log")
    v = Viewer(VIEWER, env={"VURO_PAINT_LOG": paint_log}, log_path=os.path.join(WORK, "viewer.log"))
    v.proc = subprocess.Popen([VIEWER], env=v.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=open(v.log_path, "w"), text=True)
    v.log = open(v.log_path)
    try:
        main_w = main_window(v)
        login(v, main_w)
        if MEDIA == "refused":
            check_refused(v, main_w)
            print("PASS")
            return
        end = time.time() + 60
        while time.time() < end and len(painted_channels(paint_log)) < CHANNELS:
            time.sleep(0.2)
        if len(painted_channels(paint_log)) < CHANNELS:
            fail(f"pictures painted on {sorted(painted_channels(paint_log))} only", v)
        time.sleep(2.5)  # a few more pictures, and the server's time in the texts
        if MEDIA == "fullscreen":
            check_full_screen(v, refs, paint_log)
            print("PASS")
            return

        shot = screenshot(os.path.join(WORK, "screen.png"))
        wx, wy, _, _ = window_geometry(main_w)
        for ch in range(CHANNELS):
            sh("convert", refs[ch], "-resize", f"{PANE_W}x{PANE_H}!", os.path.join(WORK, f"scaled{ch}.png"))
        for ch in range(CHANNELS):
            x, y = wx + 19 + PANE_W * (ch % 4), wy + 32 + PANE_H * (ch // 4)
            pane = os.path.join(WORK, f"pane{ch}.png")
            sh("convert", shot, "-crop", f"{PANE_W}x{PANE_H}+{x}+{y}", "+repage", pane)
            scaled = os.path.join(WORK, f"scaled{ch}.png")
            # The picture between the text bands.
            err = rmse(pane, scaled, f"{PANE_W - 8}x{PANE_H - 56}+4+28")
            print(f"channel {ch}: pane against its picture {err:.4f}")
            if err > PANE_TOLERANCE:
                fail(f"channel {ch}'s pane differs from its picture (RMSE {err:.4f})", v)
            # Its own picture, not another channel's.
            other = rmse(pane, os.path.join(WORK, f"scaled{(ch + 1) % CHANNELS}.png"), f"{PANE_W - 8}x{PANE_H - 56}+4+28")
            if other <= err * 2:
                fail(f"channel {ch}'s pane is as close to channel {(ch + 1) % CHANNELS}'s picture", v)
            # The texts: camera and date top left, channel bottom left, users bottom right.
            # Each is drawn in white outlined in black: its band differs from the picture there.
            for name, region in (("camera and date", "150x16+2+2"), ("channel", "40x16+2+202"),
                                 ("users", "30x16+241+202")):
                diff = rmse(pane, scaled, region)
                print(f"channel {ch}: {name} band {diff:.3f}")
                if diff < 0.1:
                    fail(f"channel {ch}: no {name} text (RMSE {diff:.3f} against the picture alone)", v)

        # Snapshot of the current channel (0): preview, right click, file name.
        known = windows_of(v)
        v.proc.stdin.write("snapshot\n")
        v.proc.stdin.flush()
        preview = new_window(v, known)
        if not preview or window_name(preview) != "Image Capture":
            fail("no snapshot preview", v)
        px, py, pw_, ph = window_geometry(preview)
        if (pw_, ph) != (PIC_W + 1, PIC_H + 29):
            fail(f"preview of {pw_}x{ph}", v)
        run("xdotool", "mousemove", str(px + pw_ // 2), str(py + ph // 2))
        run("xdotool", "click", "3")
        dialog = new_window(v, known)
        if not dialog:
            fail("no save dialog", v)
        target = os.path.join(WORK, "shot")
        v.type_into(dialog, target)
        path = target + ".BMP"
        end = time.time() + 20
        while time.time() < end and not os.path.exists(path):
            time.sleep(0.2)
        if not os.path.exists(path):
            fail("no snapshot file", v)
        time.sleep(0.3)
        ident = sh("identify", "-format", "%m %w %h", path)
        with open(path, "rb") as f:
            head = f.read(54)
        bpp = struct.unpack_from("<H", head, 28)[0]
        print(f"snapshot: {ident}, {bpp} bits per pixel on a {d}-bit display")
        if ident != f"BMP3 {PIC_W} {PIC_H}":
            fail(f"snapshot reads as {ident}", v)
        if bpp != (16 if d == 16 else 32) or struct.unpack_from("<I", head, 10)[0] != 54:
            fail(f"snapshot has {bpp} bits per pixel", v)
        png = os.path.join(WORK, "shot.png")
        sh("convert", path, png)
        err = rmse(png, refs[0], f"{PIC_W - 8}x{PIC_H * 5 // 6}+4+{PIC_H // 12}")
        print(f"snapshot against the decoded picture {err:.4f}")
        if err > SNAPSHOT_TOLERANCE:
            fail(f"snapshot differs from the decoded picture (RMSE {err:.4f})", v)
        # The snapshot holds the texts the surface held.
        if bright_pixels(png, "300x30+6+6") < bright_pixels(refs[0], "300x30+6+6") + 20:
            fail("snapshot without its texts", v)
    finally:
        v.stop()
        sim.terminate()
        sim.wait(timeout=10)
    print("PASS")


main()
