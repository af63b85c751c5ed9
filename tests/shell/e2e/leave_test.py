#!/usr/bin/env python3
"""Leaving the real viewer under its own X server and a window manager, with real input: Alt+F4
(the window manager's close) and the password typed into the prompt.

Cases:
- sixteen: sixteen channels streaming from simulated servers, all recording, channel 1 listened
  to and talked to through a PulseAudio daemon of the test's own; the process ends within seconds
  of the password, the ending screen shows while it closes, every recording file is closed and
  plays (channel 1's with the sound it heard), "UserRecord.lst" lists each of them and the server
  slots are in the settings file.
- prompt: Escape at the exit prompt keeps the program running; a wrong password gets the message
  and the prompt again; the right one ends it.
- stuck: one channel's recording write hangs: the ending screen is painted and stays up while the
  shut-down waits out its bound, the stuck connection is told on stderr, everything else is
  closed and saved, and the process ends (exit code 1).
- save-fails: the settings and data folders cannot be written: the failed saves are told on
  stderr, the list files not saved in one box (with why) that the ending screen waits for, and
  the process ends once it is answered.
- signal-TERM, signal-HUP, signal-INT: four channels recording, the signal: the process ends as
  after the exit password, without the prompt (every recording file closed with its index and
  listed in "UserRecord.lst", the server slots saved, each server told goodbye), and then by the
  signal.
- signal-at-prompt: the signal while the exit prompt is up: the prompt goes unanswered and the
  program ends the same way.
- second-signal: a second signal while the shut-down waits for a stuck recording write ends the
  process at once.
- session-end: the desktop session ends (a session manager of the test's own logs out): the same
  end, exit code 0.
- display-lost: the X server under the viewer goes while the sound runs (capture, playback and
  channel 1 listened and talked to, through the test's own PulseAudio daemon): the same end
  without touching the display, exit code 1.
- killed: one channel recording, the process killed (SIGKILL) twelve seconds in: "UserRecord.lst"
  already lists the recording, with its channel and camera.

usage: leave_test.py LIVE_VIEWER SIM ENDING_SCREEN_PNG CASE [SESSION_MANAGER]"""
import os
import signal
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
from pulse_daemon import PulseDaemon  # noqa: E402
from sim_server import SimServer  # noqa: E402
from viewer import Failed, Viewer, check, fail, log_in, run, wait_until, window_geometry  # noqa: E402

VIEWER, SIM, ART, CASE = sys.argv[1:5]
SESSION_TOOL = sys.argv[5] if len(sys.argv) > 5 else None
ROOT = os.environ["VURO_TEST_ROOT"]
HOME = os.environ["HOME"]
INI = os.path.join(os.environ["XDG_CONFIG_HOME"], "Kelvo", "Vuro.ini")
DATA = os.path.join(os.environ["XDG_DATA_HOME"], "Kelvo", "Vuro")
WORK = os.path.join(ROOT, "leave")
os.makedirs(WORK, exist_ok=True)
PASSWORD = "quoxe"
FPS = 15  # the rate the recordings get for a rate code they do not list
ENDING = (420, 240)
UM_VOICE_RECV_ON, UM_VOICE_SEND_ON = 0x400 + 70, 0x400 + 72  # listen on, talk on
# The connections' bound in the shut-down, and the exit code of a run that left a thread behind.
BOUND_S = 5.0
LEFT_BEHIND_RC = 1


def sh(*args, check=True):
    return subprocess.run(args, capture_output=True, text=True, check=check)


def make_media():
    path = os.path.join(WORK, "cif.m4v")
    sh("ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=size=352x288:rate={FPS}", "-t", "4",
       "-c:v", "mpeg4", "-g", str(FPS), "-bf", "0", "-threads", "1", "-flags", "+bitexact", "-f", "m4v", path)
    return path


def write_settings(ports):
    """The slots as a person would write them by hand, without the value types: the shut-down's
    write-back gives each its type."""
    os.makedirs(os.path.dirname(INI), exist_ok=True)
    lines = ["[General]", "AutoConnect=dword:1"]
    for ch, p in enumerate(ports):
        lines += [f"ServerIP{ch}=127.0.0.1", f"ControlPort{ch}={p['ctrl']}", f"VideoPort{ch}={p['video']}",
                  f"VCRecvPort{ch}={p['vcrecv']}", f"VCSendPort{ch}={p['vcsend']}", f"UserID{ch}={PASSWORD}"]
    with open(INI, "w") as f:
        f.write("\n".join(lines) + "\n")


