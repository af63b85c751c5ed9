#!/usr/bin/env python3
"""The viewer as a newcomer starts it, under its own X server.
usage: start_test.py VIEWER CASE"""
import configparser
import os
import re
import shutil
import stat
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
from viewer import (DEFAULT_PASSWORD, MAIN_TITLE, Viewer, fail, pixel, screenshot, settings_that_cannot_grow,  # noqa: E402
                    window_geometry, window_name, window_titled)

BIN = sys.argv[1]
CASE = sys.argv[2]
ROOT = os.environ["VURO_TEST_ROOT"]
INI = os.path.join(os.environ["XDG_CONFIG_HOME"], "Kelvo", "Vuro.ini")
SHOTS = os.environ.get("VURO_SCREENSHOTS", os.path.join(ROOT, "shots"))
os.makedirs(SHOTS, exist_ok=True)
PASSWORD = DEFAULT_PASSWORD  # the defaults file's start-up password


def main_window(v, timeout=20):
    return window_titled(v, MAIN_TITLE, timeout) or fail("no main window", v)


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


KEY = os.path.join(os.environ["XDG_DATA_HOME"], "Kelvo", "Vuro", ".key")
UNREADABLE = "The stored start-up password cannot be read"
GOOD_DEFAULTS = "[Defaults]\nPassword=quoxe\nUserID=quoxe\nUserPassword=quoxe\n"


def installed_copy(defaults_text):
    """The viewer laid out as an installation (bin/ and share/vuro/) in the test folder, with the
    given defaults file (None: without one). Returns the program and the defaults file's path."""
    prefix = os.path.join(ROOT, "inst")
    os.makedirs(os.path.join(prefix, "bin"), exist_ok=True)
    os.makedirs(os.path.join(prefix, "share", "vuro"), exist_ok=True)
    binary = os.path.join(prefix, "bin", "vuro-viewer")
    try:
        os.link(BIN, binary)
    except OSError:
        shutil.copy2(BIN, binary)
    defaults = os.path.join(prefix, "share", "vuro", "defaults.ini")
    if defaults_text is not None:
        with open(defaults, "w") as f:
            f.write(defaults_text)
    return binary, defaults


def write_ini(text):
    os.makedirs(os.path.dirname(INI), mode=0o700, exist_ok=True)
    with open(INI, "w") as f:
        f.write(text)
    os.chmod(INI, 0o600)


def kept_settings():
    folder = os.path.dirname(INI)
    kept = [n for n in os.listdir(folder) if re.fullmatch(r"Vuro\.ini\.\d{8}-\d{6}(-\d+)?\.bad", n)]
    if len(kept) != 1:
        fail(f"kept-aside settings files: {kept}")
    return os.path.join(folder, kept[0])


def store_protected_password():
    """One start with a start-up password of the operator's own ("custom9"), which that start
    protects under the key it makes."""
    write_ini("[General]\nPassword=sz:custom9\n")
    v = Viewer(BIN).start()
    v.type_into(prompt_window(v), "custom9")
    wait_main_only(v)
    v.stop()


def password_lines():
    return sorted(ln for ln in open(INI).read().splitlines() if "Password" in ln.split("=")[0])


def is_main(w):
    """The main window (1280 x 1024), titled or not: its title comes late in its initialisation."""
    try:
        return window_geometry(w)[2:] == (1280, 1024)
    except RuntimeError:
        return False


def over_main(v, timeout=20):
    """The topmost window over the main window, whether or not the main window has its title."""
    end = time.time() + timeout
    while time.time() < end:
        ws = [w for w in v.windows() if not is_main(w) and not is_startup_screen(w)]
        if ws and any(is_main(w) for w in v.windows()):
            time.sleep(0.3)
            return ws[-1]
        time.sleep(0.1)
    fail("no window over the main window", v)


def dismiss(v):
    """Presses Return in the topmost window of the viewer other than its main window."""
    end = time.time() + 20
    while time.time() < end:
        ws = [w for w in v.windows() if not is_main(w) and not is_startup_screen(w)]
        if ws:
            time.sleep(0.3)
            v.key(ws[-1], "Return")
            return
        if v.proc.poll() is not None:
            return
        time.sleep(0.1)
    fail("no window to dismiss", v)


