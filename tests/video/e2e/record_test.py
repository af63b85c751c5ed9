#!/usr/bin/env python3
"""Recording end to end: the viewer records a channel of the simulated server manually for some
seconds across an hour of the server's clock; the dated tree holds two hour files that ffprobe and
ffmpeg take without complaint, and after a normal exit "UserRecord.lst" lists both.
Case "killed": the viewer is killed with -9 while it records; the file still decodes all but its
last second, and the next start mends it.
Case "voice": the viewer listens to the channel while it records, once with the server's voice at
its own pace and once with voice packets ten times too fast whose time stamps leap by 1000 each;
by ffprobe, the first file's sound lasts as long as its pictures, the second's no more than a few
seconds longer.
Case "full": the record folder is a small file system of the viewer's own (a tmpfs in a mount
namespace), full but for room for a file's header, with a margin of 0 and no deletion; the disk
check runs every 250 ms (a key frame comes every 200 ms), so thirty seconds hold as many checks
as six minutes would. Each check finds a little room, and each file tried fails. One notice box
comes up, and stays alone while nobody closes it; the main thread's stack and the memory stay
where they were.

usage: record_test.py VIEWER SIM normal|killed|voice|full"""
import os
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
from viewer import DEFAULT_PASSWORD, Viewer, fail, log_in  # noqa: E402

VIEWER, SIM, CASE = sys.argv[1], sys.argv[2], sys.argv[3]
ROOT = os.environ["VURO_TEST_ROOT"]
HOME = os.environ["HOME"]
INI = os.path.join(os.environ["XDG_CONFIG_HOME"], "Kelvo", "Vuro.ini")
DATA = os.path.join(os.environ["XDG_DATA_HOME"], "Kelvo", "Vuro")
WORK = os.path.join(ROOT, "record")
os.makedirs(WORK, exist_ok=True)
PASSWORD = DEFAULT_PASSWORD  # the defaults file's start-up password
CAMERA = "Cam"
FPS = 25
DAY = os.path.join(HOME, "Record", "Channel-1", CAMERA, "20310506")


def sh(*args, check=True):
    return subprocess.run(args, capture_output=True, text=True, check=check)


def make_media(gop=25):
    path = os.path.join(WORK, f"cif{gop}.m4v")
    sh("ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=size=352x288:rate={FPS}", "-t", "4",
       "-c:v", "mpeg4", "-g", str(gop), "-bf", "0", "-threads", "1", "-flags", "+bitexact", "-f", "m4v", path)
    return path


class Sim:
    def __init__(self, media):
        pw = os.path.join(WORK, "pw")
        with open(pw, "w") as f:
            f.write(PASSWORD + "\n")
        args = [SIM, "--admin", "0", "--die-with-parent", "--lifetime", "200",
                "--channel", f"ctrl=0,video=0,vcrecv=0,vcsend=0,user={PASSWORD},password-file={pw},media={media},"
                             f"fps={FPS},camera={CAMERA}"]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=open(os.path.join(WORK, "sim.err"), "w"),
                                     text=True)
        self.ports, self.admin_port = {}, None
        for line in self.proc.stdout:
            w = line.split()
            if w and w[0] == "channel":
                self.ports = dict(zip(w[2::2], map(int, w[3::2])))
            elif w and w[0] == "admin":
                self.admin_port = int(w[1])
            elif w == ["ready"]:
                break
        if not self.ports or not self.admin_port:
            fail("the simulated server did not start")

    def admin(self, command):
        import socket
        with socket.create_connection(("127.0.0.1", self.admin_port), timeout=5) as s:
            s.sendall((command + "\n").encode())
            answer = s.makefile("r").readline().strip()
        if answer != "ok":
            fail(f"admin {command!r}: {answer}")

    def query(self, command):
        """The lines an admin command answers before its "ok"."""
        import socket
        with socket.create_connection(("127.0.0.1", self.admin_port), timeout=5) as s:
            s.sendall((command + "\n").encode())
            lines = []
            for line in s.makefile("r"):
                if line.strip() == "ok":
                    return lines
                if line.startswith("err"):
                    fail(f"admin {command!r}: {line.strip()}")
                lines.append(line.strip())
        fail(f"admin {command!r}: no answer")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def write_settings(ports, auto_connect, extra=()):
    os.makedirs(os.path.dirname(INI), exist_ok=True)
    lines = ["[General]", f"AutoConnect=dword:{auto_connect}", "ServerIP0=sz:127.0.0.1",
             f"ControlPort0=dword:{ports['ctrl']}", f"VideoPort0=dword:{ports['video']}",
             f"VCRecvPort0=dword:{ports['vcrecv']}", f"VCSendPort0=dword:{ports['vcsend']}"] + list(extra)
    with open(INI, "w") as f:
        f.write("\n".join(lines) + "\n")