def ini_values():
    vals = {}
    with open(INI) as f:
        for line in f:
            if "=" in line:
                k, v = line.rstrip("\n").split("=", 1)
                vals[k] = v
    return vals


def default_signals():
    """The ending signals as a desktop starts a program with: not ignored (a background job of a
    script gets SIGINT ignored)."""
    for s in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(s, signal.SIG_DFL)


class Live(Viewer):
    """The viewer with its line control on standard input and its paint log."""

    def __init__(self, preexec=default_signals, env=None):
        self.paint_log = os.path.join(WORK, "paint.log")
        super().__init__(VIEWER, env={"VURO_PAINT_LOG": self.paint_log, **(env or {})},
                         log_path=os.path.join(WORK, "viewer.log"), preexec=preexec)

    def start(self):
        self.proc = subprocess.Popen([self.binary], env=self.env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                     stderr=open(self.log_path, "w"), text=True, preexec_fn=self.preexec)
        self.log = open(self.log_path)
        return self

    def command(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()

    def painted(self):
        counts = {}
        if os.path.exists(self.paint_log):
            with open(self.paint_log) as f:
                for line in f:
                    w = line.split()
                    if w:
                        counts[int(w[0])] = counts.get(int(w[0]), 0) + 1
        return counts


def alt_f4(v, main):
    run("xdotool", "windowactivate", "--sync", main, check=False)
    run("xdotool", "windowfocus", "--sync", main)
    run("xdotool", "key", "alt+F4")


def settled_windows(v, timeout=20):
    """The viewer's windows once they stop changing: a slow build may still be showing some."""
    end = time.time() + timeout
    last = set(v.windows())
    while time.time() < end:
        time.sleep(1.0)
        now = set(v.windows())
        if now == last:
            return now
        last = now
    return last


def new_window(v, known, timeout=20):
    """A window of the viewer that was not there before (the prompt, a box, the ending screen)."""
    return wait_until(lambda: next((w for w in reversed(v.windows()) if w not in known), None), timeout,
                      "a new window of the viewer")


def type_password(v, prompt, text):
    time.sleep(0.3)  # in its place, and focused
    v.type_into(prompt, text, enter=False)
    run("xdotool", "key", "Return")
    return time.monotonic()


def looks_like_ending_screen(shot):
    """The splash picture with a white line of text across its middle: the picture matches the
    artwork away from the text, and the middle holds white text the artwork has not."""
    def crop(y, h, src, name):
        out = os.path.join(WORK, name)
        sh("convert", src, "-crop", f"{ENDING[0]}x{h}+0+{y}", "+repage", out)
        return out

    for y, h in ((0, 100), (140, 100)):
        r = sh("compare", "-metric", "AE", "-fuzz", "8%", crop(y, h, shot, "a.png"), crop(y, h, ART, "b.png"),
               "null:", check=False)
        if int(float(r.stderr.split()[0])) > ENDING[0] * h // 50:
            return False

    def white(src):
        out = sh("convert", crop(105, 30, src, "band.png"), "-colorspace", "Gray", "-threshold", "85%", "-format",
                 "%[fx:mean*w*h]", "info:").stdout
        return float(out)

    return white(shot) > 150 and white(ART) < 20


class Shots:
    """Screenshots of where the ending screen comes up (centred on the screen), as fast as they can
    be taken, from now until stopped."""

    def __init__(self):
        sw, sh_ = (int(n) for n in run("xdotool", "getdisplaygeometry").split())
        self.rect = f"{ENDING[0]}x{ENDING[1]}+{(sw - ENDING[0]) // 2}+{(sh_ - ENDING[1]) // 2}"
        self.files = []
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self._run)
        self.thread.start()

    def _run(self):
        while not self.stopped.is_set():
            path = os.path.join(WORK, f"shot-{len(self.files):03d}.png")
            subprocess.run(["import", "-window", "root", "-crop", self.rect, "+repage", path], capture_output=True)
            if os.path.exists(path):
                self.files.append((time.monotonic(), path))

    def stop(self):
        self.stopped.set()
        self.thread.join()
        return self.files


def has_index_chunk(path):
    """An idx1 chunk among the RIFF file's top-level chunks."""
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        if f.read(4) != b"RIFF":
            return False
        f.seek(12)
        pos = 12
        while pos + 8 <= size:
            head = f.read(8)
            if len(head) < 8:
                return False
            if head[:4] == b"idx1":
                return True
            pos += 8 + struct.unpack_from("<I", head, 4)[0]
            pos += pos & 1
            f.seek(pos)
    return False


