#!/usr/bin/env python3
"""The eight control panels in the real viewer, as the operator sees them after login: each tab header
clicked with the real pointer, a screenshot of the whole screen, and pixels read with ImageMagick at
known points: the keys' pictures in their places, the sliders' thumbs, the I/O squares, the fields
and labels, and the console strip around the panel. With a simulated server, the panels then show
a connected channel's real state, and the PTZ panel's preset list is used with the real pointer.
usage: panels_look_test.py VIEWER ART_DIR SHOTS_DIR [SIM]"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tools"))
from sim_server import log_received  # noqa: E402
from viewer import (DEFAULT_PASSWORD, Viewer, crop, differing_pixels, image_size, pixel, run, screenshot,  # noqa: E402
                    window_geometry, window_name)

BIN, ART, SHOTS = sys.argv[1], sys.argv[2], sys.argv[3]
SIM = sys.argv[4] if len(sys.argv) > 4 else None
os.makedirs(SHOTS, exist_ok=True)
ROOT = os.environ["VURO_TEST_ROOT"]
SIM_LOG = os.path.join(ROOT, "sim-frames.log")
MAIN_TITLE = "Vuro II Viewer 1.0.3.5"
PANEL = (5, 920)  # the panels' corner in the main window
TAB_X = [0, 102, 204, 306, 408, 510, 646, 782]
TAB_Y = 999
SELECTED_TAB = [131, 134, 137, 140, 143, 546, 532, 578]
GREY = (150, 150, 150)

failures = []


def fail(msg):
    failures.append(msg)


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


def start_sim():
    """One simulated server, its admin commands on its standard input; the viewer's settings
    connect channel 0 to it at start-up."""
    pw = os.path.join(ROOT, "sim-pw")
    with open(pw, "w") as f:
        f.write("quoxe\n")
    proc = subprocess.Popen([SIM, "--channel", f"ctrl=0,video=0,vcrecv=0,vcsend=0,user=quoxe,password-file={pw}",
                             "--stdin", "--log", SIM_LOG, "--lifetime", "110", "--die-with-parent", "--quiet"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    ports = {}
    for line in proc.stdout:
        w = line.split()
        if w and w[0] == "channel":
            ports = {w[i]: int(w[i + 1]) for i in range(2, len(w), 2)}
        if w == ["ready"]:
            break
    ini = os.path.join(os.environ["XDG_CONFIG_HOME"], "Kelvo", "Vuro.ini")
    os.makedirs(os.path.dirname(ini), exist_ok=True)
    with open(ini, "w") as f:
        f.write("[General]\nAutoConnect=dword:1\nServerIP0=sz:127.0.0.1\n")
        for key, port in (("ControlPort0", "ctrl"), ("VideoPort0", "video"), ("VCRecvPort0", "vcrecv"),
                          ("VCSendPort0", "vcsend")):
            f.write(f"{key}=dword:{ports[port]}\n")
    return proc


def admin(proc, command):
    proc.stdin.write(command + "\n")
    proc.stdin.flush()
    for line in proc.stdout:
        if line.strip() == "ok":
            return
        if line.startswith("err"):
            raise RuntimeError(f"simulator: {command}: {line.strip()}")


sim = start_sim() if SIM else None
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
v.type_into(prompt, DEFAULT_PASSWORD)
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
    # The program's sound streams start at full volume, level 10 of 10: the thumb's left edge at 95.
    grey_thumb(s, *at_panel(77, 25), "Audio speaker", left=95)
    grey_thumb(s, *at_panel(265, 25), "Audio microphone", left=95)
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

def click_tab(tab):
    run("xdotool", "mousemove", str(X0 + TAB_X[tab] + 40), str(Y0 + TAB_Y + 12), "click", "1")
    run("xdotool", "mousemove", str(X0 + 1270), str(Y0 + 5))  # the pointer off the panel and its header
    time.sleep(0.8)


def take(name):
    shot = screenshot(os.path.join(ROOT, name + ".png"))
    shutil.copyfile(shot, os.path.join(SHOTS, name + ".png"))
    return shot


def idle():
    for tab, (name, check) in enumerate(PANELS):
        click_tab(tab)
        shot = take(f"panel-{tab}-{name}")
        before = len(failures)
        check(shot)
        shows(shot, SELECTED_TAB[tab], TAB_X[tab], TAB_Y, f"{name} header", shaped=True)
        # Around the panel the console strip of the skin shows, seamless with the panel's own face.
        for x, y in [(7, 930), (300, 995), (975, 925), (700, 986)]:
            if pixel(shot, X0 + x, Y0 + y) != pixel(skin, x, y):
                fail(f"{name}: ({x},{y}) is not the skin's pixel")
        print(f"{name}: {'ok' if len(failures) == before else 'FAILED'}")


def until(check, timeout, name):
    """Screenshots until a check passes (failures it records are dropped until the last try)."""
    end = time.time() + timeout
    while True:
        before = len(failures)
        shot = take(name)
        check(shot)
        if len(failures) == before or time.time() > end:
            return shot
        del failures[before:]
        time.sleep(0.5)


def thumb_on(at, x, y, rid):
    """Whether the thumb picture shows somewhere along the groove at (x, y) of the panel."""
    want = pixel(art(rid), 4, 8)
    return any(at(x + i, y + 8) == want for i in range(4, 100))


def two_position_sliders():
    """Camera Flip and PT Direction dragged from their thumb three quarters along the track, Rate
    Control clicked on its track at seven tenths: each goes to its far position, and the server
    gets the setting's command for it."""
    since = time.clock_gettime(time.CLOCK_MONOTONIC)
    for x, drag in ((150, True), (277, True), (404, False)):
        sx, sy = at_panel(x, 30)
        low, y = X0 + sx + 4, Y0 + sy + 8  # the thumb's centre at position 0; 95 pixels to position 1
        if drag:
            steps = [a for k in (24, 48, 71) for a in ("sleep", "0.05", "mousemove", str(low + k), str(y))]
            run("xdotool", "mousemove", str(low), str(y), "sleep", "0.1", "mousedown", "1", *steps, "sleep", "0.1",
                "mouseup", "1")
        else:
            run("xdotool", "mousemove", str(low + 67), str(y), "sleep", "0.1", "click", "1")
        time.sleep(0.3)
    run("xdotool", "mousemove", str(X0 + 1270), str(Y0 + 5))
    want = [bytes([26, 1]), bytes([27, 1]), bytes([21, 1])]
    end = time.time() + 10
    got = []
    while time.time() < end:
        got = log_received(SIM_LOG, "SDC", since)
        if all(w in got for w in want):
            return
        time.sleep(0.3)
    fail(f"Image: the two-position sliders sent {[list(g) for g in got]}, want {[list(w) for w in want]}")