def start_viewer(paint_log, prefix=()):
    v = Viewer(VIEWER, env={"VURO_PAINT_LOG": paint_log}, log_path=os.path.join(WORK, f"viewer-{time.time()}.log"))
    v.proc = subprocess.Popen(list(prefix) + [VIEWER], env=v.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=open(v.log_path, "w"), text=True)
    v.log = open(v.log_path)
    main = log_in(v, PASSWORD)
    if not main:
        fail("could not log in", v)
    return v, main


def command(v, text):
    v.proc.stdin.write(text + "\n")
    v.proc.stdin.flush()


def painted(paint_log):
    if not os.path.exists(paint_log):
        return 0
    with open(paint_log) as f:
        return sum(1 for line in f if line.startswith("0 "))


def leave(v, main):
    """The exit button, the password, the ending screen."""
    known = set(v.windows())
    command(v, "exit")
    end = time.time() + 20
    prompt = None
    while time.time() < end and not prompt:
        others = [w for w in v.windows() if w not in known and w != main]
        prompt = others[-1] if others else None
        time.sleep(0.1)
    if not prompt:
        fail("no password prompt at exit", v)
    time.sleep(0.3)
    v.type_into(prompt, PASSWORD)
    if v.wait_exit(timeout=30) is None:
        fail("the viewer did not end", v)


def probe(path, entries, stream=0):
    r = sh("ffprobe", "-v", "error", "-select_streams", str(stream), "-show_entries", entries, "-of", "csv=p=0", path)
    return r.stdout.strip()


def packets(path):
    out = probe(path, "packet=flags")
    return [line for line in out.splitlines() if line]


def decode_errors(path):
    return sh("ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-", check=False).stderr.strip()


def decoded_frames(path):
    out = sh("ffprobe", "-v", "error", "-count_frames", "-select_streams", "0", "-show_entries",
             "stream=nb_read_frames", "-of", "csv=p=0", path, check=False).stdout.strip()
    try:
        return int(out)
    except ValueError:
        return -1


def event_records(path):
    """The records of an event list file: (channel, camera, path, date)."""
    with open(path, "rb") as f:
        b = f.read()
    n = struct.unpack_from("<I", b, 0)[0]
    out = []
    for i in range(n):
        r = b[4 + 536 * i: 4 + 536 * (i + 1)]
        out.append((r[0], r[1:261].split(b"\0")[0].decode(), r[261:521].split(b"\0")[0].decode(),
                    struct.unpack_from("<d", r, 528)[0]))
    return n, out


def wait_for_pictures(v, paint_log):
    end = time.time() + 60
    while time.time() < end and painted(paint_log) < 10:
        time.sleep(0.2)
    if painted(paint_log) < 10:
        fail("no live pictures", v)


def record_across_the_hour(v, sim, paint_log, seconds):
    wait_for_pictures(v, paint_log)
    # Five seconds before the hour by the server's clock; its next report says so.
    sim.admin("clock 0 2031-05-06 13:59:55")
    time.sleep(1.5)
    command(v, "record-on")
    time.sleep(seconds)


def start_recording(seconds):
    """The simulated server, and the viewer connected to it, recording across the hour."""
    sim = Sim(make_media())
    write_settings(sim.ports, 1)
    paint_log = os.path.join(WORK, "paint.log")
    v, main = start_viewer(paint_log)
    try:
        record_across_the_hour(v, sim, paint_log, seconds)
    except BaseException:
        v.stop()
        sim.stop()
        raise
    return sim, v, main, paint_log