def wait_main_only(v, timeout=20):
    """Logged in: the prompt has gone and the titled main window is all that is left."""
    end = time.time() + timeout
    while time.time() < end:
        ws = v.windows()
        if len(ws) == 1 and window_name(ws[0]) == MAIN_TITLE:
            return ws[0]
        time.sleep(0.2)
    fail("the program did not open after the password", v)


def drop_file_access_override():
    """For a child about to run the program: without the capabilities that let root write
    anywhere, so a read-only folder binds it as it binds a user."""
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    PR_CAPBSET_DROP = 24
    for cap in (1, 2):  # CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH
        libc.prctl(PR_CAPBSET_DROP, cap, 0, 0, 0)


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
    prompt = prompt_window(v)
    v.type_into(prompt, PASSWORD)  # the plain stored password is accepted
    # Protecting it, and the slot defaults, could not be saved: said once.
    if not v.wait_log("could not be saved", timeout=20):
        fail("the failed save was not reported", v)
    dismiss(v)
    end = time.time() + 20
    main = None
    while time.time() < end and not main:
        main = next((w for w in v.windows() if window_name(w) == MAIN_TITLE), None)
        time.sleep(0.2)
    if not main:
        fail("the initialisation did not go on to the titled main window", v)
    time.sleep(1.5)
    if v.log_text().count("[message box]") != 1:
        fail("more than the one message", v)
    ws = v.windows()
    if ws != [main]:
        fail(f"expected only the main window after login, have {ws}", v)
    if v.proc.poll() is not None:
        fail("the program ended", v)
    v.stop()
    if open(INI).read() != before:
        fail("stored values changed: " + open(INI).read())

elif CASE in ("defaults-missing", "defaults-damaged"):
    # An installation without its defaults file (or with a damaged one) does not start: it says
    # which file, ends with status 1 and writes no settings. Once the file is back, the built-in
    # password applies and an empty one is refused.
    damaged = "[Defaults]\nPassword=\nUserID=quoxe\nUserPassword=quoxe\n"
    binary, defaults = installed_copy(None if CASE == "defaults-missing" else damaged)
    v = Viewer(binary, log_path=os.path.join(ROOT, "faulty.log")).start()
    if not v.wait_log("[message box]", timeout=20):
        fail("no message about the defaults file", v)
    said = v.log_text()
    if defaults not in said or "defaults file" not in said:
        fail("the message does not name the defaults file: " + said, v)
    dismiss(v)
    rc = v.wait_exit(timeout=10)
    if rc != 1:
        fail(f"exit status {rc}, not 1", v)
    v.stop()
    if os.path.exists(INI):
        fail("settings were written: " + open(INI).read())
    if os.path.exists(KEY):
        fail("a key file was made")

    with open(defaults, "w") as f:
        f.write(GOOD_DEFAULTS)
    v = Viewer(binary).start()
    prompt = prompt_window(v)
    v.type_into(prompt, "")
    if not v.wait_log("Invalid password. Please try again."):
        fail("an empty start-up password was accepted", v)
    dismiss(v)
    time.sleep(0.5)
    login(v)
    v.stop()
    if not os.path.exists(INI):
        fail("no settings after a normal start")

elif CASE == "password-protected-at-first-read":
    # A start-up password stored in plain text (by hand, or by an older version) is protected by
    # the first start that reads it.
    write_ini("[General]\nPassword=sz:custom9\n")
    v = Viewer(BIN).start()
    prompt = prompt_window(v)
    v.type_into(prompt, "custom9")
    wait_main_only(v)
    v.stop()
    text = open(INI).read()
    if "custom9" in text or "custom9".encode().hex() in text:
        fail("the password is still stored in plain text: " + text)
    # And it still opens the program.
    v = Viewer(BIN).start()
    prompt = prompt_window(v)
    v.type_into(prompt, "custom9")
    wait_main_only(v)
    v.stop()

