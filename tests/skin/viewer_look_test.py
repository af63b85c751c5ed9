#!/usr/bin/env python3
"""The viewer as a newcomer sees it, under its own X server: the start-up screen, the password
prompt, the main window after login with its clock and disk gauge, and the about box.
Screenshots are kept in the screenshots folder given; the checks read them with ImageMagick.
The clock runs from a time set for the test (libfaketime); the gauge shows the free share of the
volume that holds the test's home folder.
usage: viewer_look_test.py VIEWER ART_DIR SHOTS_DIR"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tools"))
from viewer import DEFAULT_PASSWORD, Viewer, fail, pixel, run, screenshot, window_geometry, window_name  # noqa: E402

BIN, ART, SHOTS = sys.argv[1], sys.argv[2], sys.argv[3]
os.makedirs(SHOTS, exist_ok=True)
ROOT = os.environ["VURO_TEST_ROOT"]
PASSWORD = DEFAULT_PASSWORD  # the defaults file's start-up password
MAIN_TITLE = "Vuro II Viewer 1.0.3.5"
SET_TIME = (2031, 7, 4, 9, 10, 2)  # the clock starts here
FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
STATUS = (1130, 895)  # the status panel's corner in the main window



def shot(name):
    """The whole screen, taken in the run's folder and kept in the screenshots folder."""
    path = screenshot(os.path.join(ROOT, name + ".png"))
    shutil.copyfile(path, os.path.join(SHOTS, name + ".png"))
    return path


def differing_pixels(a, b):
    """ImageMagick's count of differing pixels between two images of one size."""
    r = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    return int(float(r.stderr.split()[0]))


def crop(path, x, y, w, h, name):
    out = os.path.join(ROOT, name + ".png")
    run("convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", out)
    return out


def light_box(path, x, y, w, h):
    """Bounding box (x0, y0, x1, y1) of light pixels in a part of a screenshot, or None."""
    part = crop(path, x, y, w, h, "light")
    out = run("convert", part, "-colorspace", "gray", "-threshold", "60%", "-format", "%@", "info:").strip()
    size, ox, oy = out.split("+")
    bw, bh = (int(n) for n in size.split("x"))
    if bw == 0 or bh == 0 or (bw == w and bh == h):
        return None
    return (x + int(ox), y + int(oy), x + int(ox) + bw, y + int(oy) + bh)


# The clock digit pictures as the panel draws them: each stretched by 3 pixels both ways.
DIGIT_IDS = {d: 452 + d for d in range(9)}
DIGIT_IDS[9] = 451
DIGITS = {}
for d, rid in DIGIT_IDS.items():
    src = os.path.join(ART, f"{rid}.png")
    w, h = (int(n) for n in run("identify", "-format", "%w %h", src).split())
    out = os.path.join(ROOT, f"digit{d}.png")
    run("convert", src, "-filter", "point", "-resize", f"{w + 3}x{h + 3}!", out)
    DIGITS[d] = out
DW, DH = w, h


def read_digit(path, x, y, name):
    part = crop(path, x, y, DW + 3, DH + 3, name)
    scores = sorted((differing_pixels(part, ref), d) for d, ref in DIGITS.items())
    if scores[0][0] > (DW + 3) * (DH + 3) // 10:
        return None  # nothing there that looks like a digit
    return scores[0][1]


def read_group(path, gx, gy, count, name):
    return [read_digit(path, gx + i * (DW + 4), gy, f"{name}{i}") for i in range(count)]


env = {
    "LD_PRELOAD": FAKETIME_LIB,
    "FAKETIME": "@%04d-%02d-%02d %02d:%02d:%02d" % SET_TIME,
    "FAKETIME_DONT_FAKE_MONOTONIC": "1",
    "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "detect_leaks=0") + ":verify_asan_link_order=0",
}
v = Viewer(BIN, env=env).start()

# 1. The start-up screen, up while the main window builds itself.
splash = None
end = time.time() + 30
while time.time() < end and not splash:
    for w in v.windows():
        try:
            if window_geometry(w)[2:] == (420, 240):
                splash = w
        except RuntimeError:
            pass
    if v.proc.poll() is not None:
        fail("the viewer ended", v)
    time.sleep(0.02)
if not splash:
    fail("no start-up screen", v)
