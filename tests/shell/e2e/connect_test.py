#!/usr/bin/env python3
"""The viewer connecting to simulated servers, as a newcomer sees it, under its own X server.
usage: connect_test.py VIEWER SIM CASE

The simulator's frame log is the oracle for what went over the wire: every greeting it sent and
every frame it read, with monotonic times."""
import contextlib
import itertools
import os
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
from sim_server import SimServer  # noqa: E402
from viewer import (Failed, check, wait_until, DEFAULT_PASSWORD, DEFAULT_USER, DEFAULT_USER_PASSWORD, Viewer, is_startup_screen, screenshot, settings_that_cannot_grow, window_geometry,  # noqa: E402
                    window_name)

BIN, SIM, CASE = sys.argv[1], sys.argv[2], sys.argv[3]
ROOT = os.environ["VURO_TEST_ROOT"]
INI = os.path.join(os.environ["XDG_CONFIG_HOME"], "Kelvo", "Vuro.ini")
SHOTS = os.environ.get("VURO_SCREENSHOTS", os.path.join(ROOT, "shots"))
os.makedirs(SHOTS, exist_ok=True)
PASSWORD = DEFAULT_PASSWORD  # the defaults file's start-up password
MAIN_TITLE = "Vuro II Viewer 1.0.3.5"
CAPTION = "Dorurur Idodu Dorave Vivozi"


class Sim(SimServer):
    """vuro-sim with one server per entry of `servers` (dicts of channel keys), an admin port and a
    frame log."""

    def __init__(self, servers):
        super().__init__(SIM, servers, ROOT, error=Failed)


def body(port, direction, hexframe):
    """The body bytes of a logged text frame: TextFrame from the client; typed on the server's
    video port."""
    raw = bytes.fromhex(hexframe)
    start = 14 if (direction == ">" and port != "ctrl") else 13
    return raw[start:-5]


def logins(sim, ch, port):
    """Each login read on a port of a server: (time, key, user id, password, key of the control
    greeting in force)."""
    out = []
    ctrl_key = None
    for t, c, p, d, code, rest in sim.frames():
        if c != ch:
            continue
        if p == "ctrl" and d == ">" and code == "CNS":
            ctrl_key = body(p, d, rest)
        if p == port and d == "<" and code == "LGN":
            b = body(p, d, rest)
            out.append((t, b[0:4], b[4:24].rstrip(b"\0").decode(), b[24:44].rstrip(b"\0").decode(), ctrl_key))
    return out


def greeting_keys(sim, ch, port="ctrl"):
    return [body(p, d, rest) for t, c, p, d, code, rest in sim.frames() if c == ch and p == port and d == ">" and code == "CNS"]


def events(sim, ch, port, word):
    return [t for t, c, p, d, code, rest in sim.frames() if c == ch and p == port and d == "!" and code == word]


def settings_text(values):
    def line(k, v):
        if isinstance(v, Stored):
            return f"{k}={v.form}\n"
        return f"{k}=dword:{v}\n" if isinstance(v, int) else f"{k}=sz:{v}\n"
    return "[General]\n" + "".join(line(k, v) for k, v in values.items())


class Stored:
    """A value written in its stored form as it stands (for forms that a writer never makes)."""

    def __init__(self, form):
        self.form = form


def write_settings(values):
    os.makedirs(os.path.dirname(INI), exist_ok=True)
    with open(INI, "w") as f:
        f.write(settings_text(values))


def slot(values, ch, ports, user=DEFAULT_USER, password=DEFAULT_USER_PASSWORD, address="127.0.0.1"):
    values[f"ServerIP{ch}"] = address
    values[f"ControlPort{ch}"] = ports["ctrl"]
    values[f"VideoPort{ch}"] = ports["video"]
    values[f"VCRecvPort{ch}"] = ports["vcrecv"]
    values[f"VCSendPort{ch}"] = ports["vcsend"]
    values[f"UserID{ch}"] = user
    values[f"UserPassword{ch}"] = password


def start_and_login(log_name="viewer.log", preexec=None, env=None):
    v = Viewer(BIN, env=env, log_path=os.path.join(ROOT, log_name), preexec=preexec).start()
    end = time.time() + 20
    main = None
    while time.time() < end and not main:
        for w in v.windows():
            if window_name(w) == MAIN_TITLE:
                main = w
        time.sleep(0.1)
    check(main, "no main window")
    prompt = wait_until(lambda: [w for w in v.windows() if w != main and not is_startup_screen(w)], 20,
                        "the password prompt")[-1]
    time.sleep(0.3)
    v.type_into(prompt, PASSWORD)
    wait_until(lambda: prompt not in v.windows(), 20, "the prompt to close")
    return v, main