def avi_closed(path):
    """The AVI header's index flag, set when the file was closed with its index."""
    with open(path, "rb") as f:
        b = f.read(64)
    return len(b) >= 48 and struct.unpack_from("<I", b, 44)[0] & 0x10 != 0


def decode_errors(path):
    return sh("ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-", check=False).stderr.strip()


def recordings():
    out = []
    for folder, _, names in os.walk(os.path.join(HOME, "Record")):
        out += [os.path.join(folder, n) for n in names if n.endswith(".avi")]
    return sorted(out)


def user_records():
    path = os.path.join(DATA, "UserRecord.lst")
    with open(path, "rb") as f:
        b = f.read()
    n = struct.unpack_from("<I", b, 0)[0]
    return [b[4 + 536 * i + 261: 4 + 536 * i + 521].split(b"\0")[0].decode() for i in range(n)]


def sim_status(sim, ch):
    w = sim.command(f"status {ch}")[0].split()
    return dict(zip(w[2:10:2], w[3:10:2]))


def streaming_and_recording(channels, voice=False, env=None):
    """The simulated servers, the viewer logged in and streaming every channel, all recording; with
    voice, the current channel (1, whose server sends a tone) listened to and talked to first, so
    that its file has the sound."""
    servers = [{"user": PASSWORD, "password": PASSWORD, "media": make_media(), "fps": FPS, "camera": f"Cam{ch + 1}",
                "keepalive": 0} for ch in range(channels)]
    if voice:
        servers[0]["audio"] = "tone:1000"
    sim = SimServer(SIM, servers, WORK, lifetime=200, error=Failed)
    write_settings(sim.ports)
    v = Live(env=env).start()
    main = log_in(v, PASSWORD)
    check(main, "could not log in")
    wait_until(lambda: len([c for c, n in v.painted().items() if n >= 5]) == channels, 120,
               f"pictures on all {channels} channels")
    if voice:
        v.command(f"post {UM_VOICE_RECV_ON} 0 0")
        v.command(f"post {UM_VOICE_SEND_ON} 0 0")
        # The server's send port carries what the viewer hears, its receive port what it says.
        wait_until(lambda: sim_status(sim, 0)["vcsend"] == "loggedin" and sim_status(sim, 0)["vcrecv"] == "loggedin",
                   30, "channel 1's voice logins")
    v.command("record-all")
    wait_until(lambda: len(recordings()) == channels, 60, f"a recording file for each of the {channels} channels")
    return sim, v, main


def check_recordings(skip=()):
    files = recordings()
    for f in files:
        if any(f"Channel-{ch + 1}/" in f for ch in skip):
            continue
        check(avi_closed(f) and has_index_chunk(f), f"{f} was not closed with its index")
        errors = decode_errors(f)
        check(not errors, f"{f}: ffmpeg says {errors}")
    listed = user_records()
    check(sorted(listed) == files, f"UserRecord.lst lists {sorted(listed)}, the tree holds {files}")
    return files


def check_slots(sim):
    """The server slots written back by the shut-down, each value with its type."""
    vals = ini_values()
    for ch, p in enumerate(sim.ports):
        want = {f"ServerIP{ch}": "sz:127.0.0.1", f"ControlPort{ch}": f"dword:{p['ctrl']}",
                f"VideoPort{ch}": f"dword:{p['video']}", f"VCRecvPort{ch}": f"dword:{p['vcrecv']}",
                f"VCSendPort{ch}": f"dword:{p['vcsend']}", f"UserID{ch}": f"sz:{PASSWORD}"}
        for k, val in want.items():
            check(vals.get(k) == val, f"{k} = {vals.get(k)}, want {val}")
        check(vals.get(f"UserPassword{ch}", "").startswith("hex:"), f"UserPassword{ch} is not stored protected")


def leave_watched(v, main):
    """Alt+F4 and the password, with screenshots from the password on: the exit code, when the
    password was entered, how long the process took to end after it, and the screenshots."""
    known = settled_windows(v)
    alt_f4(v, main)
    prompt = new_window(v, known)
    shots = Shots()
    entered = type_password(v, prompt, PASSWORD)
    rc = v.wait_exit(timeout=60)
    took = time.monotonic() - entered
    return rc, entered, took, shots.stop()


