#!/usr/bin/env python3
"""The layouts of the real viewer under its own X server, driven by real clicks and keys (xdotool),
checked by screenshots (ImageMagick) and by what the simulated servers received (their frame log
holds every "IMC" the viewer sent).
usage: layout_e2e_test.py VIEWER SIM ART_DIR CASE

Each simulated channel streams a flat JPEG picture of a colour of its own, so a screenshot tells
which channel a pane shows."""
import contextlib
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
from viewer import (DEFAULT_PASSWORD, Failed, Viewer, check, crop, differing_pixels, log_in, run, screenshot, wait_until,  # noqa: E402
                    window_geometry)

BIN, SIM, ART, CASE = sys.argv[1:5]
ROOT = os.environ["VURO_TEST_ROOT"]
INI = os.path.join(os.environ["XDG_CONFIG_HOME"], "Kelvo", "Vuro.ini")
SHOTS = os.environ.get("VURO_SCREENSHOTS", os.path.join(ROOT, "shots"))
os.makedirs(SHOTS, exist_ok=True)
PASSWORD = DEFAULT_PASSWORD  # the defaults file's start-up password

# Layout buttons by kind (1x1, 2x2, 3x3, 4x4, full screen, previous, auto-scan, next): top-left corners.
LAYOUT_BUTTONS = [(1130, 325), (1175, 325), (1220, 325), (1130, 370), (1220, 370), (1130, 415), (1175, 415),
                  (1220, 415)]
CHANNEL_X, CHANNEL_Y = (1129, 1163, 1197, 1231), (128, 163, 200, 235)
RED = (255, 0, 0)
# No red in any of them, so the selection frame is told apart; far enough apart to tell them.
COLOURS = [(40, 96, 160), (40, 160, 60), (170, 170, 40), (120, 40, 160)]


class Sim:
    """vuro-sim with one simulated server per colour, each streaming that colour."""

    def __init__(self, colours):
        self.log_path = os.path.join(ROOT, "sim-frames.log")
        args = [SIM, "--log", self.log_path, "--lifetime", "170", "--die-with-parent", "--quiet"]
        for i, c in enumerate(colours):
            media = os.path.join(ROOT, f"flat{i}.jpg")
            run("convert", "-size", "352x288", f"xc:rgb{c}", "-quality", "95", media)
            args += ["--channel", f"ctrl=0,video=0,vcrecv=0,vcsend=0,user={PASSWORD},password-env=SIM_PW,"
                                  f"media={media},fps=5"]
        env = dict(os.environ, SIM_PW=PASSWORD)
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True, env=env)
        self.ports = []
        for line in self.proc.stdout:
            w = line.split()
            if w and w[0] == "channel":
                self.ports.append({w[i]: int(w[i + 1]) for i in range(2, len(w), 2)})
            elif w == ["ready"]:
                break
        check(len(self.ports) == len(colours), "the simulator did not start")

    def imc(self, ch):
        """Every IMC the server of this channel received: (seconds, value)."""
        out = []
        with open(self.log_path) as f:
            for line in f:
                w = line.split(None, 5)
                if len(w) == 6 and int(w[1]) == ch and w[2] == "ctrl" and w[3] == "<" and w[4] == "IMC":
                    body = bytes.fromhex(w[5].strip())[13:-5]
                    check(len(body) == 1, f"IMC body {body.hex()}")
                    out.append((int(w[0]) / 1e6, body[0]))
        return out

    def video_logins(self):
        with open(self.log_path) as f:
            return {int(w[1]) for w in (ln.split(None, 5) for ln in f) if len(w) > 4 and w[2] == "video"
                    and w[3] == "<" and w[4] == "LGN"}

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def write_settings(values):
    os.makedirs(os.path.dirname(INI), exist_ok=True)
    with open(INI, "w") as f:
        f.write("[General]\n")
        for k, v in values.items():
            f.write(f"{k}=dword:{v}\n" if isinstance(v, int) else f"{k}=sz:{v}\n")


def channel_settings(sim, channels):
    """AutoConnect, and viewer channel channels[i] on simulated server i."""
    values = {"AutoConnect": 1, "ScanInterval": 1}
    for i, ch in enumerate(channels):
        p = sim.ports[i]
        values.update({f"ServerIP{ch}": "127.0.0.1", f"ControlPort{ch}": p["ctrl"], f"VideoPort{ch}": p["video"],
                       f"VCRecvPort{ch}": p["vcrecv"], f"VCSendPort{ch}": p["vcsend"], f"UserID{ch}": PASSWORD,
                       f"UserPassword{ch}": PASSWORD})
    return values