elif CASE == "password-unreadable":
    # A stored password that cannot be read is not replaced by the built-in one: the prompt says
    # so and how to reset it, refuses every entry, and the stored value stays as it was.
    store_protected_password()
    key = open(KEY, "rb").read()
    for damage in ("key deleted", "value undecodable"):
        if damage == "key deleted":
            os.remove(KEY)
        else:
            with open(KEY, "wb") as f:
                f.write(key)
            os.chmod(KEY, 0o600)
            lines = [ln for ln in open(INI).read().splitlines() if not ln.startswith("Password=")]
            write_ini("\n".join(lines).replace("[General]", "[General]\nPassword=hex:zz", 1) + "\n")
        before = password_lines()
        v = Viewer(BIN, log_path=os.path.join(ROOT, damage.replace(" ", "-") + ".log")).start()
        main_window(v)
        if not v.wait_log(UNREADABLE, timeout=20):
            fail(f"{damage}: the prompt does not say the password cannot be read", v)
        said = v.log_text()
        if "Password=" not in said or INI not in said:
            fail(f"{damage}: the message does not say how to reset the password: " + said, v)
        dismiss(v)
        for attempt in (PASSWORD, "custom9", ""):
            time.sleep(0.5)
            v.type_into(prompt_window(v), attempt)
            end = time.time() + 10
            while v.log_text().count(UNREADABLE) < 2 + (PASSWORD, "custom9", "").index(attempt):
                if time.time() > end:
                    fail(f"{damage}: the entry {attempt!r} was not refused", v)
                time.sleep(0.1)
            dismiss(v)
        if "Invalid password" in v.log_text():
            fail(f"{damage}: the refusal blames the entry", v)
        time.sleep(0.5)
        v.key(prompt_window(v), "Escape")
        if v.wait_exit(timeout=10) != 0:
            fail(f"{damage}: cancel did not end the program", v)
        v.stop()
        if password_lines() != before:
            fail(f"{damage}: stored passwords were rewritten: {before} -> {password_lines()}")

elif CASE == "unparseable":
    # A settings file that is not in the settings form is kept aside, with a time stamp, before
    # the defaults are written, and the operator is told where it went.
    junk = b"\x00\x01 this is no settings file\n{\"Password\": 5}\n"
    os.makedirs(os.path.dirname(INI), exist_ok=True)
    with open(INI, "wb") as f:
        f.write(junk)
    v = Viewer(BIN).start()
    if not v.wait_log("kept as", timeout=20):
        fail("the operator is not told that the settings file was kept aside", v)
    said = v.log_text()
    dismiss(v)
    login(v)
    v.stop()
    folder = os.path.dirname(INI)
    kept = [n for n in os.listdir(folder) if n.startswith("Vuro.ini.") and n != "Vuro.ini.lock"]
    if len(kept) != 1:
        fail(f"kept-aside files: {kept}")
    if not re.fullmatch(r"Vuro\.ini\.\d{8}-\d{6}(-\d+)?\.bad", kept[0]):
        fail(f"the kept file's name has no time stamp: {kept[0]}")
    if open(os.path.join(folder, kept[0]), "rb").read() != junk:
        fail("the kept file is not the original")
    if os.path.join(folder, kept[0]) not in said:
        fail("the message does not name the kept file: " + said)
    if ini_values().get("DiskMargin") != "dword:20":
        fail("no defaults written after the file was kept aside")