@contextlib.contextmanager
def viewer_on(sim, values, cannot_grow=False, env=None):
    """The viewer started on these settings and logged in; its log is printed when a check fails.
    With cannot_grow, the settings file holds these values and no value can be added to it."""
    try:
        preexec = None
        if cannot_grow:
            preexec = settings_that_cannot_grow(INI, settings_text(values))[1]
        else:
            write_settings(values)
        v, main = start_and_login(preexec=preexec, env=env)
    except BaseException:
        sim.stop()
        raise
    try:
        yield v, main
    except Failed:
        print(v.log_text())
        raise
    finally:
        v.stop()
        sim.stop()


def boxes(v, text):
    return v.log_text().count(f"[message box] {CAPTION}: {text}")


def red_span(shot, x0, y0, pane):
    """Widest run of red text pixels across the middle band of a pane (the centred notices)."""
    row, col = divmod(pane, 4)
    left, top = x0 + 19 + 273 * col, y0 + 32 + 220 * row
    crop = os.path.join(ROOT, "pane-band.txt")
    # The notices are centred; the band between 95 and 125 holds them and nothing else that is red.
    subprocess.run(["convert", shot, "-crop", f"263x30+{left + 5}+{top + 95}", "+repage", "txt:" + crop], check=True)
    xs = set()
    with open(crop) as f:
        for line in f:
            if line.startswith("#"):
                continue
            pos, rest = line.split(":", 1)
            x = int(pos.split(",")[0])
            rgb = rest.split("(")[1].split(")")[0].split(",")[:3]
            r, g, b = (float(c.strip().rstrip("%")) for c in rgb)
            if "%" in rest.split("(")[1].split(")")[0]:
                r, g, b = r * 2.55, g * 2.55, b * 2.55
            if r > 180 and g < 80 and b < 80:
                xs.add(x)
    return (max(xs) - min(xs) + 1) if xs else 0


def case_autoconnect():
    # Channels 0, 3 and 15 configured; channel 5 has ports but no address, so it must stay quiet.
    sim = Sim([{"user": f"op{ch}", "password": f"pw-{ch}-x", "keepalive": 1} for ch in (0, 3, 15)] + [{}])
    values = {"AutoConnect": 1}
    for i, ch in enumerate((0, 3, 15)):
        slot(values, ch, sim.ports[i], user=f"op{ch}", password=f"pw-{ch}-x")
    slot(values, 5, sim.ports[3], address="")
    with viewer_on(sim, values) as (v, main):
        wait_until(lambda: all(logins(sim, i, "video") for i in range(3)), 20, "three video logins")
        time.sleep(2.5)  # keep-alives every second
        firsts = []
        for i, ch in enumerate((0, 3, 15)):
            ctrl = logins(sim, i, "ctrl")
            check(len(ctrl) == 1, f"channel {ch}: {len(ctrl)} control logins")
            t, key, user, pw, greeted = ctrl[0]
            check(key == greeted and len(key) == 4, f"channel {ch}: login key {key.hex()} is not the greeting's {greeted!r}")
            check((user, pw) == (f"op{ch}", f"pw-{ch}-x"), f"channel {ch}: logged in as {user!r}")
            vt, vkey, vuser, vpw, vgreeted = logins(sim, i, "video")[0]
            check(vkey == key, f"channel {ch}: video login key {vkey.hex()}, control key {key.hex()}")
            check(vt > t, f"channel {ch}: video login before the control login")
            sta = [x for x in sim.frames() if x[1] == i and x[2] == "ctrl" and x[3] == "<" and x[4] == "STA"]
            check(len(sta) >= 2, f"channel {ch}: {len(sta)} keep-alives answered")
            firsts.append(t)
        check(firsts == sorted(firsts), f"logins out of channel order: {firsts}")
        check(len({k for i in range(3) for k in greeting_keys(sim, i)}) == 3, "keys not distinct")
        check(not events(sim, 3, "ctrl", "open"), "a channel without an address connected")
        check("[message box]" not in v.log_text(), "a message box appeared: " + v.log_text())


