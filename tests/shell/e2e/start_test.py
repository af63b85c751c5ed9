#!/usr/bin/env python3
"""The viewer as a newcomer starts it, under its own X server.
usage: start_test.py VIEWER CASE"""
import configparser
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
from viewer import (Viewer, fail, pixel, screenshot, settings_that_cannot_grow, window_geometry,  # noqa: E402
                    window_name)

BIN = sys.argv[1]
CASE = sys.argv[2]
ROOT = os.environ["VURO_TEST_ROOT"]
INI = os.path.join(os.environ["XDG_CONFIG_HOME"], "Kelvo", "Vuro.ini")
SHOTS = os.environ.get("VURO_SCREENSHOTS", os.path.join(ROOT, "shots"))
os.makedirs(SHOTS, exist_ok=True)
PASSWORD = "quoxe"  # the defaults file's start-up password



MAIN_TITLE = "Vuro II Viewer 1.0.3.5"


def main_window(v, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        for w in v.windows():
            if window_name(w) == MAIN_TITLE:
                return w
        time.sleep(0.1)
    fail("no main window", v)


def is_startup_screen(w):
    """The start-up screen (420 x 240) stays up until the main window's first paint."""
    try:
        return window_geometry(w)[2:] == (420, 240)
    except RuntimeError:
        return False


def prompt_window(v, timeout=20):
    """The first window on top of the main window: the password prompt or a message box."""
    main = main_window(v)
    end = time.time() + timeout
    while time.time() < end:
        others = [w for w in v.windows() if w != main and not is_startup_screen(w)]
        if others:
            time.sleep(0.3)  # let it take its place and focus
            return others[-1]
        time.sleep(0.1)
    fail("no prompt over the main window", v)


def login(v):
    prompt = prompt_window(v)
    v.type_into(prompt, PASSWORD)
    # Logged in once the prompt has gone and the titled main window remains.
    end = time.time() + 20
    while time.time() < end:
        ws = v.windows()
        if prompt not in ws:
            for w in ws:
                if window_name(w) == MAIN_TITLE:
                    return w
        time.sleep(0.2)
    fail("main window did not appear after login", v)


def ini_values():
    cp = configparser.RawConfigParser(strict=False)
    cp.optionxform = str
    cp.read(INI)
    vals = {}
    for section in cp.sections():
        for k, val in cp.items(section):
            vals[k] = val
    return vals


if CASE == "login":
    # The newcomer's view: password, then the skinned window with its sixteen panes.
    v = Viewer(BIN).start()
    main = login(v)
    time.sleep(1.0)
    shot = screenshot(os.path.join(SHOTS, "main-window.png"))
    x0, y0, w, h = window_geometry(main)
    if (w, h) != (1280, 1024):
        fail(f"main window is {w}x{h}, not 1280x1024", v)
    for n in range(16):
        row, col = divmod(n, 4)
        px, py = x0 + 19 + 273 * col, y0 + 32 + 220 * row
        for dx, dy in ((2, 2), (136, 110), (270, 217)):
            got = pixel(shot, px + dx, py + dy)
            # A 16-bit display keeps 5-6-5 bits of each colour.
            if any(abs(a - b) > 4 for a, b in zip(got, (64, 65, 65))):
                fail(f"pane {n} at ({px + dx},{py + dy}) is {got}, not (64, 65, 65)", v)
    v.stop()

elif CASE == "fixed-size":
    # The main window keeps its size against another client's resize request, with or without a
    # window manager; a window manager offers no way to resize it.
    import subprocess
    v = Viewer(BIN).start()
    main = login(v)
    subprocess.run(["xdotool", "windowsize", main, "800", "600"], timeout=5, check=True)
    time.sleep(1.0)
    if window_geometry(main)[2:] != (1280, 1024):
        fail(f"resized to {window_geometry(main)[2:]}", v)
    hints = subprocess.run(["xprop", "-id", main, "WM_NORMAL_HINTS", "_NET_WM_ALLOWED_ACTIONS"],
                           capture_output=True, text=True).stdout
    for want in ("minimum size: 1280 by 1024", "maximum size: 1280 by 1024"):
        if want not in hints:
            fail(f"no '{want}' in the size hints:\n{hints}", v)
    if os.environ.get("VURO_WM") and ("_NET_WM_ACTION_MOVE" not in hints or "_NET_WM_ACTION_RESIZE" in hints):
        fail(f"the window manager offers a resize:\n{hints}", v)
    v.stop()

elif CASE == "second-copy":
    first = Viewer(BIN, log_path=os.path.join(ROOT, "first.log")).start()
    if not main_window(first):
        fail("first copy shows nothing", first)
    second = Viewer(BIN, log_path=os.path.join(ROOT, "second.log")).start()
    rc = second.wait_exit(timeout=5)
    if rc != 0:
        fail(f"second copy exit {rc}", second)
    if second.log_text().strip():
        fail("second copy said something: " + second.log_text(), second)
    if first.proc.poll() is not None:
        fail("the running copy ended", first)
    first.stop()

elif CASE == "defaults":
    v = Viewer(BIN).start()
    login(v)
    time.sleep(0.5)
    v.stop()
    vals = ini_values()
    expect = {"Folder": None, "DiskMargin": "dword:20", "DeleteOldFiles": "dword:0", "AutoConnect": "dword:0"}
    for ch in range(16):
        expect[f"ServerIP{ch}"] = None
        expect[f"ControlPort{ch}"] = "dword:7777"
        expect[f"VideoPort{ch}"] = "dword:7778"
        expect[f"VCRecvPort{ch}"] = "dword:7779"
        expect[f"VCSendPort{ch}"] = "dword:7780"
        expect[f"UserID{ch}"] = None
        expect[f"UserPassword{ch}"] = None
    expect["Password"] = None
    for k, want in expect.items():
        if k not in vals:
            fail(f"default {k} not written; have {sorted(vals)}")
        if want is not None and vals[k] != want:
            fail(f"{k} = {vals[k]}, want {want}")
    plain_hex = PASSWORD.encode().hex()
    for k, val in vals.items():
        if "Password" in k and (PASSWORD in val or plain_hex in val):
            fail(f"{k} is stored in the clear: {val}")
    mode = os.stat(INI).st_mode & 0o777
    if mode & 0o077:
        fail(f"settings file mode {oct(mode)} is readable by others")

elif CASE == "resolution-refused":
    v = Viewer(BIN).start()
    if not v.wait_log("You can't run this program under 1280*1024 resolution.", timeout=20):
        fail("no resolution message", v)
    # The message box, over the start-up screen.
    box = None
    end = time.time() + 20
    while time.time() < end and not box:
        boxes = [w for w in v.windows() if not is_startup_screen(w)]
        box = boxes[-1] if boxes else None
        time.sleep(0.1)
    if box:
        time.sleep(0.3)
        v.key(box, "Return")
    rc = v.wait_exit(timeout=10)
    if rc != 0:
        fail(f"exit code {rc}", v)

elif CASE == "wrong-password":
    v = Viewer(BIN).start()
    prompt = prompt_window(v)
    v.type_into(prompt, "Quoxe")  # case matters
    if not v.wait_log("Invalid password. Please try again."):
        fail("wrong password accepted", v)
    box = prompt_window(v)
    v.key(box, "Return")
    time.sleep(0.5)
    prompt = prompt_window(v)
    v.type_into(prompt, "quoxe ", enter=True)  # a trailing blank is refused too
    end = time.time() + 10
    while v.log_text().count("Invalid password. Please try again.") < 2:
        if time.time() > end:
            fail("trailing blank accepted", v)
        time.sleep(0.1)
    box = prompt_window(v)
    v.key(box, "Return")
    time.sleep(0.5)
    prompt = prompt_window(v)
    # Cancel ends the program.
    v.key(prompt, "Escape")
    rc = v.wait_exit(timeout=10)
    if rc != 0:
        fail(f"cancel: exit code {rc}", v)
    if PASSWORD in v.log_text():
        fail("the password appears in the log", v)

elif CASE == "unwritable":
    # Settings that cannot grow: the stored values stay and are used, each missing server-slot
    # default is used in memory, and the initialisation goes on to its end (title, texts, threads).
    before, limit = settings_that_cannot_grow(
        INI, "[General]\nPassword=sz:quoxe\nServerIP0=sz:127.0.0.1\nKeepMe=dword:5\n")
    v = Viewer(BIN, preexec=limit, log_path=os.path.join(ROOT, "viewer.log")).start()
    main = login(v)  # the plain stored password is accepted; the titled main window remains
    time.sleep(1.5)
    ws = v.windows()
    if ws != [main]:
        fail(f"expected only the main window after login, have {ws}", v)
    if v.proc.poll() is not None:
        fail("the program ended", v)
    v.stop()
    if open(INI).read() != before:
        fail("stored values changed: " + open(INI).read())

else:
    fail("unknown case " + CASE)

print("ok:", CASE)