def voice_blocks(sim):
    """How many voice blocks channel 1's server has decoded from what the viewer said."""
    w = sim.command("voice 0")[0].split()
    return int(w[w.index("blocks") + 1])


def sixteen():
    pulse = PulseDaemon(os.path.join(WORK, "pulseaudio.log"))
    check(pulse.start(), "no PulseAudio daemon:\n" + pulse.log())
    sim, v, main = streaming_and_recording(16, voice=True)
    try:
        time.sleep(2.0)  # a few blocks each way
        check(voice_blocks(sim) > 0, "channel 1's server got nothing the viewer said")
        rc, entered, took, files = leave_watched(v, main)
        check(rc == 0, f"exit code {rc}")
        print(f"ended {took:.1f} s after the password")
        check(took < 10, f"the shut-down took {took:.1f} s")
        shown = [t - entered for t, p in files if t > entered and looks_like_ending_screen(p)]
        check(shown, f"the ending screen is in none of {len(files)} screenshots")
        print(f"ending screen seen {shown[0]:.2f} s after the password ({len(shown)} screenshots)")
        text = v.log_text()
        check("did not end" not in text and "could not be saved" not in text, "the shut-down told a failure")
    finally:
        v.stop()
        sim.stop()
        pulse.stop()
    print(f"{len(check_recordings())} recording files closed, playable and listed")
    first = [f for f in recordings() if "/Channel-1/" in f]
    check(first, "no recording of channel 1")
    codecs = sh("ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", first[0]).stdout.split()
    check(codecs == ["mpeg4", "adpcm_ima_wav"], f"channel 1's file holds {codecs}")
    packets = sh("ffprobe", "-v", "error", "-select_streams", "1", "-show_entries", "packet=size", "-of", "csv=p=0",
                 first[0]).stdout.split()
    check(len(packets) >= 8 and set(packets) == {"1032"}, f"channel 1's sound: {len(packets)} blocks {set(packets)}")
    check_slots(sim)


def prompt():
    v = Live().start()
    try:
        main = log_in(v, PASSWORD)
        check(main, "could not log in")
        known = settled_windows(v)
        alt_f4(v, main)
        p = new_window(v, known)
        time.sleep(0.3)
        v.key(p, "Escape")
        wait_until(lambda: p not in v.windows(), 10, "the prompt to go")
        time.sleep(1.0)
        check(v.proc.poll() is None, "Escape at the exit prompt ended the program")
        check(set(v.windows()) == known, f"windows after Escape: {v.windows()}, before: {known}")

        alt_f4(v, main)
        p = new_window(v, known)
        type_password(v, p, "Quoxe")  # the case counts
        check(v.wait_log("Invalid password. Please try again.", timeout=10), "no message for the wrong password")
        box = new_window(v, known | {p})
        time.sleep(0.3)
        v.key(box, "Return")
        again = new_window(v, known | {p, box})
        check(v.proc.poll() is None, "the wrong password ended the program")
        type_password(v, again, PASSWORD)
        rc = v.wait_exit(timeout=30)
        check(rc == 0, f"exit code {rc} after the right password")
        check(v.log_text().count("[message box]") == 1, "more than the one message")
    finally:
        v.stop()


def stuck():
    sim, v, main = streaming_and_recording(4)
    try:
        v.command("hold-record 2")  # channel 3's writes hang from its next frame on
        rc, entered, took, files = leave_watched(v, main)
        print(f"ended {took:.1f} s after the password, exit code {rc}")
        check(rc == LEFT_BEHIND_RC, f"exit code {rc}")
        check(BOUND_S <= took < BOUND_S + 8, f"the shut-down took {took:.1f} s")
        # Well inside the bound the UI thread is waiting: what is on the screen was painted before.
        mid = [p for t, p in files if entered + 1.5 < t < entered + BOUND_S - 1]
        check(mid, "no screenshot while the shut-down waited")
        bad = [p for p in mid if not looks_like_ending_screen(p)]
        check(not bad, f"{len(bad)} of {len(mid)} screenshots taken while the shut-down waited lack the ending "
                       f"screen, e.g. {bad[:1]}")
        text = v.log_text()
        for want in ("CH 3's video connection did not end within 5000 ms", "CH 3's recording file is left as it is",
                     "the program ends now"):
            check(want in text, f"stderr lacks {want!r}")
    finally:
        v.stop()
        sim.stop()
    files = check_recordings(skip=(2,))
    print(f"{len(files)} recording files listed; the other channels' are closed and play")