def case_reconnect():
    sim = Sim([{"user": "op", "password": "pw-r"}])
    values = {"AutoConnect": 1}
    slot(values, 0, sim.ports[0], user="op", password="pw-r")
    with viewer_on(sim, values) as (v, main):
        wait_until(lambda: logins(sim, 0, "video"), 20, "the first video login")
        old_key = logins(sim, 0, "ctrl")[0][1]
        time.sleep(0.5)
        # The server goes away; its next two connections are reset at once, the third is served.
        sim.command("refuse-connect 0 ctrl 2")
        sim.command("drop 0 ctrl")
        time.sleep(1.5)
        x0, y0, _, _ = window_geometry(main)
        shot = screenshot(os.path.join(SHOTS, "reconnecting.png"))
        span = red_span(shot, x0, y0, 0)
        # "TRYING TO RECONNECT..." (about 124 pixels here) is far wider than "Connecting..." (about 75).
        check(span > 100, f"the pane shows no reconnect notice (red span {span} px)")

        wait_until(lambda: len(logins(sim, 0, "ctrl")) >= 2, 25, "the login after the loss")
        wait_until(lambda: len(logins(sim, 0, "video")) >= 2, 10, "the video login after the loss")
        opens = events(sim, 0, "ctrl", "open")
        resets = events(sim, 0, "ctrl", "reset")
        check(len(resets) == 2, f"{len(resets)} refused attempts")
        attempts = sorted(resets + opens[1:])  # the first open is the login before the drop
        gaps = [round(b - a, 2) for a, b in zip(attempts, attempts[1:])]
        check(len(attempts) == 3, f"attempts {attempts}")
        check(all(2.9 <= g <= 4.5 for g in gaps), f"attempts not every 3 s: {gaps}")
        t, key, user, pw, greeted = logins(sim, 0, "ctrl")[-1]
        check(key == greeted and key != old_key, "the new login does not carry the new greeting's key")
        vt, vkey = logins(sim, 0, "video")[-1][:2]
        check(vkey == key and vt > t, f"video reopened with key {vkey.hex()}, not {key.hex()}")
        # Only what was wanted comes back: the voice connections were never on.
        check(not events(sim, 0, "vcrecv", "open") and not events(sim, 0, "vcsend", "open"), "a voice connection opened")
        check("[message box]" not in v.log_text(), "a message appeared during the retries: " + v.log_text())


def pane_colour(shot, x0, y0, pane):
    """Mean colour of a patch near a pane's top-left corner, clear of the texts and notices."""
    row, col = divmod(pane, 4)
    left, top = x0 + 19 + 273 * col, y0 + 32 + 220 * row
    out = subprocess.run(["convert", shot, "-crop", f"40x30+{left + 110}+{top + 50}", "+repage", "-resize", "1x1!",
                          "-format", "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]", "info:"],
                         capture_output=True, text=True, check=True).stdout
    return tuple(int(c) for c in out.split(","))


def near(a, b, tolerance=14):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def case_reconnect_video():
    # A flat picture with no red in it, so the notice's red pixels are told apart from it.
    colour = (40, 96, 160)
    media = os.path.join(ROOT, "flat.jpg")
    subprocess.run(["convert", "-size", "352x288", f"xc:rgb{colour}", "-quality", "95", media], check=True)
    sim = Sim([{"user": "op", "password": "pw-m", "media": media, "fps": 10}])
    values = {"AutoConnect": 1}
    slot(values, 0, sim.ports[0], user="op", password="pw-m")
    with viewer_on(sim, values) as (v, main):
        x0, y0, _, _ = window_geometry(main)
        shots = iter(range(100))
        shot = lambda name: screenshot(os.path.join(SHOTS, f"{name}-{next(shots)}.png"))  # noqa: E731
        wait_until(lambda: near(pane_colour(shot("video"), x0, y0, 0), colour), 20, "the picture in pane 0")
        sim.command("refuse-connect 0 ctrl 2")
        sim.command("drop 0 ctrl")
        # The last picture stays, with the notice over it.
        wait_until(lambda: red_span(shot("reconnecting"), x0, y0, 0) > 100, 5, "the reconnect notice")
        last = shot("reconnecting")
        check(near(pane_colour(last, x0, y0, 0), colour),
              f"the last picture is gone during the reconnect: {pane_colour(last, x0, y0, 0)}")
        # Back again: new pictures, and the notice goes with the first of them.
        wait_until(lambda: len(logins(sim, 0, "video")) >= 2, 25, "the video login after the loss")
        wait_until(lambda: red_span(shot("back"), x0, y0, 0) < 10, 10, "the notice to go")
        back = shot("back")
        check(near(pane_colour(back, x0, y0, 0), colour), f"no picture after the reconnect: {pane_colour(back, x0, y0, 0)}")
        check("[message box]" not in v.log_text(), "a message appeared: " + v.log_text())


