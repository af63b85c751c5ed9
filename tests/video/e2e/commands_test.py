#!/usr/bin/env python3
"""The operator's controls reach the server, end to end: the real viewer under its own X server
against the simulated server, driven with xdotool. The server's frame log is the oracle for what
arrived, ImageMagick for what the pane shows.

- the PTZ pad: a press of a direction sends it, its release the stop;
- the speed slider dragged to its ends and to its middle sends its position, which its tool tip
  shows;
- the motion area: editing shows the grid with the cells outside the area hatched; a left drag
  paints cells into the area, a click toggles one, a right drag takes cells out; ending the edit
  sends the 54-byte mask of exactly those cells; with motion detection on, cells marked by the
  server's motion status and in the area get a red outline over the picture, the others none.

The panels are not part of this test: their messages are posted to the main dialog as the panels
post them.

usage: commands_test.py VIEWER SIM"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
from sim_server import SimServer  # noqa: E402
from viewer import Failed, check, wait_until, DEFAULT_PASSWORD, Viewer, log_in, run, screenshot  # noqa: E402

VIEWER, SIM = sys.argv[1], sys.argv[2]
ROOT = os.environ["VURO_TEST_ROOT"]
INI = os.path.join(os.environ["XDG_CONFIG_HOME"], "Kelvo", "Vuro.ini")
WORK = os.path.join(ROOT, "commands")
os.makedirs(WORK, exist_ok=True)
PASSWORD = DEFAULT_PASSWORD  # the defaults file's start-up password
WM_USER = 0x400
UM_MOTION_DETECTION_ON = WM_USER + 65
UM_MOTION_AREA_EDIT_ON = WM_USER + 67
UM_MOTION_AREA_EDIT_OFF = WM_USER + 68
PIC_W, PIC_H = 720, 576
GREY = "0x808080"


def sh(*args):
    return subprocess.run(args, capture_output=True, text=True, check=True).stdout


class Harness:
    """The viewer with its control on standard input."""

    def __init__(self):
        self.v = Viewer(VIEWER, log_path=os.path.join(WORK, "viewer.log"))
        self.v.proc = subprocess.Popen([VIEWER], env=self.v.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=open(self.v.log_path, "w"), text=True)
        self.v.log = open(self.v.log_path)

    def command(self, text):
        self.v.proc.stdin.write(text + "\n")
        self.v.proc.stdin.flush()
        lines = []
        while True:
            line = self.v.proc.stdout.readline()
            check(line, f"the viewer ended during {text!r}")
            line = line.strip()
            if line == "ok":
                return lines
            check(not line.startswith("err"), f"{text!r}: {line}")
            lines.append(line)

    def where(self, what):
        x, y, w, h = (int(v) for v in self.command("where " + what)[0].split()[1:])
        return x, y, w, h

    def post(self, message, wparam=0, lparam=0):
        self.command(f"post {message} {wparam} {lparam}")


def now():
    return time.clock_gettime(time.CLOCK_MONOTONIC)


def write_settings(ports):
    os.makedirs(os.path.dirname(INI), exist_ok=True)
    with open(INI, "w") as f:
        f.write("\n".join(["[General]", "AutoConnect=dword:1", "ServerIP0=sz:127.0.0.1",
                           f"ControlPort0=dword:{ports['ctrl']}", f"VideoPort0=dword:{ports['video']}",
                           f"VCRecvPort0=dword:{ports['vcrecv']}", f"VCSendPort0=dword:{ports['vcsend']}"]) + "\n")


def xdo(*args):
    run("xdotool", *[str(a) for a in args])


def mean_rgb(shot, x, y, w, h):
    out = sh("convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-format",
             "%[fx:mean.r*255] %[fx:mean.g*255] %[fx:mean.b*255]", "info:")
    return tuple(float(v) for v in out.split())


def max_excess(shot, x, y, w, h, over, under):
    """The largest excess of one colour channel (0 red, 1 green, 2 blue) over another of any pixel
    in the region."""
    raw = subprocess.run(["convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
                         capture_output=True, check=True).stdout
    return max(raw[i + over] - raw[i + under] for i in range(0, len(raw), 3))


def max_red_excess(shot, x, y, w, h):
    return max_excess(shot, x, y, w, h, 0, 1)


class Pane:
    """Picture coordinates to the screen for the pane that shows the picture stretched."""

    def __init__(self, rect):
        self.x, self.y, self.w, self.h = rect

    def at(self, px, py):
        return self.x + px * self.w // PIC_W, self.y + py * self.h // PIC_H

    def cell_middle(self, c, r):
        return self.at(c * 32 + 16, r * 32 + 16)

    def cell_inside(self, c, r):
        """The screen rectangle well inside a cell, clear of its edges."""
        x0, y0 = self.at(c * 32 + 9, r * 32 + 9)
        x1, y1 = self.at(c * 32 + 23, r * 32 + 23)
        return x0, y0, max(1, x1 - x0), max(1, y1 - y0)


def hatched(shot, pane, c, r):
    """Magenta hatching over the grey picture lifts red and blue above green."""
    rr, gg, bb = mean_rgb(shot, *pane.cell_inside(c, r))
    return (rr + bb) / 2 - gg


def cell_bit(c):
    """The byte of its row and the bit of a cell: 0-7 in byte 0, 8-14 in bits 7-1 of byte 1, 15-22
    in byte 2, most significant first."""
    if c < 8:
        return 0, 7 - c
    return (1, 15 - c) if c < 15 else (2, 22 - c)


def mask_of(cells):
    m = bytearray(54)
    for c, r in cells:
        byte, bit = cell_bit(c)
        m[3 * r + byte] |= 1 << bit
    return bytes(m)


def status_block(cells):
    s = bytearray(72)
    for c, r in cells:
        byte, bit = cell_bit(c)
        s[4 * r + byte] |= 1 << bit
        s[4 * r + 1] |= 1  # motion in the row
        s[4 * r + 3] = 1   # the row is valid
    return bytes(s)


def test_pad(h, sim):
    for kind, code in ((6, 22), (0, 20)):  # left, up
        x, y, w, hh = h.where(f"pad {kind}")
        t = now()
        xdo("mousemove", x + w // 2, y + hh // 2)
        xdo("mousedown", 1)
        time.sleep(0.3)
        xdo("mouseup", 1)
        got = wait_until(lambda: len(sim.received("PTZ", t)) >= 2 and sim.received("PTZ", t), 10,
                         f"the pad's press and release (kind {kind})")
        check(got[:2] == [bytes([code]), bytes([41])], f"pad kind {kind} sent {[g.hex() for g in got]}")
        print(f"pad {kind}: PTZ {got[0][0]}, then PTZ {got[1][0]}")


def test_speed(h, sim):
    x, y, w, hh = h.where("speed")
    cy = y + hh // 2
    for target, want in ((x + w + 60, 1000), (x - 60, 0), (x + w // 2, None)):
        t = now()
        xdo("mousemove", x + w // 2, cy)
        xdo("mousedown", 1)
        for step in range(1, 6):
            xdo("mousemove", x + w // 2 + (target - x - w // 2) * step // 5, cy)
            time.sleep(0.05)
        xdo("mouseup", 1)
        got = wait_until(lambda: sim.received("PTZ", t), 10, "the speed command")
        check(len(got[-1]) == 3 and got[-1][0] == ord("i"), f"speed sent {got[-1].hex()}")
        value = got[-1][1] | got[-1][2] << 8
        position, tip = h.command("speed")[0].split()[1:3]
        print(f"speed slider to {target - x}: sent {value}, position {position}, tip {tip}")
        check(want is None or value == want, f"speed {value}, not {want}")
        check(str(value) == position == tip, f"sent {value}, the slider stands at {position}, its tip says {tip}")
        if want is None:
            check(0 < value < 1000, f"the middle of the slider sent {value}")


def test_motion_area(h, sim, pane):
    shots = os.path.join(WORK, "shots")
    os.makedirs(shots, exist_ok=True)
    h.post(UM_MOTION_AREA_EDIT_ON)
    time.sleep(1.0)
    shot = screenshot(os.path.join(shots, "editing.png"))
    # The server's area starts empty: every cell is outside it, hatched.
    for c, r in ((3, 6), (12, 8), (20, 12)):
        check(hatched(shot, pane, c, r) > 12, f"cell {c},{r} not hatched while editing ({hatched(shot, pane, c, r):.1f})")

    # A left drag along row 6 from cell 3 to cell 9, a click on cell 12 of row 8, and a right drag
    # over cells 5 and 6 of row 6.
    x, y = pane.cell_middle(3, 6)
    xdo("mousemove", x, y)
    xdo("mousedown", 1)
    for c in range(3, 10):
        for part in (8, 16, 24):
            xdo("mousemove", *pane.at(c * 32 + part, 6 * 32 + 16))
            time.sleep(0.02)
    xdo("mouseup", 1)
    xdo("mousemove", *pane.cell_middle(12, 8))
    xdo("click", 1)
    xdo("mousemove", *pane.cell_middle(5, 6))
    xdo("mousedown", 3)
    for part in range(4, 28, 4):
        xdo("mousemove", *pane.at(5 * 32 + part * 2, 6 * 32 + 16))
        time.sleep(0.02)
    xdo("mousemove", *pane.cell_middle(6, 6))
    xdo("mouseup", 3)
    time.sleep(1.0)
    area = {(3, 6), (4, 6), (7, 6), (8, 6), (9, 6), (12, 8)}
    shot = screenshot(os.path.join(shots, "edited.png"))
    for c, r in sorted(area | {(5, 6), (6, 6), (10, 6), (2, 6), (12, 7), (11, 8)}):
        v = hatched(shot, pane, c, r)
        print(f"cell {c},{r}: hatching {v:.1f}")
        if (c, r) in area:
            check(v < 4, f"cell {c},{r} is in the area but still hatched ({v:.1f})")
        else:
            check(v > 12, f"cell {c},{r} is outside the area but not hatched ({v:.1f})")

    # Between two cells of the area the grid line shows green (elsewhere the hatched cells' outlines
    # cover it).
    gx, gy = pane.at(4 * 32, 6 * 32 + 16)
    green = max_excess(shot, gx - 2, gy - 2, 5, 5, 1, 0)
    check(green > 25, f"no green grid line between cells 3 and 4 of row 6 ({green})")

    t = now()
    h.post(UM_MOTION_AREA_EDIT_OFF)
    got = wait_until(lambda: sim.received("SDM", t), 10, "the motion area command")
    want = b"A" + mask_of(area)
    check(got[-1] == want, f"sent SDM {got[-1].hex()}, not {want.hex()}")
    print("sent the mask of", sorted(area))
    time.sleep(1.0)
    shot = screenshot(os.path.join(shots, "applied.png"))
    for c, r in ((5, 6), (20, 12)):
        check(abs(hatched(shot, pane, c, r)) < 4, f"cell {c},{r} still hatched after the edit")
    return area


def test_motion_overlay(h, sim, pane, area):
    # The server marks motion in two cells of the area and one outside it.
    marked = {(3, 6), (12, 8), (5, 6)}
    sim.command("motion 0 " + status_block(marked).hex())
    t = now()
    h.post(UM_MOTION_DETECTION_ON)
    wait_until(lambda: sim.received("SDM", t), 10, "the motion detection command")
    check(sim.received("SDM", t)[-1] == bytes([0x40, 1]), "motion detection on is not SDM 40 01")
    time.sleep(1.5)
    shot = screenshot(os.path.join(os.path.join(WORK, "shots"), "motion.png"))
    def outline_red(c, r):
        # The cell with a margin of a few picture pixels: its four outline edges are in it.
        x0, y0 = pane.at(c * 32 - 3, r * 32 - 3)
        x1, y1 = pane.at(c * 32 + 35, r * 32 + 35)
        return max_red_excess(shot, x0, y0, x1 - x0, y1 - y0)

    for c, r in sorted(marked) + [(8, 6)]:
        red = outline_red(c, r)
        print(f"cell {c},{r}: outline red {red}")
        if (c, r) in area and (c, r) in marked:
            check(red > 60, f"marked cell {c},{r} of the area has no red outline ({red})")
        else:
            check(red < 15, f"cell {c},{r} ({'marked' if (c, r) in marked else 'unmarked'}) is outlined ({red})")


def main():
    grey = os.path.join(WORK, "grey.jpg")
    sh("ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", f"color=c={GREY}:s={PIC_W}x{PIC_H}", "-frames:v",
       "1", "-q:v", "2", grey)
    sim = SimServer(SIM, [{"user": PASSWORD, "password": PASSWORD, "media": grey, "fps": 10, "keepalive": 0}], WORK,
                    lifetime=200, error=Failed)
    write_settings(sim.ports[0])
    h = Harness()
    try:
        check(log_in(h.v, PASSWORD), "could not log in")
        # Logged in with full rights: the pad is enabled once the level has been reported; the
        # first pictures are shown.
        wait_until(lambda: sim.received("LGN"), 30, "the control login")
        time.sleep(3)
        pane = Pane(h.where("pane 0"))
        test_pad(h, sim)
        test_speed(h, sim)
        area = test_motion_area(h, sim, pane)
        test_motion_overlay(h, sim, pane, area)
    except Failed as e:
        print("FAIL:", e)
        print("--- viewer log ---")
        print(h.v.log_text()[-4000:])
        sys.exit(1)
    finally:
        h.v.stop()
        sim.stop()
    print("PASS")


main()