def save_fails():
    def preexec():
        # Without the capabilities that let root write anywhere, so read-only folders bind it.
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
        for cap in (1, 2):  # CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH
            libc.prctl(24, cap, 0, 0, 0)  # PR_CAPBSET_DROP

    v = Live(preexec=preexec).start()
    folders = [os.path.dirname(INI), DATA]
    try:
        main = log_in(v, PASSWORD)
        check(main, "could not log in")
        time.sleep(1.5)  # past the first clock tick and its settings check
        for f in folders:
            os.chmod(f, 0o500)
        known = settled_windows(v)
        alt_f4(v, main)
        p = new_window(v, known)
        entered = type_password(v, p, PASSWORD)
        # The list files the end could not save are told, with why, in one box the ending screen
        # waits for.
        wait_until(lambda: "[message box]" in v.log_text(), 30, "the box of the lists not saved")
        box = v.log_text().split("[message box]", 1)[1]
        for name in ("UserRecord.lst (Permission denied)", "SensorList.lst (Permission denied)"):
            check(name in box, f"the box does not name {name}: {box}")
        time.sleep(0.5)
        box = wait_until(lambda: next((w for w in reversed(v.windows())
                                       if w not in known | {p} and window_geometry(w)[2:] != ENDING), None), 20, "the box")
        v.key(box, "Return")
        rc = v.wait_exit(timeout=30)
        took = time.monotonic() - entered
        check(rc == 0, f"exit code {rc}; a box may be waiting")
        print(f"ended {took:.1f} s after the password")
        text = v.log_text()
        for want in ("UserRecord.lst could not be saved", "the server slots could not all be saved"):
            check(want in text, f"stderr lacks {want!r}")
        check(text.count("[message box]") == 1, "more than the one box at the end")
    finally:
        for f in folders:
            os.chmod(f, 0o700)
        v.stop()


# The ordered end of four channels, on a loaded machine.
END_BOUND_S = 20


def ended_from_outside(ask, want_rc, env=None, before=None, voice=False):
    """Four channels recording, then ask(v, main) ends the program from outside (and says when it
    asked): the process ends within the bound with want_rc, quietly, every server told goodbye,
    every recording closed with its index and listed, the slots saved. With voice, channel 1 is
    listened and talked to as well."""
    sim, v, main = streaming_and_recording(4, env=env, voice=voice)
    try:
        if before:
            before(v, main)
        asked = ask(v, main)
        rc = v.wait_exit(timeout=END_BOUND_S + 30)
        took = time.monotonic() - asked
        print(f"ended {took:.1f} s after it was asked, exit code {rc}")
        check(rc == want_rc, f"exit code {rc}, want {want_rc}")
        check(took < END_BOUND_S, f"the end took {took:.1f} s")
        text = v.log_text()
        for bad in ("did not end", "could not be saved", "[message box]", "AddressSanitizer", "runtime error"):
            check(bad not in text, f"stderr says {bad!r}")
        for ch in range(4):
            check(sim.received("LGF", channel=ch), f"CH {ch + 1}'s server was not told goodbye")
    finally:
        v.stop()
        sim.stop()
    print(f"{len(check_recordings())} recording files closed with their index, playable and listed")
    check_slots(sim)


def send(sig):
    def ask(v, main):
        time.sleep(1.0)  # a few frames into every file
        v.proc.send_signal(sig)
        return time.monotonic()
    return ask


def signal_at_prompt():
    def open_prompt(v, main):
        known = settled_windows(v)
        v.command("exit")
        new_window(v, known)
    ended_from_outside(send(signal.SIGTERM), -signal.SIGTERM, before=open_prompt)


def second_signal():
    sim, v, main = streaming_and_recording(4)
    try:
        v.command("hold-record 2")  # channel 3's writes hang from its next frame on
        time.sleep(1.0)
        v.proc.send_signal(signal.SIGTERM)
        first = time.monotonic()
        time.sleep(1.5)
        check(v.proc.poll() is None, "the first signal did not start the shut-down that waits for the stuck write")
        v.proc.send_signal(signal.SIGTERM)
        second = time.monotonic()
        rc = v.wait_exit(timeout=30)
        print(f"ended {time.monotonic() - second:.1f} s after the second signal, exit code {rc}")
        check(rc == 128 + signal.SIGTERM, f"exit code {rc}, want {128 + signal.SIGTERM} (at once, by the signal)")
        check(time.monotonic() - first < BOUND_S, "the second signal waited out the shut-down's bound")
    finally:
        v.stop()
        sim.stop()