def case_slot_defaults_unwritable():
    # Channel 0 stored without its login, in settings that cannot grow: the defaults that cannot be
    # written are used in memory, and the channel logs in with them and shows its pictures.
    colour = (40, 96, 160)
    media = os.path.join(ROOT, "flat.jpg")
    subprocess.run(["convert", "-size", "352x288", f"xc:rgb{colour}", "-quality", "95", media], check=True)
    sim = Sim([{"user": PASSWORD, "password": PASSWORD, "media": media, "fps": 10}])
    values = {"AutoConnect": 1}
    slot(values, 0, sim.ports[0])
    del values["UserID0"], values["UserPassword0"]
    with viewer_on(sim, values, cannot_grow=True) as (v, main):
        wait_until(lambda: logins(sim, 0, "video"), 20, "the video login")
        user, pw = logins(sim, 0, "ctrl")[0][2:4]
        check((user, pw) == (PASSWORD, PASSWORD), f"logged in as {user!r}, not with the default login")
        x0, y0, _, _ = window_geometry(main)
        wait_until(lambda: near(pane_colour(screenshot(os.path.join(SHOTS, "video.png")), x0, y0, 0), colour), 20,
                   "the picture in pane 0")


def case_video_drop():
    sim = Sim([{"user": "op", "password": "pw-v"}])
    values = {"AutoConnect": 1}
    slot(values, 0, sim.ports[0], user="op", password="pw-v")
    with viewer_on(sim, values) as (v, main):
        wait_until(lambda: logins(sim, 0, "video"), 20, "the first video login")
        sim.command("drop 0 video")
        # The lost video takes the channel down through its control connection, which comes back.
        wait_until(lambda: len(logins(sim, 0, "ctrl")) >= 2, 15, "the control login after the video loss")
        wait_until(lambda: len(logins(sim, 0, "video")) >= 2, 10, "the video login after the loss")
        frames = sim.frames()
        logoff = [x for x in frames if x[2] == "ctrl" and x[3] == "<" and x[4] == "LGF"]
        check(logoff, "the control connection was not logged off")
        t, key, _, _, greeted = logins(sim, 0, "ctrl")[-1]
        check(key == greeted, "second control login with a stale key")
        check(t - logoff[0][0] >= 2.9, "the control connection came back without the 3 s pause")
        vkey = logins(sim, 0, "video")[-1][1]
        check(vkey == key, "video reopened with another key")
        check("[message box]" not in v.log_text(), "a message appeared: " + v.log_text())


def case_wrong_password():
    sim = Sim([{"user": "op", "password": "right-one"}])
    values = {"AutoConnect": 1}
    slot(values, 0, sim.ports[0], user="op", password="wrong-one")
    with viewer_on(sim, values) as (v, main):
        wait_until(lambda: boxes(v, "Fail to control log in"), 15, "the refused login's message")
        time.sleep(7)  # two reconnect periods: nothing may follow
        check(boxes(v, "Fail to control log in") == 1, "the refusal was reported more than once")
        check(len(events(sim, 0, "ctrl", "open")) == 1, "a refused login was retried")
        check(not logins(sim, 0, "video"), "a video connection logged in after the refusal")
        check("Can not find" not in v.log_text(), "a connect failure was reported")


def case_server_down():
    sim = Sim([{}])
    sim.command("port 0 ctrl close")
    values = {"AutoConnect": 1}
    slot(values, 0, sim.ports[0])
    with viewer_on(sim, values) as (v, main):
        wait_until(lambda: boxes(v, "Can not find the network video server"), 15, "the connect failure message")
        sim.command("port 0 ctrl open")
        time.sleep(7)
        check(boxes(v, "Can not find the network video server") == 1, "reported more than once")
        check(not events(sim, 0, "ctrl", "open"), "a failed first connect was retried")