def normal():
    sim, v, main, _ = start_recording(7)
    try:
        command(v, "record-off")
        time.sleep(0.5)
        leave(v, main)
    finally:
        v.stop()
        sim.stop()

    files = [os.path.join(DAY, "2031050613_0.avi"), os.path.join(DAY, "2031050614_0.avi")]
    if sorted(os.listdir(DAY)) != [os.path.basename(f) for f in files]:
        fail(f"the day folder holds {sorted(os.listdir(DAY))}")
    total = 0
    for f in files:
        pk = packets(f)
        print(f"{os.path.basename(f)}: {len(pk)} frames, {probe(f, 'stream=codec_name,width,height,r_frame_rate')}")
        if probe(f, "stream=codec_name,width,height,r_frame_rate") != f"mpeg4,352,288,{FPS}/1":
            fail(f"{f}: not the channel's stream")
        if not pk or not pk[0].startswith("K"):
            fail(f"{f}: does not start with a key frame")
        errors = decode_errors(f)
        if errors:
            fail(f"{f}: ffmpeg says {errors}")
        if decoded_frames(f) != len(pk):
            fail(f"{f}: {decoded_frames(f)} of {len(pk)} frames decode")
        total += len(pk)
    # Some 7 seconds at 25 frames a second, from the first key frame on.
    if not 5 * FPS <= total <= 8 * FPS:
        fail(f"{total} frames recorded in 7 seconds")

    n, records = event_records(os.path.join(DATA, "UserRecord.lst"))
    print("UserRecord.lst:", records)
    if n != 2 or [r[2] for r in records] != files:
        fail(f"the user record list holds {records}")
    for channel, camera, path, date in records:
        if channel != 0 or camera != CAMERA:
            fail(f"record of {path}: channel {channel}, camera {camera!r}")
    # The server's clock, 6 May 2031 13:59 and 14:00 (days since 30 December 1899).
    import datetime
    day = float((datetime.date(2031, 5, 6) - datetime.date(1899, 12, 30)).days)
    if not (day + (13 * 60 + 59) / 1440 <= records[0][3] < day + 14 / 24 <= records[1][3] < day + (14 * 60 + 1) / 1440):
        fail(f"event dates {records[0][3]}, {records[1][3]}")


def killed():
    sim, v, main, paint_log = start_recording(9)
    try:
        v.proc.kill()  # SIGKILL
        v.proc.wait(timeout=10)
    finally:
        v.stop()
    files = sorted(os.listdir(DAY))
    unclosed = []
    for name in files:
        path = os.path.join(DAY, name)
        with open(path, "rb") as f:
            b = f.read()
        flags = struct.unpack_from("<I", b, 32 + 12)[0] if len(b) > 48 else 0
        frames = decoded_frames(path)
        print(f"{name}: {len(b)} bytes, index flag {flags & 0x10}, {frames} frames decode")
        if not flags & 0x10:
            unclosed.append(path)
    if len(unclosed) != 1:
        fail(f"{len(unclosed)} files left unclosed of {files}")
    last = unclosed[0]
    if os.path.basename(last) != "2031050614_0.avi":
        fail(f"{last} left unclosed")
    # The new hour's file was being written: all but (at most) its last second decodes.
    written = len(packets(last))
    if written < 2 * FPS or decoded_frames(last) < written - FPS:
        fail(f"{decoded_frames(last)} of the {written} frames of {last} decode")

    # The next start mends it, off the window's thread, while the window is up. The start-up
    # password that the first start stored stays: without it the next start would accept none.
    write_settings(sim.ports, 0, [ln for ln in open(INI).read().splitlines() if ln.startswith("Password=")])
    v, main = start_viewer(paint_log)
    try:
        if not v.wait_log("mended the recording " + last, timeout=30):
            fail("the file was not mended", v)
        leave(v, main)
    finally:
        v.stop()
        sim.stop()
    with open(last, "rb") as f:
        b = f.read()
    if not struct.unpack_from("<I", b, 32 + 12)[0] & 0x10 or b"idx1" not in b:
        fail("the mended file has no index")
    errors = decode_errors(last)
    if errors:
        fail(f"mended file: ffmpeg says {errors}")
    pk = packets(last)
    print(f"mended: {len(pk)} frames, {decoded_frames(last)} decode")
    if decoded_frames(last) != len(pk) or not pk[0].startswith("K"):
        fail("the mended file does not decode whole")


UM_VOICE_RECV_ON = 0x400 + 70
# How far a file's sound may run ahead of its pictures (the writer's bound), and what the machine's
# load may add to it: the pictures of a busy viewer come a little after the clock.
AUDIO_LEAD = 3.0
LOAD_SLACK = 0.5


def durations(path):
    """Seconds of pictures and of sound, by ffprobe: the video up to the end of its last frame,
    the audio as its blocks of 1024 samples at 8000 Hz."""
    rate = probe(path, "stream=r_frame_rate").split("/")
    fps = float(rate[0]) / float(rate[1])
    video = [int(line) for line in probe(path, "packet=pts").splitlines() if line.strip()]
    audio = [line for line in probe(path, "packet=pts", stream=1).splitlines() if line.strip()]
    return (max(video) + 1) / fps, len(audio) * 1024 / 8000


