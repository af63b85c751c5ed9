#!/usr/bin/env python3
"""The setup sheet in the real viewer under its own X server, driven by the real pointer and keys.
usage: setup_test.py VIEWER CASE
  password:  the start-up password changed in the sheet opens the program after a restart, and the
             one before it is refused;
  autostart: "Launch on Startup" ticked and OK writes the desktop's autostart entry (valid for
             desktop-file-validate); unticked and OK removes it."""
import configparser
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
from viewer import (DEFAULT_PASSWORD, MAIN_TITLE, Viewer, fail, log_in, run, window_geometry,  # noqa: E402
                    window_name)

BIN = sys.argv[1]
CASE = sys.argv[2]
INI = os.path.join(os.environ["XDG_CONFIG_HOME"], "Kelvo", "Vuro.ini")
ENTRY = os.path.join(os.environ["XDG_CONFIG_HOME"], "autostart", "VuroViewer.desktop")
OLD = DEFAULT_PASSWORD  # the defaults file's start-up password
NEW = "N3w pass-7"

# Where things are: the General panel's setup key in the main window (the panel at (5, 920), the
# key at (310, 16) in it, 31 x 31), and in the sheet the first page's corner (the sheet's margin
# and its tab bar) with the controls at their template places in the page.
SETUP_KEY = (5 + 310 + 15, 920 + 16 + 15)
PAGE = (13, 37)
PASSWORD_EDIT = (108 + 100, 96 + 12)
LAUNCH_BOX = (24 + 8, 28 + 10)


def click(x, y):
    run("xdotool", "mousemove", str(x), str(y), "sleep", "0.2", "click", "1", "sleep", "0.2")


def open_sheet(v, main):
    mx, my, _, _ = window_geometry(main)
    click(mx + SETUP_KEY[0], my + SETUP_KEY[1])
    sheet = v.wait_window("^Setup$", timeout=20)
    if not sheet:
        fail("the setup sheet did not open", v)
    time.sleep(0.5)
    return sheet


def click_on_page(sheet, at):
    sx, sy, _, _ = window_geometry(sheet)
    click(sx + PAGE[0] + at[0], sy + PAGE[1] + at[1])


def close_sheet(v, sheet, key):
    run("xdotool", "key", key)
    end = time.time() + 20
    while sheet in v.windows():
        if time.time() > end:
            fail("the setup sheet did not close", v)
        time.sleep(0.1)


def stored_password_line():
    cp = configparser.RawConfigParser(strict=False)
    cp.optionxform = str
    cp.read(INI)
    return cp.get("General", "Password", fallback=None)


def over_main(v, timeout=20):
    """The topmost window over the titled main window (the password prompt or a message box)."""
    end = time.time() + timeout
    while time.time() < end:
        ws = v.windows()
        if any(window_name(w) == MAIN_TITLE for w in ws):
            others = [w for w in ws if window_name(w) != MAIN_TITLE and window_geometry(w)[2:] != (420, 240)]
            if others:
                time.sleep(0.3)
                return others[-1]
        time.sleep(0.1)
    fail("no window over the main window", v)


def start_and_log_in(password):
    v = Viewer(BIN).start()
    main = log_in(v, password)
    if not main:
        fail(f"could not log in with {password!r}", v)
    time.sleep(0.5)
    return v, main


if CASE == "password":
    v, main = start_and_log_in(OLD)
    sheet = open_sheet(v, main)
    click_on_page(sheet, PASSWORD_EDIT)
    run("xdotool", "type", "--delay", "30", NEW)
    close_sheet(v, sheet, "Return")
    line = stored_password_line()
    if not line or not line.startswith("hex:"):
        fail(f"the start-up password is not stored protected: {line!r}", v)
    if NEW in open(INI, errors="replace").read():
        fail("the new password is in the settings file in the clear", v)
    # Opened again and closed with the edit left empty: the new password stays.
    sheet = open_sheet(v, main)
    close_sheet(v, sheet, "Return")
    if stored_password_line() != line:
        fail("an empty password edit changed the stored password", v)
    v.stop()

    # Restarted: the old password is refused, the new one opens the program.
    v = Viewer(BIN).start()
    v.type_into(over_main(v), OLD)
    if not v.wait_log("Invalid password. Please try again."):
        fail("the old password was not refused", v)
    v.key(over_main(v), "Return")  # the message box
    time.sleep(0.5)
    prompt = over_main(v)
    v.type_into(prompt, NEW)
    end = time.time() + 20
    while [w for w in v.windows() if window_name(w) != MAIN_TITLE]:
        if time.time() > end or "Invalid password" in v.log_text().split("Invalid password", 1)[1]:
            fail("the new password does not open the program", v)
        time.sleep(0.2)
    if NEW in v.log_text() or OLD in v.log_text():
        fail("a password appears in the log", v)
    v.stop()

elif CASE == "autostart":
    v, main = start_and_log_in(OLD)
    if os.path.exists(ENTRY):
        fail("an autostart entry before any was asked for", v)
    sheet = open_sheet(v, main)
    click_on_page(sheet, LAUNCH_BOX)
    close_sheet(v, sheet, "Return")
    if not os.path.exists(ENTRY):
        fail("ticking Launch on Startup wrote no autostart entry", v)
    r = subprocess.run(["desktop-file-validate", ENTRY], capture_output=True, text=True)
    if r.returncode != 0:
        fail(f"the autostart entry is not valid: {r.stdout}{r.stderr}\n{open(ENTRY).read()}", v)
    text = open(ENTRY).read()
    exec_line = next((ln for ln in text.splitlines() if ln.startswith("Exec=")), "")
    if os.path.join(os.path.dirname(os.path.realpath(BIN)), "vuro-viewer") not in exec_line:
        fail(f"the entry does not start the program: {exec_line}", v)
    # Shown ticked when opened again; unticked and Cancel keeps the entry, and OK removes it.
    sheet = open_sheet(v, main)
    click_on_page(sheet, LAUNCH_BOX)
    close_sheet(v, sheet, "Escape")
    if not os.path.exists(ENTRY):
        fail("Cancel removed the autostart entry", v)
    sheet = open_sheet(v, main)
    click_on_page(sheet, LAUNCH_BOX)
    close_sheet(v, sheet, "Return")
    if os.path.exists(ENTRY):
        fail("unticking Launch on Startup left the autostart entry", v)
    v.stop()

else:
    fail(f"unknown case {CASE}")

print("PASS", CASE)