def case_password_unreadable():
    # A channel whose stored password cannot be read does not log in with a made-up one: it says
    # so once, sends no login and does not retry; the stored value stays as it was.
    sim = Sim([{"user": "op", "password": "pw-u"}])
    values = {"AutoConnect": 1}
    slot(values, 0, sim.ports[0], user="op", password="pw-u")
    values["UserPassword0"] = Stored("hex:zz")
    text = "The stored login password of channel 1 cannot be read"
    with viewer_on(sim, values) as (v, main):
        wait_until(lambda: boxes(v, text), 15, "the message about the unreadable password")
        time.sleep(7)  # two reconnect periods: nothing may follow
        check(boxes(v, text) == 1, "the refusal was reported more than once")
        check(not logins(sim, 0, "ctrl"), "the channel sent a login: " + repr(logins(sim, 0, "ctrl")))
        check(len(events(sim, 0, "ctrl", "open")) <= 1, "the refused channel was retried")
        check("Fail to control log in" not in v.log_text(), "a login was tried")
        stored = [ln for ln in open(INI).read().splitlines() if ln.startswith("UserPassword0=")]
        check(stored == ["UserPassword0=hex:zz"], f"the stored password was rewritten: {stored}")



PANEL = (5, 920)  # the panels' corner in the main window
CONNECT_KEY, CONNECT_ALL_KEY, DISCONNECT_ALL_KEY = (20, 16), (61, 16), (94, 16)  # General panel keys


def click_key(x0, y0, key):
    subprocess.run(["xdotool", "mousemove", str(x0 + PANEL[0] + key[0] + 15), str(y0 + PANEL[1] + key[1] + 15),
                    "click", "1", "mousemove", str(x0 + 1270), str(y0 + 5)], check=True)


def pane_crop(shot, x0, y0, pane, name):
    """One pane of the 4 x 4 layout, cut out of a screenshot."""
    row, col = divmod(pane, 4)
    out = os.path.join(SHOTS, name + ".png")
    subprocess.run(["convert", shot, "-crop", f"273x220+{x0 + 19 + 273 * col}+{y0 + 32 + 220 * row}", "+repage", out],
                   check=True)
    return out


def differing_pixels(a, b):
    r = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    return int(float(r.stderr.split()[0]))


def states(sim, ch):
    """The server's connections of a channel by port: "none", "open" or "loggedin"."""
    w = sim.command(f"status {ch}")[0].split()
    return dict(zip(w[2:10:2], w[3:10:2]))


def idle_panes(main, panes, name):
    """The main window's corner, a screenshot taker, and each of the panes as it is before any
    connect."""
    x0, y0, _, _ = window_geometry(main)
    time.sleep(1)
    shots = iter(range(1000))
    shot = lambda: screenshot(os.path.join(SHOTS, f"{name}-{next(shots)}.png"))  # noqa: E731
    first = shot()
    return x0, y0, shot, {p: pane_crop(first, x0, y0, p, f"{name}-idle-pane-{p}") for p in panes}


def case_disconnect_idle():
    """Disconnecting the current channel, and disconnecting all, each leaves the panes exactly as
    idle as they were before the first connect: no camera name, time, frame rate or user count
    left over the idle pane."""
    colour = (40, 96, 160)
    media = os.path.join(ROOT, "flat.jpg")
    subprocess.run(["convert", "-size", "352x288", f"xc:rgb{colour}", "-quality", "95", media], check=True)
    sim = Sim([{"user": "op", "password": "pw-i", "media": media, "fps": 10, "keepalive": 1} for _ in range(2)])
    values = {"AutoConnect": 0, "DateTime": 1, "CameraName": 1, "Function": 1, "ConnectUser": 1, "FrameRate": 1}
    for ch in range(2):
        slot(values, ch, sim.ports[ch], user="op", password="pw-i")
    with viewer_on(sim, values) as (v, main):
        x0, y0, shot, idle = idle_panes(main, range(2), "idle")
        for name, key, panes in (("disconnect", CONNECT_KEY, [0]), ("disconnect all", DISCONNECT_ALL_KEY, [0, 1])):
            click_key(x0, y0, CONNECT_ALL_KEY)
            wait_until(lambda: all(states(sim, ch)["video"] == "loggedin" for ch in panes), 20, name + ": the logins")
            # The picture with its texts: the time, "10 fps" after four seconds of frames, "1/40".
            wait_until(lambda: all(near(pane_colour(shot(), x0, y0, p), colour) for p in panes), 20,
                       name + ": the pictures")
            time.sleep(4.5)
            click_key(x0, y0, key)
            wait_until(lambda: all(set(states(sim, ch).values()) == {"none"} for ch in panes), 10,
                       name + ": the channels to close")
            time.sleep(1.5)
            last = shot()
            for p in panes:
                left = differing_pixels(pane_crop(last, x0, y0, p, f"{name}-pane-{p}"), idle[p])
                check(left == 0, f"{name}: pane {p + 1} is not idle after the disconnect ({left} pixels differ)")
        check("[message box]" not in v.log_text(), "a message appeared: " + v.log_text())