x, y, _, _ = window_geometry(splash)
if (x, y) != ((1280 - 420) // 2, (1024 - 240) // 2):
    fail(f"start-up screen at {x},{y}, not centred", v)
path = os.path.join(ROOT, "1-startup-screen.png")
box = None
end = time.time() + 5
while time.time() < end and not box and splash in v.windows():
    # The window is mapped before its first paint has reached the screen.
    if subprocess.run(["import", "-window", splash, path], capture_output=True).returncode == 0:
        box = light_box(path, 0, 90, 420, 60)
    time.sleep(0.03)
shutil.copyfile(path, os.path.join(SHOTS, "1-startup-screen.png"))
if not box or abs((box[0] + box[2]) / 2 - 210) > 3 or abs((box[1] + box[3]) / 2 - 120) > 4:
    fail(f"no centred text line on the start-up screen: {box}", v)

# 2. The password prompt over the main window.
main = None
prompt = None
end = time.time() + 30
while time.time() < end and not prompt:
    ws = v.windows()
    for w in ws:
        if window_name(w) == MAIN_TITLE:
            main = w
    others = [w for w in ws if w != main and w != splash]
    if main and others:
        time.sleep(0.5)
        prompt = others[-1]
    time.sleep(0.1)
if not prompt:
    fail("no password prompt", v)
px, py, pw, ph = window_geometry(prompt)
if (pw, ph) != (208, 94) or (px, py) != ((1280 - 208) // 2, (1024 - 94) // 2):
    fail(f"prompt is {pw}x{ph} at {px},{py}", v)
if splash in v.windows():
    fail("the start-up screen is still up under the prompt", v)
p = shot("2-password-prompt")
ref = crop(os.path.join(ART, "211.png"), 0, 0, 39, 20, "ok-ref")
if differing_pixels(crop(p, px + 113, py + 63, 39, 20, "ok-shown"), ref) > 0:
    fail("the prompt's OK button is not its normal picture", v)
v.type_into(prompt, PASSWORD)

# 3. The main window after login.
end = time.time() + 20
while time.time() < end and prompt in v.windows():
    time.sleep(0.1)
if prompt in v.windows():
    fail("the prompt did not go", v)
time.sleep(1.5)
st = os.statvfs(os.environ["HOME"])
m = shot("3-main-window")
x0, y0, w, h = window_geometry(main)
if (w, h) != (1280, 1024):
    fail(f"main window is {w}x{h}", v)
sx, sy = x0 + STATUS[0], y0 + STATUS[1]
year = read_group(m, sx + 5, sy + 4, 4, "year")
month = read_group(m, sx + 65, sy + 4, 2, "month")
day = read_group(m, sx + 95, sy + 4, 2, "day")
hour = read_group(m, sx + 33, sy + 29, 2, "hour")
minute = read_group(m, sx + 65, sy + 29, 2, "minute")
second = read_group(m, sx + 96, sy + 29, 2, "second")
want = [[int(c) for c in "%04d" % SET_TIME[0]]] + [[int(c) for c in "%02d" % f] for f in SET_TIME[1:5]]
if [year, month, day, hour, minute] != want:
    fail(f"clock shows {year} {month} {day} {hour}:{minute}, want {want}", v)
if None in second or not 2 <= second[0] * 10 + second[1] <= 50:
    fail(f"clock seconds {second}", v)

# The gauge: 37 pixels, filled from its left edge by the free share of the volume.
STATUS_BLUE = (7, 123, 231)
filled = 0
for i in range(1, 36):
    if pixel(m, sx + 85 + i, sy + 62) == STATUS_BLUE:
        filled = i + 1
free_share = st.f_bavail / st.f_blocks
want_fill = int(free_share * 37)
if abs(min(filled, 36) - min(want_fill, 36)) > 1 or (want_fill >= 2) != (filled >= 2):
    fail(f"gauge fills {filled} of 37, the volume is {free_share:.1%} free (want {want_fill})", v)

# The first tab header pressed, the next one normal; channel 1 pressed.
for rid, gx, gy in ((131, 0, 999), (135, 102, 999), (320, 1129, 128)):
    src = os.path.join(ART, f"{rid}.png")
    rw, rh = (int(n) for n in run("identify", "-format", "%w %h", src).split())
    shown = crop(m, x0 + gx, y0 + gy, rw, rh, f"at{rid}")
    if differing_pixels(shown, src) > rw * rh // 50:
        fail(f"picture {rid} is not shown at ({gx},{gy})", v)

# 4. The about box from the system menu (Alt+Space; the fifth entry).
run("xdotool", "windowfocus", "--sync", main)
run("xdotool", "key", "alt+space")
time.sleep(0.5)
for _ in range(5):
    run("xdotool", "key", "Down")
run("xdotool", "key", "Return")
about = None
end = time.time() + 10
while time.time() < end and not about:
    for w in v.windows():
        if window_name(w) == "Vuro II Viewer Information":
            about = w
    time.sleep(0.1)
if not about:
    fail("no about box", v)
time.sleep(0.5)
a = shot("4-about-box")
ax, ay, aw, ah = window_geometry(about)
icon = crop(a, ax + 16, ay + 18, 32, 32, "icon")
face = pixel(a, ax + 5, ay + 5)
plain = os.path.join(ROOT, "plain.png")
run("convert", "-size", "32x32", "xc:rgb(%d,%d,%d)" % face, plain)
if differing_pixels(icon, plain) < 200:
    fail("no icon in the about box", v)
v.key(about, "Return")
end = time.time() + 10
while time.time() < end and about in v.windows():
    time.sleep(0.1)
if about in v.windows():
    fail("Enter did not close the about box", v)
if v.proc.poll() is not None:
    fail("the viewer ended", v)
v.stop()
print("ok: the viewer's look")
