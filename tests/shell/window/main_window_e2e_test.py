#!/usr/bin/env python3
"""The real viewer's main window under a window manager, on a screen larger than the window: the
icon the window manager gets (xprop), the window held at the centre of the screen until "Minimize
Window..." lets it go, the system menu's window commands (posted as the menu posts them) and the
about box reached from the keyboard while the window manager keeps Alt+Space for its own menu.

usage: main_window_e2e_test.py LIVE_VIEWER ART_DIR"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
from viewer import (DEFAULT_PASSWORD, Failed, Viewer, check, crop, differing_pixels, fail, log_in,  # noqa: E402
                    open_about_box, run, screenshot, wait_until, window_geometry)

VIEWER, ART = sys.argv[1:3]
ROOT = os.environ["VURO_TEST_ROOT"]
WORK = os.path.join(ROOT, "main-window")
os.makedirs(WORK, exist_ok=True)

WM_SYSCOMMAND = 0x0112
SC_MOVE = 0xF010
MAXIMIZE_WINDOW, MINIMIZE_WINDOW = 32792, 32793
SIZE = (1280, 1024)


class Live(Viewer):
    """The viewer with its line control on standard input."""

    def start(self):
        self.proc = subprocess.Popen([self.binary], env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=open(self.log_path, "w"), text=True)
        self.log = open(self.log_path)
        return self

    def command(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()
        while True:
            line = self.proc.stdout.readline().strip()
            check(line and not line.startswith("err"), f"{text!r}: {line!r}")
            if line == "ok":
                return

    def syscommand(self, command):
        self.command(f"post {WM_SYSCOMMAND} {command} 0")

    def settle(self):
        """Lets the viewer's UI thread take what the window system has told it so far: the toolkit
        misses a minimise that the window manager undoes before the UI thread has seen it."""
        for _ in range(3):
            self.command("where speed")
            time.sleep(0.2)


def screen_size():
    out = run("xdotool", "getdisplaygeometry").split()
    return int(out[0]), int(out[1])


def net_wm_icons(window):
    """The pictures of _NET_WM_ICON: {(w, h): [ARGB, ...]}."""
    out = run("xprop", "-id", window, "-notype", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON")
    if "=" not in out:
        return {}
    values = [int(v) for v in out.split("=", 1)[1].replace(",", " ").split()]
    icons, i = {}, 0
    while i + 2 <= len(values):
        w, h = values[i], values[i + 1]
        icons[(w, h)] = values[i + 2:i + 2 + w * h]
        i += 2 + w * h
    return icons


def png_rgba(path):
    data = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
    return [tuple(data[k:k + 4]) for k in range(0, len(data), 4)]


def premultiplied(r, g, b, a):
    return (r * a // 255, g * a // 255, b * a // 255, a)


def wm_state(window):
    out = run("xprop", "-id", window, "WM_STATE", check=False)
    for word in ("Iconic", "Normal", "Withdrawn"):
        if "window state: " + word in out:
            return word
    return "none"


def place(window):
    return window_geometry(window)


def placed(window, x, y, timeout=5):
    """The window's place once it is (x, y) at the window's size within the time, else Failed."""
    return wait_until(lambda: place(window) == (x, y) + SIZE, timeout, f"the window at ({x}, {y})")


def stays(window, x, y, seconds=1.0):
    end = time.time() + seconds
    while time.time() < end:
        check(place(window) == (x, y) + SIZE, f"the window went to {place(window)}, not ({x}, {y})")
        time.sleep(0.1)


def tab_header_shown(window):
    """The General tab header (picture 131, pressed) at the bottom left of the window."""
    x, y, _, _ = place(window)
    shot = screenshot(os.path.join(WORK, "headers.png"))
    src = os.path.join(ART, "131.png")
    w, h = (int(n) for n in run("identify", "-format", "%w %h", src).split())
    return differing_pixels(crop(shot, x, y + 999, w, h, os.path.join(WORK, "header.png")), src) <= w * h // 50


def main():
    v = Live(VIEWER, log_path=os.path.join(WORK, "viewer.log")).start()
    try:
        main = log_in(v, DEFAULT_PASSWORD)
        check(main, "no main window after the start-up password")
        sw, sh = screen_size()
        cx, cy = (sw - SIZE[0]) // 2, (sh - SIZE[1]) // 2
        placed(main, cx, cy)

        # The icon the window manager and its task switcher show: the application icon, at the big
        # size pixel for pixel, and a small one.
        icons = net_wm_icons(main)
        check((32, 32) in icons, f"no 32x32 picture in _NET_WM_ICON (sizes {sorted(icons)})")
        check((16, 16) in icons, f"no 16x16 picture in _NET_WM_ICON (sizes {sorted(icons)})")
        want = png_rgba(os.path.join(ART, "128.png"))
        got = [((p >> 16) & 255, (p >> 8) & 255, p & 255, (p >> 24) & 255) for p in icons[(32, 32)]]
        worst = max(max(abs(a - b) for a, b in zip(premultiplied(*g), premultiplied(*w))) for g, w in zip(got, want))
        check(len(got) == len(want) and worst <= 2, f"the 32x32 icon is not the application icon (off by {worst})")

        # Held at the centre: a move from outside is undone.
        run("xdotool", "windowmove", main, "10", "10")
        placed(main, cx, cy)
        stays(main, cx, cy)

        # "Minimize Window..." lets it go; restored (as the window manager's switcher does), a move
        # sticks, and the tab headers are back.
        v.syscommand(MINIMIZE_WINDOW)
        wait_until(lambda: wm_state(main) == "Iconic", 5, "the window minimised")
        v.settle()
        run("xdotool", "windowactivate", main, check=False)
        wait_until(lambda: wm_state(main) == "Normal", 5, "the window restored")
        run("xdotool", "windowmove", main, "10", "10")
        placed(main, 10, 10)
        stays(main, 10, 10)
        wait_until(lambda: tab_header_shown(main), 5, "the General tab header after the restore")

        # "Move...(M)": the window follows the pointer until a click.
        run("xdotool", "mousemove", "400", "400")
        time.sleep(0.3)
        v.syscommand(SC_MOVE)
        time.sleep(0.5)
        run("xdotool", "mousemove_relative", "50", "40")
        time.sleep(0.3)
        run("xdotool", "click", "1")
        placed(main, 60, 50)
        run("xdotool", "mousemove_relative", "30", "30")
        stays(main, 60, 50)

        # "Maximize Window...": at its fixed size in the middle of the screen, and held there again;
        # from a minimise too.
        v.syscommand(MAXIMIZE_WINDOW)
        placed(main, cx, cy)
        run("xdotool", "windowmove", main, "30", "30")
        placed(main, cx, cy)
        stays(main, cx, cy)
        v.syscommand(MINIMIZE_WINDOW)
        wait_until(lambda: wm_state(main) == "Iconic", 5, "the window minimised")
        v.syscommand(MAXIMIZE_WINDOW)
        wait_until(lambda: wm_state(main) == "Normal", 5, "the window back from \"Maximize Window...\"")
        placed(main, cx, cy)
        wait_until(lambda: tab_header_shown(main), 5, "the General tab header after \"Maximize Window...\"")

        # The about box, while the window manager keeps Alt+Space: Alt+Shift+Space opens the
        # program's system menu; the about item is its fifth entry.
        run("xdotool", "windowactivate", main, check=False)
        about = open_about_box(v, main, "alt+shift+space")
        check(about, "no about box from Alt+Shift+Space")
        time.sleep(0.3)
        v.key(about, "Return")
        wait_until(lambda: about not in v.windows(), 10, "the about box closed by Enter")
        check(v.proc.poll() is None, "the viewer ended")
    except Failed as e:
        fail(str(e), v)
    v.stop()
    print("ok: the main window under a window manager")


main()