elif CASE == "damaged-with-key":
    # Once a start-up password has been protected here, no damage to the settings file opens the
    # program with the built-in one: a password line it still holds is taken; a lost one matches
    # nothing, and the prompt says how to reset it. The reset it gives then works.
    store_protected_password()
    stored = open(INI, "rb").read()

    def cut_in_value(kept):
        return lambda s: s[:s.index(b"\nPassword=") + 10 + kept]

    def second_empty_line(s):
        lines = s.split(b"\n")
        at = next(i for i, ln in enumerate(lines) if ln.startswith(b"Password="))
        return b"\n".join(lines[:at + 1] + [b"Password="] + lines[at + 1:])

    # what, the file after the damage (None: no file), what opens the program, whether it is kept aside
    damages = [
        ("a zero byte in another line", lambda s: s + b"ServerIP0=sz:a\x00b\n", "custom9", True),
        ("a second, empty Password line", second_empty_line, "custom9", False),
        ("binary over the file", lambda s: b"\x7fELF\x02\x01\x01\x00\x00junk\n", None, True),
        ("the file emptied", lambda s: b"", None, False),
        ("the value cut to 'hex'", cut_in_value(3), None, False),
        ("the file missing", None, None, False),
    ]
    def start_after(damage, make, opens, kept):
        os.makedirs(os.path.dirname(INI), exist_ok=True)
        if make is None:
            if os.path.exists(INI):
                os.remove(INI)
        else:
            with open(INI, "wb") as f:
                f.write(make(stored))
        v = Viewer(BIN, log_path=os.path.join(ROOT, damage.replace(" ", "-").replace("'", "") + ".log")).start()
        if kept:
            if not v.wait_log("kept as", timeout=20):
                fail(f"{damage}: the operator is not told that the settings file was kept aside", v)
            dismiss(v)
        if opens:
            v.type_into(prompt_window(v), PASSWORD)
            if not v.wait_log("Invalid password", timeout=10):
                fail(f"{damage}: the built-in password was not refused", v)
            dismiss(v)
            time.sleep(0.5)
            v.type_into(prompt_window(v), opens)
            wait_main_only(v)
            v.stop()
            return
        if not v.wait_log(UNREADABLE, timeout=20):
            fail(f"{damage}: the prompt does not say the password cannot be read", v)
        said = v.log_text()
        if "Password=sz:" not in said or INI not in said:
            fail(f"{damage}: the message does not say how to reset the password: " + said, v)
        dismiss(v)
        for n, attempt in enumerate((PASSWORD, "custom9"), start=2):
            time.sleep(0.5)
            v.type_into(prompt_window(v), attempt)
            end = time.time() + 10
            while v.log_text().count(UNREADABLE) < n:
                if time.time() > end:
                    fail(f"{damage}: the entry {attempt!r} was not refused", v)
                time.sleep(0.1)
            dismiss(v)
        time.sleep(0.5)
        v.key(prompt_window(v), "Escape")
        if v.wait_exit(timeout=10) != 0:
            fail(f"{damage}: cancel did not end the program", v)
        v.stop()

    # Every damage is tried, and those that fail are told together.
    failed = []
    for row in damages:
        try:
            start_after(*row)
        except SystemExit:
            failed.append(row[0])
    if failed:
        fail(f"{len(failed)} of {len(damages)} damages failed: {failed}")

    # The reset as the prompt gives it, from the last damage (no settings file at all): the new
    # password opens the program, the built-in one still does not, and the new one is protected.
    write_ini("[General]\nPassword=sz:n3w-pw\n")
    v = Viewer(BIN, log_path=os.path.join(ROOT, "reset.log")).start()
    v.type_into(prompt_window(v), PASSWORD)
    if not v.wait_log("Invalid password", timeout=10):
        fail("after the reset the built-in password was not refused", v)
    dismiss(v)
    time.sleep(0.5)
    v.type_into(prompt_window(v), "n3w-pw")
    wait_main_only(v)
    v.stop()
    if b"n3w-pw" in open(INI, "rb").read():
        fail("the reset password stays in plain text")

elif CASE == "fifo-files":
    # FIFOs in the place of the settings file, the key and every list file read at the start: the
    # program comes up at once (an open would wait for a writer for ever), keeps each aside as a
    # damaged file and says so.
    store_protected_password()
    data = os.path.join(os.environ["XDG_DATA_HOME"], "Kelvo", "Vuro")
    lists = ["SensorList.lst", "MotionDetectionList.lst", "MotionTrackingList.lst", "SensorAlarmList.lst",
             "MotionDetectionEventRecord.lst", "UserRecord.lst", "ScheduleRecord.lst"]
    for name in lists:
        path = os.path.join(data, name)
        if os.path.exists(path):
            os.remove(path)
        os.mkfifo(path)
    os.remove(INI)
    os.mkfifo(INI)
    os.remove(KEY)
    os.mkfifo(KEY)
    v = Viewer(BIN, log_path=os.path.join(ROOT, "fifo.log")).start()
    if not v.wait_log("kept as", timeout=20):
        fail("the settings FIFO was not kept aside and told", v)
    dismiss(v)
    end = time.time() + 30
    while not all(os.path.exists(os.path.join(data, n + ".damaged")) for n in lists):
        if time.time() > end:
            fail("list FIFOs not kept aside: " + str(sorted(os.listdir(data))), v)
        time.sleep(0.2)
    # Nothing was waited on: each is told, the prompt comes, and the password that guarded the
    # program still does.
    def told():
        return all(n + ".damaged" in v.log_text() for n in lists[:-1]) and UNREADABLE in v.log_text()
    end = time.time() + 30
    while not told():
        if time.time() > end:
            fail("not told of every FIFO, or the stored password taken as readable", v)
        dismiss(v)
        time.sleep(0.5)
    v.stop()
    if not stat.S_ISFIFO(os.lstat(kept_settings()).st_mode):
        fail("the kept settings file is not the FIFO")