class Screen:
    def __init__(self, v, main):
        self.v, self.main = v, main
        self.x0, self.y0, _, _ = window_geometry(main)
        self.n = 0

    def shot(self, name):
        self.n += 1
        path = screenshot(os.path.join(ROOT, f"{self.n:02d}-{name}.png"))
        shutil.copyfile(path, os.path.join(SHOTS, f"layout-{CASE}-{self.n:02d}-{name}.png"))
        return path

    def click(self, x, y, button=1):
        """A click at a point of the main window."""
        run("xdotool", "mousemove", "--sync", str(self.x0 + x), str(self.y0 + y), "click", str(button))

    def click_screen(self, x, y, button=1):
        run("xdotool", "mousemove", "--sync", str(x), str(y), "click", str(button))

    def layout_button(self, kind):
        x, y = LAYOUT_BUTTONS[kind]
        self.click(x + 12, y + 12)

    def channel_button(self, n):
        self.click(CHANNEL_X[n % 4] + 10, CHANNEL_Y[n // 4] + 10)

    def rest_mouse(self):
        # Over the skin, away from every button, so no hover picture is left.
        run("xdotool", "mousemove", "--sync", str(self.x0 + 1180), str(self.y0 + 860))
        time.sleep(0.4)

    def key(self, window, key):
        run("xdotool", "windowfocus", "--sync", window)
        run("xdotool", "key", key)


def mean(shot, x, y, w=24, h=24):
    out = run("convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-resize", "1x1!", "-format",
              "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]", "info:")
    return tuple(int(c) for c in out.split(","))


def near(a, b, tolerance=16):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def colour_at(shot, x, y):
    """Which channel colour a patch shows, or None."""
    c = mean(shot, x, y)
    for i, want in enumerate(COLOURS):
        if near(c, want):
            return i
    return None


def pixel(shot, x, y):
    return mean(shot, x, y, 1, 1)


def shows_picture(shot, x, y, w, h, rid, name):
    """The screen part shows the bitmap resource exactly."""
    part = crop(shot, x, y, w, h, os.path.join(ROOT, name + ".png"))
    return differing_pixels(part, os.path.join(ART, f"{rid}.png")) == 0


def pane_in_window(s, layout_n, i):
    """(x, y, w, h) on the screen of pane i of a layout with n panes across, in the main window."""
    w, h = 1092 // layout_n, 880 // layout_n
    return s.x0 + 19 + (i % layout_n) * w, s.y0 + 32 + (i // layout_n) * h, w, h


def pane_on_screen(layout_n, i, sw, sh):
    w, h = sw // layout_n, sh // layout_n
    return (i % layout_n) * w, (i // layout_n) * h, w, h


def pane_channel(shot, pane):
    """The channel colour in the middle-left of a pane (clear of the on-screen texts)."""
    x, y, w, h = pane
    return colour_at(shot, x + w // 3, y + h // 2)


def full_screen_window(v, size):
    for w in v.windows():
        try:
            if window_geometry(w) == (0, 0) + size:
                return w
        except RuntimeError:
            pass  # gone meanwhile
    return None


def screen_size():
    out = run("xdotool", "getdisplaygeometry")
    return tuple(int(n) for n in out.split())


@contextlib.contextmanager
def viewer_on(values, sim=None):
    """The viewer started on these settings and logged in, as a Screen; its log is printed when a
    check fails; the viewer and the simulator are stopped at the end."""
    v = None
    try:
        write_settings(values)
        v = Viewer(BIN, log_path=os.path.join(ROOT, "viewer.log")).start()
        main = log_in(v, PASSWORD)
        check(main, "no main window after the start-up password")
        yield v, Screen(v, main)
    except Failed:
        if v:
            print(v.log_text())
        raise
    finally:
        if v:
            v.stop()
        if sim:
            sim.stop()


def case_fullscreen():
    """2x2 spread over a screen larger than the main window, and back by each of the ways out."""
    sw, sh = screen_size()
    sim = Sim(COLOURS)
    with viewer_on(channel_settings(sim, [0, 1, 2, 3]), sim) as (v, s):
        main = s.main
        if not os.environ.get("VURO_WM"):  # a window manager may place it otherwise
            check((s.x0, s.y0) == ((sw - 1280) // 2, (sh - 1024) // 2), f"main window at {s.x0},{s.y0}")
        wait_until(lambda: sim.video_logins() == {0, 1, 2, 3}, 30, "four video logins")
        s.layout_button(1)
        time.sleep(1.5)
        shot = s.shot("2x2")
        for i in range(4):
            check(pane_channel(shot, pane_in_window(s, 2, i)) == i, f"2x2 pane {i} does not show channel {i}")
            check([val for _, val in sim.imc(i)][-1:] == [1], f"channel {i} not told it is shown: {sim.imc(i)}")
        ways = [
            ("esc-main", lambda: s.key(main, "Escape")),
            ("right-button", lambda: s.click_screen(sw // 4, sh // 4, 3)),
            ("esc-full-screen-window", lambda: s.key(full_screen_window(v, (sw, sh)), "Escape")),
        ]
        for name, leave in ways:
            before = [len(sim.imc(i)) for i in range(4)]
            s.layout_button(4)
            wait_until(lambda: full_screen_window(v, (sw, sh)), 10, "the full-screen window")
            time.sleep(1.2)
            shot = s.shot("full-screen-before-" + name)
            for i in range(4):
                check(pane_channel(shot, pane_on_screen(2, i, sw, sh)) == i,
                      f"full-screen pane {i} does not show channel {i}")
                imc = sim.imc(i)
                check(len(imc) > before[i] and imc[-1][1] == 1, f"channel {i}: no IMC 1 at full screen: {imc}")
            # Beyond the main window's edges (clear of the texts at the panes' top and bottom).
            check(colour_at(shot, 30, 100) == 0 and colour_at(shot, sw - 60, sh - 120) == 3,
                  "the panes do not cover the whole screen")
            leave()
            wait_until(lambda: not full_screen_window(v, (sw, sh)), 10, f"full screen to end ({name})")
            time.sleep(1.2)
            shot = s.shot("back-after-" + name)
            for i in range(4):
                check(pane_channel(shot, pane_in_window(s, 2, i)) == i, f"{name}: pane {i} not back in its place")
            if s.x0 > 60:
                check(colour_at(shot, 30, 100) is None, f"{name}: a pane is still outside the main window")
            check(v.proc.poll() is None, "the viewer ended")
        # Esc outside full screen changes nothing that shows.
        s.key(main, "Escape")
        time.sleep(1.0)
        shot = s.shot("esc-outside-full-screen")
        for i in range(4):
            check(pane_channel(shot, pane_in_window(s, 2, i)) == i, f"pane {i} moved on Esc outside full screen")


def shot_between_steps(s, sim, name):
    """A screenshot that no scan step overtook, and whether channel 10 was shown in it. On a busy
    machine taking the shot can outlast the gap to the next step; then it is taken again."""
    for attempt in range(5):
        since = time.monotonic() - max(sim.imc(0)[-1][0], sim.imc(1)[-1][0])
        if since < 0.3:
            time.sleep(0.3 - since)  # the panes of a step just made are drawn by now
        before = sim.imc(1)
        shot = s.shot(f"{name}-{attempt}")
        time.sleep(0.2)  # a step made while the shot was taken has reached the log by now
        if sim.imc(1) == before:
            return shot, before[-1][1] == 1
    raise Failed(f"{name}: every screenshot was overtaken by a scan step")


def case_scan():
    """Auto-scan in 2x2 with video on channels 2 and 10: the two groups take turns every second,
    in the main window and in full screen; choosing 4x4 ends it."""
    sw, sh = screen_size()
    sim = Sim(COLOURS[:2])  # server 0 is channel 2, server 1 channel 10
    with viewer_on(channel_settings(sim, [2, 10]), sim) as (v, s):
        main = s.main
        wait_until(lambda: sim.video_logins() == {0, 1}, 30, "two video logins")
        s.layout_button(1)
        time.sleep(0.8)
        check([x for _, x in sim.imc(0)][-1:] == [1] and [x for _, x in sim.imc(1)][-1:] == [0],
              f"2x2 on 0-3: {sim.imc(0)} {sim.imc(1)}")
        start_scan = time.monotonic()  # the frame log's clock
        s.layout_button(6)
        s.rest_mouse()
        check(shows_picture(s.shot("scan-on"), s.x0 + 1175, s.y0 + 415, 40, 40, 408, "scan-on"),
              "the auto-scan button does not show it is on")
        wait_until(lambda: len([t for t, _ in sim.imc(1) if t >= start_scan]) >= 3, 8, "three scan steps")
        # Each step swaps the groups: channel 10 shown while 2 is hidden, then the other way.
        time.sleep(0.5)
        shot, shown10 = shot_between_steps(s, sim, "scan-step")
        pane2 = pane_channel(shot, pane_in_window(s, 2, 2))
        check(pane2 == (1 if shown10 else 0), f"pane 2 shows {pane2}, channel 10 shown: {shown10}")
        steps = [(t, x) for t, x in sim.imc(0) if t >= start_scan - 0.1]
        values = [x for _, x in steps]
        check(all(a != b for a, b in zip(values, values[1:])), f"channel 2's IMC do not alternate: {steps}")
        gaps = [round(b - a, 2) for (a, _), (b, _) in zip(steps, steps[1:])]
        check(all(0.8 <= g <= 1.7 for g in gaps), f"steps not a second apart: {gaps}")
        # Full screen while scanning: the steps go on there.
        s.layout_button(4)
        wait_until(lambda: full_screen_window(v, (sw, sh)), 10, "the full-screen window")
        n = len(sim.imc(0))
        wait_until(lambda: len(sim.imc(0)) >= n + 2, 5, "two scan steps in full screen")
        time.sleep(0.6)
        shot, shown10 = shot_between_steps(s, sim, "scan-full-screen")
        pane2 = pane_channel(shot, pane_on_screen(2, 2, sw, sh))
        check(pane2 == (1 if shown10 else 0), f"full-screen pane 2 shows {pane2}, channel 10 shown: {shown10}")
        check(full_screen_window(v, (sw, sh)), "full screen ended by itself")
        s.key(main, "Escape")
        wait_until(lambda: not full_screen_window(v, (sw, sh)), 10, "full screen to end")
        # 4x4 ends the scan: both shown, the button released, no step after.
        s.layout_button(3)
        s.rest_mouse()
        # The commands go out behind any step already on its way; on a loaded machine that takes a while.
        wait_until(lambda: sim.imc(0)[-1][1] == 1 and sim.imc(1)[-1][1] == 1, 15, "4x4 to show both")
        counts = (len(sim.imc(0)), len(sim.imc(1)))
        time.sleep(2.5)
        check((len(sim.imc(0)), len(sim.imc(1))) == counts, "the scan went on after 4x4")
        check(shows_picture(s.shot("scan-off"), s.x0 + 1175, s.y0 + 415, 40, 40, 409, "scan-off"),
              "the auto-scan button is not released")


def framed(shot, s, ch):
    """The 1-pixel red frame of an idle pane of the 4x4 grid, at its four corners."""
    x, y, w, h = pane_in_window(s, 4, ch)
    corners = [pixel(shot, x, y), pixel(shot, x + w - 1, y), pixel(shot, x, y + h - 1), pixel(shot, x + w - 1, y + h - 1)]
    if all(c == RED for c in corners):
        return True
    check(not any(c == RED for c in corners), f"pane {ch}: a partial frame {corners}")
    return False


def button_state(shot, s, n):
    x, y = s.x0 + CHANNEL_X[n % 4], s.y0 + CHANNEL_Y[n // 4]
    if shows_picture(shot, x, y, 32, 33, 320 + 4 * n, f"button{n}"):
        return "pressed"
    if shows_picture(shot, x, y, 32, 33, 321 + 4 * n, f"button{n}"):
        return "released"
    return "other"


def case_select():
    """Clicks on channel buttons and on panes, in any order: one current channel, framed and pressed."""
    with viewer_on({}) as (v, s):
        time.sleep(1.0)
        clicks = [("button", 5), ("pane", 9), ("button", 5), ("pane", 0), ("pane", 15), ("button", 12),
                  ("button", 3), ("pane", 3), ("pane", 6), ("button", 10)]
        for i, (kind, ch) in enumerate(clicks):
            if kind == "button":
                s.channel_button(ch)
            else:
                x, y, w, h = pane_in_window(s, 4, ch)
                s.click_screen(x + w // 2, y + h // 3)
            if i % 3 == 2 or i == len(clicks) - 1:
                s.rest_mouse()
                time.sleep(0.3)
                shot = s.shot(f"after-{kind}-{ch}")
                frames = [c for c in range(16) if framed(shot, s, c)]
                states = [button_state(shot, s, c) for c in range(16)]
                check(frames == [ch], f"after {kind} {ch}: framed panes {frames}")
                check(states == ["released"] * ch + ["pressed"] + ["released"] * (15 - ch),
                      f"after {kind} {ch}: buttons {states}")


CASES = {"fullscreen": case_fullscreen, "scan": case_scan, "select": case_select}

try:
    CASES[CASE]()
except Failed as e:
    print("FAIL:", e)
    sys.exit(1)
print("ok:", CASE)