def voice():
    sim = Sim(make_media())
    write_settings(sim.ports, 1)
    paint_log = os.path.join(WORK, "paint.log")
    v, main = start_viewer(paint_log)
    try:
        wait_for_pictures(v, paint_log)
        # Well inside an hour of the server's clock, so each recording is one file.
        sim.admin("clock 0 2031-05-06 13:10:00")
        command(v, f"post {UM_VOICE_RECV_ON} 0 0")
        end = time.time() + 20
        while time.time() < end and "vcsend loggedin" not in " ".join(sim.query("status 0")):
            time.sleep(0.2)
        if "vcsend loggedin" not in " ".join(sim.query("status 0")):
            fail("the viewer does not listen", v)
        time.sleep(1.5)
        command(v, "record-on")
        time.sleep(6)
        command(v, "record-off")
        time.sleep(0.5)
        sim.admin("voice-pace 0 1000 10")
        command(v, "record-on")
        time.sleep(8)
        command(v, "record-off")
        time.sleep(0.5)
        leave(v, main)
    finally:
        v.stop()
        sim.stop()

    normal_file, flood_file = (os.path.join(DAY, f"2031050613_{k}.avi") for k in (0, 1))
    if sorted(os.listdir(DAY)) != [os.path.basename(normal_file), os.path.basename(flood_file)]:
        fail(f"the day folder holds {sorted(os.listdir(DAY))}")
    for f in (normal_file, flood_file):
        if probe(f, "stream=codec_name,sample_rate,channels", stream=1) != "adpcm_ima_wav,8000,2":
            fail(f"{f}: no IMA ADPCM sound")
        errors = decode_errors(f)
        if errors:
            fail(f"{f}: ffmpeg says {errors}")
    video, audio = durations(normal_file)
    print(f"at its own pace: {video:.2f} s of video, {audio:.2f} s of audio, {os.path.getsize(normal_file)} bytes")
    if video < 4 or abs(audio - video) > 0.6:
        fail(f"{normal_file}: {audio:.2f} s of sound beside {video:.2f} s of pictures")
    video, audio = durations(flood_file)
    print(f"ten times too fast, stamps 1000 apart: {video:.2f} s of video, {audio:.2f} s of audio, "
          f"{os.path.getsize(flood_file)} bytes")
    if video < 6 or audio > video + AUDIO_LEAD + LOAD_SLACK or audio < video - 0.6:
        fail(f"{flood_file}: {audio:.2f} s of sound beside {video:.2f} s of pictures")


def status(pid, field):
    """A field of /proc/PID/status in kB."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return -1


def full():
    record = os.path.join(HOME, "Record")
    os.makedirs(record, exist_ok=True)
    # The viewer's own mount namespace: a 1 MiB file system over the record folder, filled but for
    # 4 kB: room for a file's header, not for its first picture.
    prefix = ["unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
              'mount -t tmpfs -o size=1m tmpfs "$1" && head -c 1044480 /dev/zero > "$1/other" && shift && exec "$@"',
              "sh", record]
    if sh(*prefix, "true", check=False).returncode != 0:
        print("skip: no mount namespace of our own here")
        return
    sim = Sim(make_media(gop=5))
    write_settings(sim.ports, 1, ["DiskMargin=dword:0", "DeleteOldFiles=dword:0"])
    paint_log = os.path.join(WORK, "paint.log")
    # The memory freed goes back at once, not into the address sanitizer's quarantine, so that what
    # the viewer holds is what it uses.
    os.environ["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=0"
    v, main = start_viewer(paint_log, prefix)
    try:
        end = time.time() + 60
        while time.time() < end and painted(paint_log) < 10:
            time.sleep(0.2)
        if painted(paint_log) < 10:
            fail("no live pictures", v)
        command(v, "disk-check-ms 250")
        command(v, "record-on")
        if not v.wait_log("[message box]", timeout=60):
            fail("the full drive was not told", v)
        time.sleep(1)
        stack0, rss0 = status(v.proc.pid, "VmStk"), status(v.proc.pid, "VmRSS")
        time.sleep(30)
        stack1, rss1 = status(v.proc.pid, "VmStk"), status(v.proc.pid, "VmRSS")
        boxes = v.log_text().count("[message box]")
        print(f"boxes told {boxes}; stack {stack0} -> {stack1} kB, memory {rss0} -> {rss1} kB")
        if boxes != 1:
            fail(f"{boxes} boxes told", v)
        if stack1 - stack0 > 64:
            fail(f"the main thread's stack grew from {stack0} to {stack1} kB", v)
        if rss1 - rss0 > 16 * 1024:
            fail(f"the memory grew from {rss0} to {rss1} kB", v)
    finally:
        v.stop()
        sim.stop()


if CASE == "normal":
    normal()
elif CASE == "full":
    full()
elif CASE == "killed":
    killed()
elif CASE == "voice":
    voice()
else:
    fail(f"unknown case {CASE}")
print("PASS")