elif CASE == "damaged-schedule":
    # A schedule file cut inside its third record: the two whole ones are loaded, the damaged file
    # is kept aside as it was and a whole file of the two takes its place, and the operator is told.
    def record(channel, start_hour, end_hour):
        # cycle, channel, end weekday, end day, end hour, end minute, end month, start day,
        # start hour, start minute, start month, start weekday (a Day entry)
        return struct.pack("<iBiBBBBBBBBi", 0, channel, 0, 0, end_hour, 0, 0, 0, start_hour, 0, 0, 0)
    whole = [record(0, 1, 2), record(3, 5, 6)]
    damaged = struct.pack("<I", 3) + b"".join(whole) + record(4, 7, 8)[:9]
    data = os.path.join(os.environ["XDG_DATA_HOME"], "Kelvo", "Vuro")
    os.makedirs(data, exist_ok=True)
    with open(os.path.join(data, "ScheduleRecord.lst"), "wb") as f:
        f.write(damaged)
    v = Viewer(BIN, log_path=os.path.join(ROOT, "schedule.log")).start()
    if not v.wait_log("kept as ScheduleRecord.lst.damaged", timeout=20):
        fail("the operator is not told where the damaged schedule file went", v)
    dismiss(v)
    login(v)
    v.stop()
    if open(os.path.join(data, "ScheduleRecord.lst.damaged"), "rb").read() != damaged:
        fail("the damaged schedule file was not kept as it was")
    now = open(os.path.join(data, "ScheduleRecord.lst"), "rb").read()
    if now != struct.pack("<I", 2) + b"".join(whole):
        fail(f"the schedule file does not hold the two whole schedules: {now.hex()}")

elif CASE in ("hostile-lists", "signal-while-loading"):
    # List files of hostile size: a count of 2^31 over a hole of gigabytes (a sparse file costs no
    # disk). hostile-lists: all seven at once; each is damaged, kept aside as it was and told at
    # once, nothing of them is read, memory stays bounded, and the password prompt comes.
    # signal-while-loading: the schedule file of 60 GiB, and SIGTERM a second after the start: the
    # program ends by it. A watchdog ends a viewer that grows past a bound, so a load that reads
    # on cannot take the machine.
    import signal
    import threading
    data = os.path.join(os.environ["XDG_DATA_HOME"], "Kelvo", "Vuro")
    os.makedirs(data, exist_ok=True)
    lists = ["SensorList.lst", "MotionDetectionList.lst", "MotionTrackingList.lst", "SensorAlarmList.lst",
             "MotionDetectionEventRecord.lst", "UserRecord.lst", "ScheduleRecord.lst"]
    gib = 1 << 30
    size = 8 * gib if CASE == "hostile-lists" else 60 * gib
    made = lists if CASE == "hostile-lists" else ["ScheduleRecord.lst"]
    for name in made:
        with open(os.path.join(data, name), "wb") as f:
            f.write(struct.pack("<I", 0x80000000))
            f.truncate(size)

    def proc_field(pid, file, key):
        try:
            with open(f"/proc/{pid}/{file}") as f:
                for line in f:
                    if line.startswith(key + ":"):
                        return int(line.split()[1])
        except OSError:
            pass
        return 0

    RSS_BOUND_KB = 1536 * 1024  # far above the viewer's own (a debug build with its sanitizers)
    v = Viewer(BIN, log_path=os.path.join(ROOT, CASE + ".log")).start()
    started = time.time()
    grew = []

    def watch():
        while v.proc.poll() is None:
            rss = proc_field(v.proc.pid, "status", "VmRSS")
            if rss > RSS_BOUND_KB:
                grew.append(rss)
                v.proc.kill()
                return
            time.sleep(0.05)
    threading.Thread(target=watch, daemon=True).start()

    if CASE == "signal-while-loading":
        time.sleep(1.0)
        v.proc.send_signal(signal.SIGTERM)
        rc = v.wait_exit(timeout=15)
        if grew:
            fail(f"the viewer grew to {grew[0] // 1024} MB while loading", v)
        if rc != -signal.SIGTERM:
            fail(f"not ended by the signal within 15 s (exit {rc})", v)
        print(f"ended by SIGTERM {time.time() - started:.1f} s after the start")
        v.stop()
    else:
        # Told at once, in the schedule's box and then the lists' box.
        end = time.time() + 60
        while "[message box]" not in v.log_text():
            if grew:
                fail(f"the viewer grew to {grew[0] // 1024} MB while loading", v)
            if time.time() > end or v.proc.poll() is not None:
                fail("nothing told of the hostile list files", v)
            time.sleep(0.05)
        took = time.time() - started
        print(f"first box {took:.1f} s after the start; peak memory so far "
              f"{proc_field(v.proc.pid, 'status', 'VmHWM') // 1024} MB, "
              f"{proc_field(v.proc.pid, 'io', 'rchar') >> 20} MiB read")

        def told():
            said = v.log_text()
            return all(n + ".damaged" in said for n in lists)
        end = time.time() + 30
        while not told():
            if time.time() > end or v.proc.poll() is not None:
                fail("not every hostile list file was told as kept aside", v)
            dismiss(v)
            time.sleep(0.5)
        dismiss(v)
        time.sleep(0.5)
        v.type_into(prompt_window(v), PASSWORD)
        wait_main_only(v)
        if grew:
            fail(f"the viewer grew to {grew[0] // 1024} MB", v)
        hwm = proc_field(v.proc.pid, "status", "VmHWM")
        read = proc_field(v.proc.pid, "io", "rchar")
        v.stop()
        if read > 256 << 20:
            fail(f"the viewer read {read >> 20} MiB")
        for name in lists:
            kept = os.path.join(data, name + ".damaged")
            if not os.path.exists(kept) or os.path.getsize(kept) != size:
                fail(f"{name} was not kept aside as it was: {sorted(os.listdir(data))}")
        print(f"peak memory {hwm // 1024} MB, {read >> 20} MiB read in all")