def close_boxes(v):
    """Closes the failure boxes on the screen, as the operator would."""
    for w in v.windows():
        if window_name(w) == CAPTION:
            try:
                v.key(w, "Return")
            except RuntimeError as e:
                # A box closed between the listing and the key (by the key sent to the one before).
                if "BadWindow" not in str(e):
                    raise


def case_given_up_idle():
    """A channel that stops being wanted by a refused control login goes back to idle as a
    disconnected one does, whenever the refusal comes; a refused video login is a loss and its pane
    says so. Each row is one pane, compared with itself before its first connect."""
    colour = (40, 96, 160)
    media = os.path.join(ROOT, "flat.jpg")
    subprocess.run(["convert", "-size", "352x288", f"xc:rgb{colour}", "-quality", "95", media], check=True)
    server = {"user": "op", "password": "pw-g", "media": media, "fps": 10, "keepalive": 1}
    # Channel 1 has a server of its own, stopped and started again with another password.
    alone = SimServer(SIM, [server], ROOT, error=Failed)
    sim = Sim([server] * 3)  # channels 2 to 4
    # (pane, how the pane ends: "idle" or "reconnecting", before the connect, after the pictures)
    rows = [
        (0, "idle", None, "restart"),                                  # refused after a loss: new password
        (1, "idle", None, lambda: (sim.command("refuse-login 0 1 ctrl"), sim.command("drop 0 ctrl"))),
        (2, "idle", lambda: sim.command("refuse-login 1 1 ctrl"), None),  # refused at the first connect
        (3, "reconnecting", lambda: sim.command("refuse-login 2 1000 video"), None),  # video refused
    ]
    values = {"AutoConnect": 0, "DateTime": 1, "CameraName": 1, "Function": 1, "ConnectUser": 1, "FrameRate": 1}
    slot(values, 0, alone.ports[0], user="op", password="pw-g")
    for ch in range(1, 4):
        slot(values, ch, sim.ports[ch - 1], user="op", password="pw-g")
    restarted = []
    try:
        with viewer_on(sim, values) as (v, main):
            x0, y0, shot, idle = idle_panes(main, [p for p, *_ in rows], "given-up")
            for _, _, before, _ in rows:
                if before:
                    before()
            click_key(x0, y0, CONNECT_ALL_KEY)
            wait_until(lambda: states(alone, 0)["video"] == "loggedin" and states(sim, 0)["video"] == "loggedin", 20,
                       "the logins of panes 1 and 2")
            wait_until(lambda: all(near(pane_colour(shot(), x0, y0, p), colour) for p in (0, 1)), 20, "the pictures")
            time.sleep(4.5)  # the frame rate, the time and the user count over the pictures
            for _, _, _, after in rows:
                if after == "restart":
                    alone.stop()
                    folder = os.path.join(ROOT, "restarted")
                    os.makedirs(folder, exist_ok=True)
                    keys = dict(server, password="pw-other", **alone.ports[0])
                    restarted.append(SimServer(SIM, [keys], folder, error=Failed))
                elif after:
                    after()
            refused = [p + 1 for p, end, *_ in rows if end == "idle"]

            def all_refused():
                close_boxes(v)
                named = sorted(c for b in box_channels(v, "Fail to control log in") for c in b)
                return named == refused
            wait_until(all_refused, 30, f"the refused control logins of panes {refused}")
            time.sleep(1.5)
            close_boxes(v)
            last = shot()
            wrong = []
            for p, end, *_ in rows:
                left = differing_pixels(pane_crop(last, x0, y0, p, f"given-up-pane-{p}"), idle[p])
                if (left == 0) != (end == "idle"):
                    wrong.append(f"pane {p + 1} should be {end}: {left} pixels differ from its idle picture")
            check(not wrong, "after the refused logins: " + "; ".join(wrong))
            # Still reconnecting through two more refusals: the notice stays on the pane.
            for _ in range(7):
                reconnecting = [p for p, end, *_ in rows if end == "reconnecting"]
                s = shot()
                for p in reconnecting:
                    span = red_span(s, x0, y0, p)
                    check(span > 100, f"pane {p + 1} shows no reconnect notice while its video login is refused "
                                      f"({span} px)")
                time.sleep(1)
            # Disconnect All leaves every pane as idle as before the connect.
            click_key(x0, y0, DISCONNECT_ALL_KEY)
            wait_until(lambda: all(set(states(sim, ch).values()) == {"none"} for ch in range(3)), 10,
                       "the channels to close")
            time.sleep(1.5)
            last = shot()
            left = [differing_pixels(pane_crop(last, x0, y0, p, f"given-up-after-all-{p}"), idle[p]) for p, *_ in rows]
            check(not any(left), f"panes not idle after Disconnect All (pixels that differ, by pane): {left}")
            check("Can not find" not in v.log_text(), "a connect failure was reported")
    finally:
        for s in [alone] + restarted:
            s.stop()


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0


