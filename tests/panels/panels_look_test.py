#!/usr/bin/env python3
"""The eight control panels in the real viewer, as the operator sees them after login: each tab header
clicked with the real pointer, a screenshot of the whole screen, and pixels read with ImageMagick at
known points: the keys' pictures in their places, the sliders' thumbs, the I/O squares, the fields
and labels, and the console strip around the panel.
usage: panels_look_test.py VIEWER ART_DIR SHOTS_DIR"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tools"))
from viewer import (Viewer, crop, differing_pixels, image_size, pixel, run, screenshot,  # noqa: E402
                    window_geometry, window_name)

BIN, ART, SHOTS = sys.argv[1], sys.argv[2], sys.argv[3]
os.makedirs(SHOTS, exist_ok=True)
ROOT = os.environ["VURO_TEST_ROOT"]
MAIN_TITLE = "Vuro II Viewer 1.0.3.5"
PANEL = (5, 920)  # the panels' corner in the main window
TAB_X = [0, 102, 204, 306, 408, 510, 646, 782]
TAB_Y = 999
SELECTED_TAB = [131, 134, 137, 140, 143, 546, 532, 578]
GREY = (150, 150, 150)

failures = []


def fail(msg):
    failures.append(msg)
    print("FAIL:", msg)


def art(rid):
    return os.path.join(ART, f"{rid}.png")


def white_pixels(path):
    out = run("convert", path, "-fill", "black", "+opaque", "white", "-format", "%[fx:mean*w*h]", "info:")
    return round(float(out))


def shows(shot, rid, x, y, what, shaped=False):
    """The picture of a resource at a point of the main window, pixel for pixel. A shaped window (a
    tab header) leaves its white pixels out, and the General header's corner is the main window's,
    whose edge may fall a pixel or two otherwise: those may show what lies behind."""
    w, h = image_size(art(rid))
    part = crop(shot, X0 + x, Y0 + y, w, h, os.path.join(ROOT, f"part-{rid}-{x}-{y}.png"))
    n = differing_pixels(part, art(rid))
    if n > (white_pixels(art(rid)) + w * h // 50 if shaped else 0):
        fail(f"{what}: picture {rid} not shown at ({x},{y}): {n} pixels differ")


def grey_thumb(shot, x, y, what, left=0):
    """A slider whose groove starts at (x, y) shows the grey thumb (276) with its left edge at `left`."""
    want = pixel(art(276), 4, 8)
    got = pixel(shot, X0 + x + left + 4, Y0 + y + 8)
    if got != want:
        fail(f"{what}: no grey thumb at ({x + left + 4},{y + 8}): {got}, want {want}")


def has_text(shot, x, y, w, h, what):
    """Label grey in a rectangle: the label's text is there."""
    part = crop(shot, X0 + x, Y0 + y, w, h, os.path.join(ROOT, "label.png"))
    out = run("convert", part, "-fuzz", "22%", "-fill", "white", "-opaque", "rgb(150,150,150)", "-fill", "black",
              "+opaque", "white", "-format", "%[fx:mean*w*h]", "info:").strip()
    if float(out) < 8:
        fail(f"{what}: no label text in ({x},{y},{w},{h})")


def at_panel(x, y):
    return PANEL[0] + x, PANEL[1] + y


v = Viewer(BIN).start()
main = v.wait_window(MAIN_TITLE, 30)
if not main:
    print(v.log_text())
    sys.exit("FAIL: no main window")
prompt = None
end = time.time() + 30
while time.time() < end and not prompt:
    others = [w for w in v.windows() if w != main and window_name(w) != MAIN_TITLE]
    if others:
        time.sleep(0.5)
        prompt = others[-1]
    time.sleep(0.1)
if not prompt:
    v.stop()
    sys.exit("FAIL: no password prompt")
v.type_into(prompt, "quoxe")
end = time.time() + 20
while time.time() < end and prompt in v.windows():
    time.sleep(0.1)
time.sleep(1.5)
# The main window as it is now (the toolkit may have made its window anew while styling it).
main = v.wait_window(MAIN_TITLE, 10)
X0, Y0, W, H = window_geometry(main)
if (W, H) != (1280, 1024):
    fail(f"main window is {W}x{H}")
skin = art(129)

checks = {}


def general(s):
    keys = [(150, 20), (153, 61), (158, 94), (172, 133), (563, 173), (513, 206), (510, 239), (570, 272),
            (186, 310), (162, 348)]  # on-screen texts start on: its pressed picture
    for rid, x in keys:
        shows(s, rid, *at_panel(x, 16), "General")


def record(s):
    # Before any channel has video only the schedule key is enabled.
    for rid, x in [(265, 20), (253, 53), (254, 86), (271, 125), (262, 158)]:
        shows(s, rid, *at_panel(x, 16), "Record")