elif CASE in ("file-size-limit", "read-only-folder"):
    # Settings that cannot be saved: the program runs on, tells the operator once, and the file
    # on disk stays as it was (no temporary copy left beside it).
    import resource
    before = "[General]\nPassword=sz:quoxe\nKeepMe=dword:5\n"
    # Padded, so that the program's log and its other small files still fit under the limit.
    before += "Filler=sz:" + "x" * (8192 - len(before) - len("Filler=sz:") - 1) + "\n"
    write_ini(before)
    folder = os.path.dirname(INI)

    if CASE == "file-size-limit":
        def preexec():
            # The default action of SIGXFSZ stays: the program must deal with it.
            resource.setrlimit(resource.RLIMIT_FSIZE, (len(before), len(before)))
    else:
        os.chmod(folder, 0o500)

        def preexec():
            drop_file_access_override()
    v = Viewer(BIN, preexec=preexec, log_path=os.path.join(ROOT, "viewer.log")).start()
    # The server-slot defaults that cannot be written are used in memory; the failed save is told once.
    v.type_into(over_main(v), PASSWORD)
    if not v.wait_log("could not be saved", timeout=20):
        fail("the failed save was not reported", v)
    if folder not in v.log_text():
        fail("the message does not say where: " + v.log_text(), v)
    dismiss(v)
    time.sleep(3)  # clock ticks and further failed writes: no second message
    if v.log_text().count("could not be saved") != 1:
        fail("the failed save was reported more than once", v)
    if v.proc.poll() is not None:
        fail(f"the program ended ({v.proc.returncode})", v)
    v.stop()
    os.chmod(folder, 0o700)
    if open(INI).read() != before:
        fail("the settings file changed: " + open(INI).read())
    left = [n for n in os.listdir(folder) if n.startswith(".settings.")]
    if left:
        fail(f"temporary files left: {left}")

elif CASE == "interrupted-write":
    # What an interrupted write left behind is removed at the next start; other files stay.
    write_ini("[General]\nPassword=sz:quoxe\n")
    folder = os.path.dirname(INI)
    for name in (".settings.Ab12Cd", ".settings.zz99ZZ"):
        with open(os.path.join(folder, name), "w") as f:
            f.write("[General]\nPassword=sz:leaked\n")
    with open(os.path.join(folder, ".settings.notes"), "w") as f:
        f.write("not ours\n")
    v = Viewer(BIN).start()
    login(v)
    v.stop()
    left = sorted(n for n in os.listdir(folder) if n.startswith(".settings."))
    if left != [".settings.notes"]:
        fail(f"left in the settings folder: {left}")

else:
    fail("unknown case " + CASE)

print("ok:", CASE)