class SessionManager:
    """The test's own session manager (SESSION_TOOL); its lines are collected as they come."""

    def __init__(self):
        self.proc = subprocess.Popen([SESSION_TOOL, "200"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)
        first = self.proc.stdout.readline().split()
        check(first[:1] == ["SESSION_MANAGER"], f"the session manager said {first}")
        self.address = first[1]
        self.lines = []
        self.reader = threading.Thread(target=self._read)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line)

    def said(self, word):
        return any(line.split()[:1] == [word] for line in list(self.lines))

    def command(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()

    def stop(self):
        if self.proc.poll() is None:
            self.command("quit")
        self.proc.wait(timeout=10)
        self.reader.join()


def session_end():
    sm = SessionManager()
    try:
        def logout(v, main):
            wait_until(lambda: sm.said("registered"), 30, "the viewer to join the session")
            time.sleep(1.0)
            sm.command("logout")
            return time.monotonic()
        ended_from_outside(logout, 0, env={"SESSION_MANAGER": sm.address})
        check(sm.said("die"), "the session manager never told the viewer to die")
    finally:
        sm.stop()


def private_x_server():
    """An X server of this case's own (the viewer's display, to be taken away): its process and
    display name."""
    r, w = os.pipe()
    x = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                          "-noreset"], pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    with os.fdopen(r, "rb") as f:
        number = f.readline().strip()
    check(number, "the private X server did not start")
    return x, ":" + number.decode()


def sound_streams(kind):
    """The viewer's streams on the test's PulseAudio daemon: kind is source-outputs (capture) or
    sink-inputs (playback)."""
    out = sh("pactl", "list", "short", kind, check=False).stdout
    return [line for line in out.splitlines() if line.strip()]


def display_lost():
    """With the sound running (capture, playback and the voice threads on the test's own daemon)."""
    pulse = PulseDaemon(os.path.join(WORK, "pulseaudio.log"))
    check(pulse.start(), "no PulseAudio daemon:\n" + pulse.log())
    x, display = private_x_server()
    try:
        os.environ["DISPLAY"] = display  # the viewer's and xdotool's

        def kill_x(v, main):
            # The keeper stream of the daemon is one sink input; the viewer's playback is another.
            wait_until(lambda: sound_streams("source-outputs") and len(sound_streams("sink-inputs")) >= 2, 20,
                       "the viewer's capture and playback streams on the daemon")
            time.sleep(1.0)
            x.kill()
            return time.monotonic()
        ended_from_outside(kill_x, 1, voice=True)
    finally:
        if x.poll() is None:
            x.kill()
        x.wait(timeout=10)
        pulse.stop()


def killed():
    sim, v, main = streaming_and_recording(1)
    try:
        time.sleep(12.0)
        os.kill(v.proc.pid, signal.SIGKILL)
        check(v.wait_exit(timeout=10) == -signal.SIGKILL, "the viewer did not die of the kill")
    finally:
        v.stop()
        sim.stop()
    files = recordings()
    path = os.path.join(DATA, "UserRecord.lst")
    check(os.path.exists(path), "no UserRecord.lst after the kill")
    with open(path, "rb") as f:
        b = f.read()
    n = struct.unpack_from("<I", b, 0)[0]
    check(len(b) == 4 + 536 * n, f"UserRecord.lst is {len(b)} bytes for {n} records")
    check(user_records() == files, f"UserRecord.lst lists {user_records()}, the tree holds {files}")
    check(b[4] == 0 and b[5:5 + 260].split(b"\0")[0] == b"Cam1", "the record is not channel 1's, camera Cam1")
    print(f"UserRecord.lst lists {files} after the kill")


CASES = {"sixteen": sixteen, "prompt": prompt, "stuck": stuck, "save-fails": save_fails,
         "signal-at-prompt": signal_at_prompt, "second-signal": second_signal, "session-end": session_end,
         "display-lost": display_lost, "killed": killed}
for name in ("TERM", "HUP", "INT"):
    sig = getattr(signal, "SIG" + name)
    CASES["signal-" + name] = lambda sig=sig: ended_from_outside(send(sig), -sig)

try:
    CASES[CASE]()
except Failed as e:
    log = os.path.join(WORK, "viewer.log")
    if os.path.exists(log):
        with open(log, errors="replace") as f:
            print("--- viewer log ---\n" + f.read()[-6000:])
    fail(str(e))
print("PASS", CASE)