def signature(shot, x, y, w, h):
    """A hash of the pixels of one area of a screenshot."""
    return subprocess.run(["convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-format", "%#", "info:"],
                          capture_output=True, text=True, check=True).stdout.strip()


def flood(rate, code, recovers):
    """Sixteen servers that, once the viewer is logged in, send text frames at this rate and read
    nothing. The window must go on repainting and taking clicks, its memory must stay bounded, the
    flooded connections are closed and come back by the usual rule, and each flood is logged once.
    With recovers, everything works again once the storm is over."""
    n = 16
    sim = Sim([{"user": "op", "password": "pw-f", "keepalive": 1} for _ in range(n)])
    values = {"AutoConnect": 1}
    for ch in range(n):
        slot(values, ch, sim.ports[ch], user="op", password="pw-f")
    # A sanitizer build keeps freed memory aside for a while; held to a little, what stays is
    # what the program holds.
    env = {"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "detect_leaks=0") + ":quarantine_size_mb=4"}
    with viewer_on(sim, values, env=env) as (v, main):
        wait_until(lambda: all(logins(sim, ch, "video") for ch in range(n)), 60, "sixteen video logins")
        x0, y0, _, _ = window_geometry(main)
        clock = (x0 + 1130, y0 + 895, 130, 89)  # the status panel's clock, redrawn every second
        button = (x0 + 1175, y0 + 325, 34, 34)  # the 2x2 layout button
        time.sleep(2)
        before = rss_mib(v.proc.pid)
        storm_start = time.monotonic()
        for ch in range(n):
            sim.command(f"storm {ch} {rate} ctrl {code}")
        clocks, peak, settled = [], before, None
        shots = iter(range(1000))
        for i in range(24):
            shot = screenshot(os.path.join(SHOTS, f"flood-{next(shots)}.png"))
            clocks.append(signature(shot, *clock))
            peak = max(peak, rss_mib(v.proc.pid))
            if i == 6:
                # By now the first floods have closed their connections, and the channels' picture
                # memory has been cleared (touched) once.
                settled = rss_mib(v.proc.pid)
            if i == 10:
                # A click in the middle of the storm: the button shows pressed.
                subprocess.run(["xdotool", "mousemove", str(button[0] + 17), str(button[1] + 17)], check=True)
                time.sleep(0.5)
                idle = signature(screenshot(os.path.join(SHOTS, f"flood-{next(shots)}.png")), *button)
                subprocess.run(["xdotool", "click", "1"], check=True)
                wait_until(lambda: signature(screenshot(os.path.join(SHOTS, f"flood-{next(shots)}.png")), *button) != idle,
                           5, "the clicked button to show pressed during the storm")
            time.sleep(1)
        # About a second and a half between shots, and the clock changes every second: a frozen
        # window shows one picture throughout. A busy machine may hold the window for a moment.
        stuck = max(len(list(g)) for _, g in itertools.groupby(clocks))
        changed = sum(a != b for a, b in zip(clocks, clocks[1:]))
        check(stuck <= 4 and changed >= 0.7 * (len(clocks) - 1),
              f"the clock changed {changed} times in {len(clocks)} shots and stood still for {stuck} in a row")
        after = rss_mib(v.proc.pid)
        print(f"memory: {before:.0f} MiB before the storm, {settled:.0f} after its first seconds, {after:.0f} at "
              f"its end, {peak:.0f} at most")
        check(peak - before < 200, f"memory grew from {before:.0f} to {peak:.0f} MiB during the storm")
        check(after - settled < 25, f"memory grew from {settled:.0f} to {after:.0f} MiB during the storm")
        for ch in range(n):
            opens = [t for t in events(sim, ch, "ctrl", "open") if t > storm_start - 1]
            check(opens, f"channel {ch + 1}: the flooded control connection was not closed and reconnected")
        log = v.log_text()
        for ch in range(n):
            # Closed as broken, by the bound of waiting replies or by the answers that the server
            # leaves unread: each reason told once however often it closed the connection.
            said = [log.count(f"channel {ch + 1} control connection: {why}")
                    for why in ("more than", "the server has taken nothing")]
            check(sum(said) >= 1 and max(said) == 1, f"channel {ch + 1}: the flood was logged {said} times")
        storm_end = time.monotonic()
        for ch in range(n):
            sim.command(f"storm {ch} 0")
        if not recovers:
            # Random greetings made the viewer log in again with keys the server refuses once it
            # reads them, and a refused login is not retried: only the window must still be alive.
            time.sleep(3)
            first = signature(screenshot(os.path.join(SHOTS, "after-0.png")), *clock)
            time.sleep(2.5)
            check(signature(screenshot(os.path.join(SHOTS, "after-1.png")), *clock) != first,
                  "the clock stood still after the storm")
            return

        def all_back():
            # Logged in on both ports, and keep-alives answered well after the storm (answers held
            # unread during it are read at once when it ends).
            frames = sim.frames()
            for ch in range(n):
                words = sim.command(f"status {ch}")[0].split()
                states = dict(zip(words[2::2], words[3::2]))
                if states.get("ctrl") != "loggedin" or states.get("video") != "loggedin":
                    return False
                if not [x for x in frames if x[1] == ch and x[2] == "ctrl" and x[3] == "<" and x[4] == "STA"
                        and x[0] > storm_end + 3]:
                    return False
            return True
        # Whatever was connected then, every channel logs in again and answers keep-alives.
        wait_until(all_back, 40, "every channel back after the storm")
        check("[message box]" not in v.log_text(), "a message appeared: " + v.log_text())


def case_flood():
    flood(3000, "STA", recovers=True)


def case_flood_random():
    flood(3000, "random", recovers=False)


def box_channels(v, text):
    """The channels named by each box of this message, from the log: the message, then a line of
    "CH n" names."""
    lines = v.log_text().split("\n")
    head = f"[message box] {CAPTION}: {text}"
    return [[int(w) for w in lines[i + 1].replace(",", "").split() if w.isdigit()]
            for i, line in enumerate(lines[:-1]) if line == head]


def case_unreachable():
    """Sixteen servers that cannot be found: one box on the screen at a time, every channel named
    once, and none of them retried."""
    n = 16
    sim = Sim([{} for _ in range(n)])
    values = {"AutoConnect": 1}
    for ch in range(n):
        sim.command(f"port {ch} ctrl close")
        slot(values, ch, sim.ports[ch])
    with viewer_on(sim, values) as (v, main):
        most, shown_since, quiet_since, last = 0, None, None, 0
        end = time.time() + 60
        while time.time() < end:
            up = [w for w in v.windows() if window_name(w) == CAPTION]
            # Two polls in a row: as one box closes and the next opens, both may be mapped for an instant.
            most = max(most, min(last, len(up)))
            last = len(up)
            named = sorted(c for b in box_channels(v, "Can not find the network video server") for c in b)
            if up:
                quiet_since = None
                shown_since = shown_since or time.time()
                if time.time() - shown_since > 1.5:  # read, then closed as a user would
                    v.key(up[-1], "Return")
                    shown_since = None
            else:
                shown_since = None
                quiet_since = quiet_since or time.time()
                if len(named) >= n and time.time() - quiet_since > 3:
                    break
            time.sleep(0.25)
        check(most == 1, f"{most} failure boxes on the screen at once")
        check(named == list(range(1, n + 1)), f"channels named: {named}")
        for ch in range(n):
            check(not events(sim, ch, "ctrl", "open"), f"channel {ch + 1} connected")


CASES = {"password-unreadable": case_password_unreadable, "autoconnect": case_autoconnect, "unreachable": case_unreachable,
         "flood": case_flood, "flood-random": case_flood_random, "reconnect": case_reconnect,
         "reconnect-video": case_reconnect_video, "video-drop": case_video_drop,
         "slot-defaults-unwritable": case_slot_defaults_unwritable,
         "wrong-password": case_wrong_password, "disconnect-idle": case_disconnect_idle, "server-down": case_server_down,
         "given-up-idle": case_given_up_idle}

try:
    CASES[CASE]()
except Failed as e:
    print("FAIL:", e)
    sys.exit(1)
print("ok:", CASE)