def image(s):
    for x in (23, 150, 277, 404, 531, 658):
        grey_thumb(s, *at_panel(x, 30), "Image")
    for x, y, w, h in [(23, 15, 60, 20), (23, 45, 20, 20), (104, 45, 20, 20), (404, 15, 90, 20), (531, 15, 90, 20),
                       (740, 45, 40, 20)]:
        has_text(s, *at_panel(x, y), w, h, "Image")


def ptz(s):
    keys = [(287, 10, 38), (291, 50, 38), (295, 90, 38), (298, 250, 38), (302, 298, 38), (307, 340, 38),
            (315, 490, 33), (311, 520, 33), (315, 590, 33), (311, 620, 33), (315, 690, 33), (311, 720, 33),
            (468, 790, 33), (472, 820, 33), (476, 850, 33), (480, 880, 33), (282, 115, 16), (282, 355, 16)]
    for rid, x, y in keys:
        shows(s, rid, *at_panel(x, y), "PTZ")
    for x in (10, 250):
        fx, fy = at_panel(x, 18)
        if pixel(s, X0 + fx + 3, Y0 + fy + 7) != (255, 255, 255):
            fail(f"PTZ: the field at ({x},18) is not white")
        has_text(s, fx + 10, fy + 1, 80, 13, "PTZ field")
    for x, y, w in [(500, 13, 30), (595, 13, 40), (708, 13, 70), (812, 13, 70)]:
        has_text(s, *at_panel(x, y), w, 15, "PTZ")


def panel_pixels(shot):
    """All pixels of the panel's rectangle at once, as (x, y) in the panel -> (r, g, b)."""
    px, py = at_panel(0, 0)
    raw = subprocess.run(["convert", shot, "-crop", f"975x80+{X0 + px}+{Y0 + py}", "+repage", "-depth", "8", "rgb:-"],
                         capture_output=True, check=True).stdout
    return lambda x, y: tuple(raw[(y * 975 + x) * 3:(y * 975 + x) * 3 + 3])


def io(s):
    at = panel_pixels(s)
    for ch in range(16):
        bx, by = 30 + 120 * (ch % 8), 17 if ch < 8 else 49
        for j in range(12):
            x, y = (bx + 10 * j, by) if j < 8 else (bx + 10 * j - 60, by + 10)
            if at(x + 5, y + 5) != GREY:
                fail(f"I/O: square {ch}/{j} is not grey")
            if at(x, y) != (0, 0, 0) or at(x + 9, y + 9) != (0, 0, 0):
                fail(f"I/O: square {ch}/{j} has no black frame")
        has_text(s, *at_panel(45 + 120 * (ch % 8), 4 if ch < 8 else 37), 50, 12, f"I/O label {ch + 1}")


def audio(s):
    shows(s, 554, *at_panel(20, 16), "Audio")
    shows(s, 550, *at_panel(210, 16), "Audio")
    grey_thumb(s, *at_panel(77, 25), "Audio speaker")
    grey_thumb(s, *at_panel(265, 25), "Audio microphone")
    has_text(s, *at_panel(89, 9), 80, 15, "Audio")
    has_text(s, *at_panel(290, 9), 80, 15, "Audio")


def motion_detection(s):
    shows(s, 536, *at_panel(20, 16), "Motion Detection")
    shows(s, 573, *at_panel(110, 16), "Motion Detection")
    # At sensitivity 4 of 7 the thumb's left edge is at trunc(4/7 x 95) = 54.
    grey_thumb(s, *at_panel(210, 25), "Motion Detection sensitivity", left=54)
    has_text(s, *at_panel(222, 9), 80, 15, "Motion Detection")


def motion_tracking(s):
    shows(s, 580, *at_panel(20, 16), "Motion Tracking")


PANELS = [("general", general), ("record", record), ("image", image), ("ptz", ptz), ("io", io), ("audio", audio),
          ("motion-detection", motion_detection), ("motion-tracking", motion_tracking)]

for tab, (name, check) in enumerate(PANELS):
    run("xdotool", "mousemove", str(X0 + TAB_X[tab] + 40), str(Y0 + TAB_Y + 12), "click", "1")
    run("xdotool", "mousemove", str(X0 + 1270), str(Y0 + 5))  # the pointer off the panel and its header
    time.sleep(0.8)
    shot = screenshot(os.path.join(ROOT, f"panel-{tab}-{name}.png"))
    shutil.copyfile(shot, os.path.join(SHOTS, f"panel-{tab}-{name}.png"))
    before = len(failures)
    check(shot)
    shows(shot, SELECTED_TAB[tab], TAB_X[tab], TAB_Y, f"{name} header", shaped=True)
    # Around the panel the console strip of the skin shows, seamless with the panel's own face.
    for x, y in [(7, 930), (300, 995), (975, 925), (700, 986)]:
        if pixel(shot, X0 + x, Y0 + y) != pixel(skin, x, y):
            fail(f"{name}: ({x},{y}) is not the skin's pixel")
    print(f"{name}: {'ok' if len(failures) == before else 'FAILED'}")

if v.proc.poll() is not None:
    fail("the viewer ended")
v.stop()
if failures:
    sys.exit(1)
print("ok: the panels' looks")