def connected():
    """Channel 0 logged in at full rights with video: every panel shows its state."""
    click_tab(0)
    until(lambda s: (shows(s, 148, *at_panel(20, 16), "General connect (connected)"),
                     shows(s, 185, *at_panel(310, 16), "General setup (in use)")), 20, "connected-general")
    click_tab(1)
    until(lambda s: [shows(s, rid, *at_panel(x, 16), "Record") for rid, x in
                     [(266, 20), (256, 53), (259, 86), (269, 125), (263, 158)]], 10, "connected-record")
    click_tab(2)

    def image_state(s):
        at = panel_pixels(s)
        # VBR: the quality applies and the bit rate does not.
        for x in (23, 150, 277, 404, 531):
            if not thumb_on(at, x, 30, 277):
                fail(f"Image: the slider at {x} has no blue thumb")
        if not thumb_on(at, 658, 30, 276):
            fail("Image: the bit rate slider has no grey thumb")
    until(image_state, 10, "connected-image")
    two_position_sliders()
    click_tab(5)
    until(lambda s: (shows(s, 555, *at_panel(20, 16), "Audio listen"), shows(s, 551, *at_panel(210, 16), "Audio talk")),
          10, "connected-audio")
    click_tab(6)
    until(lambda s: (shows(s, 537, *at_panel(20, 16), "Motion detection off"),
                     shows(s, 574, *at_panel(110, 16), "Motion area off")), 10, "connected-motion")
    click_tab(7)
    until(lambda s: shows(s, 581, *at_panel(20, 16), "Motion tracking released"), 10, "connected-tracking")

    # Relay outputs 1 and 3 on, sensor inputs 1 and 2 active: the PTZ keys and the I/O squares.
    admin(sim, "relay 0 5")
    admin(sim, "sensor 0 3")
    click_tab(3)
    until(lambda s: [shows(s, rid, *at_panel(x, y), "PTZ") for rid, x, y in
                     [(288, 10, 38), (316, 490, 33), (467, 790, 33), (473, 820, 33), (475, 850, 33), (481, 880, 33),
                      (283, 115, 16)]], 10, "connected-ptz")
    click_tab(4)

    def io_state(s):
        at = panel_pixels(s)
        want = {0: (255, 0, 0), 1: (255, 0, 0), 8: (0, 255, 0), 10: (0, 255, 0)}
        for j in range(12):
            x, y = (30 + 10 * j, 17) if j < 8 else (30 + 10 * j - 60, 27)
            if at(x + 5, y + 5) != want.get(j, GREY):
                fail(f"I/O: channel 1 square {j} is {at(x + 5, y + 5)}")
        if at(30 + 120 + 5, 17 + 5) != GREY:
            fail("I/O: channel 2 is not grey")
    until(io_state, 10, "connected-io")

    # The preset list: opened with its key, an entry chosen with the pointer; the field shows it.
    click_tab(3)
    fx, fy = at_panel(10, 18)
    field_before = crop(take("ptz-field-before"), X0 + fx, Y0 + fy, 100, 15, os.path.join(ROOT, "field0.png"))
    kx, ky = at_panel(115 + 11, 16 + 10)
    run("xdotool", "mousemove", str(X0 + kx), str(Y0 + ky), "click", "1")
    time.sleep(0.8)
    listed = take("ptz-preset-list")
    if pixel(listed, X0 + fx + 50, Y0 + fy + 60) == pixel(skin, fx + 50, fy + 60):
        fail("PTZ: the preset list did not open below its field")
    run("xdotool", "mousemove", str(X0 + fx + 30), str(Y0 + fy + 40), "click", "1")
    time.sleep(0.8)
    after = take("ptz-preset-chosen")
    field_after = crop(after, X0 + fx, Y0 + fy, 100, 15, os.path.join(ROOT, "field1.png"))
    if pixel(after, X0 + fx + 50, Y0 + fy + 60) != pixel(skin, fx + 50, fy + 60):
        fail("PTZ: the preset list is still up after a choice")
    if differing_pixels(field_before, field_after) == 0:
        fail("PTZ: the field still shows PRESET - 0 after choosing another entry")


def report():
    for f in failures:
        print("FAIL:", f)


try:
    if SIM:
        connected()
    else:
        idle()
finally:
    if v.proc.poll() is not None:
        fail("the viewer ended")
    if failures:
        report()
        print(v.log_text()[-3000:])
    v.stop()
    if sim:
        sim.kill()
        sim.wait(timeout=10)
if failures:
    sys.exit(1)
print("ok: the panels' looks")
