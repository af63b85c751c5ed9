#!/usr/bin/env python3
"""The demo on a machine without a display, as a newcomer's first command: it says so before it
builds, builds only the viewer and the simulated server (with VURO_JOBS jobs), runs on a private
X server that it logs into, keeps a screenshot of the window at the path it prints, tells a second
demo that one is running, and when it is ended leaves nothing running of what it started, the
viewer ended in order (by its SIGTERM, not killed).

Cases, how it is ended:
- ctrl-c: SIGINT to its process group, as a terminal's Ctrl+C;
- term: SIGTERM to the script's process alone.
usage: demo_test.py SOURCE_DIR BUILD_DIR CASE"""
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import processes  # noqa: E402
from viewer import pixel, run  # noqa: E402

SRC, BUILD, CASE = sys.argv[1], sys.argv[2], sys.argv[3]
JOBS = "3"
ROOT = os.environ["VURO_TEST_ROOT"]
DEMO = os.path.join(ROOT, "demo")
NOTICE = "demo: no display to show the viewer on (DISPLAY is not set)."
SHOT_LINE = re.compile(r"^demo: logged in; the screenshot of the window is (.+)$", re.M)

# cmake as the demo calls it, recorded; only builds in this test's tree go through.
bindir = os.path.join(ROOT, "bin")
os.makedirs(bindir)
calls = os.path.join(ROOT, "cmake-calls.log")
with open(os.path.join(bindir, "cmake"), "w") as f:
    f.write(f'#!/bin/sh\necho "$*" >>"{calls}"\n'
            f'[ "$1" = --build ] && [ "$2" = "{BUILD}" ] && exec "{shutil.which("cmake")}" "$@"\nexit 1\n')
os.chmod(os.path.join(bindir, "cmake"), 0o755)



def free_ports(count=34):
    """The first of count ports on 127.0.0.1 that nothing holds now (the demo's servers take
    them; another demo, of another build tree, may run beside this one)."""
    for _ in range(200):
        base = random.randrange(20000, 60000 - count, 10)
        socks = []
        try:
            for p in range(base, base + count):
                s = socket.socket()
                socks.append(s)
                s.bind(("127.0.0.1", p))
            return base
        except OSError:
            continue
        finally:
            for s in socks:
                s.close()
    raise RuntimeError("no free ports")


env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "VURO_WM")}
env.update(PATH=bindir + os.pathsep + env["PATH"], VURO_DEMO_DIR=DEMO, VURO_DEMO_BUILD_DIR=BUILD,
           VURO_DEMO_PORT=str(free_ports()), VURO_JOBS=JOBS)
out_path = os.path.join(ROOT, "demo.out")
demo = subprocess.Popen([os.path.join(SRC, "scripts", "demo.sh")], env=env, stdout=open(out_path, "w"),
                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, start_new_session=True)


def output():
    with open(out_path, errors="replace") as f:
        return f.read()


started = {}  # what the demo started, as seen just before it was ended


def group_alive():
    return subprocess.run(["pgrep", "-g", str(demo.pid)], capture_output=True).returncode == 0


def fail(msg):
    print("FAIL:", msg)
    print("--- demo output ---")
    print(output())
    viewer_log = os.path.join(DEMO, "viewer.log")
    if os.path.exists(viewer_log):
        print("--- viewer log ---")
        print(open(viewer_log, errors="replace").read())
    if group_alive():
        os.killpg(demo.pid, signal.SIGKILL)
    processes.kill_all(started)
    sys.exit(1)


try:
    end = time.time() + 150
    while time.time() < end and not SHOT_LINE.search(output()) and demo.poll() is None:
        time.sleep(0.5)
    m = SHOT_LINE.search(output())
    if not m:
        fail("the demo did not log in on its own X server")
    lines = output().splitlines()
    built = [i for i, line in enumerate(lines) if re.match(r"\[\d+/\d+\]|ninja:", line)]
    if NOTICE not in lines or (built and built[0] < lines.index(NOTICE)):
        fail("no notice of the missing display before the build")

    # The screenshot: the logged-in main window, taken again every few seconds.
    shot = m.group(1)
    if not shot.startswith(DEMO + "/"):
        fail(f"screenshot {shot} is not in the demo's folder")
    end = time.time() + 10
    while time.time() < end and not os.path.exists(shot):
        time.sleep(0.2)
    first = os.stat(shot).st_mtime_ns
    if run("identify", "-format", "%wx%h", shot) != "1280x1024":
        fail("the screenshot is not of the 1280x1024 window")
    for x, y in ((19 + 273 + 2, 32 + 220 * 3 + 2), (19 + 273 * 3 + 2, 32 + 220 * 2 + 2)):
        if any(abs(a - b) > 4 for a, b in zip(pixel(shot, x, y), (64, 65, 65))):
            fail(f"the screenshot at ({x},{y}) is {pixel(shot, x, y)}, not a channel pane")
    end = time.time() + 15
    while time.time() < end and os.stat(shot).st_mtime_ns == first:
        time.sleep(0.5)
    if os.stat(shot).st_mtime_ns == first:
        fail("the screenshot was not taken again")

    second = subprocess.run([os.path.join(SRC, "scripts", "demo.sh")], env=env, capture_output=True, text=True,
                            stdin=subprocess.DEVNULL, timeout=60)
    if second.returncode == 0 or "a demo is already running" not in second.stdout + second.stderr:
        fail(f"a second demo ended with {second.returncode}: {second.stdout + second.stderr}")
    if demo.poll() is not None:
        fail("the running demo ended when a second one was started")

    # Everything the demo runs now: the script, the simulated server, the X server's wrapper, the
    # X server, the part that logs in and the viewer.
    started = processes.tree(demo.pid)
    for want in ("vuro-sim", "xvfb.sh", "Xvfb", "demo_xvfb.py", "vuro-viewer"):
        if not any(want in cmd for cmd in started.values()):
            fail(f"no {want} among the demo's processes: {sorted(started.values())}")
    if CASE == "ctrl-c":
        os.killpg(demo.pid, signal.SIGINT)  # as a terminal sends it: to the foreground group
        sig = signal.SIGINT
    else:
        os.kill(demo.pid, signal.SIGTERM)  # the script's process alone
        sig = signal.SIGTERM
    try:
        rc = demo.wait(timeout=60)
    except subprocess.TimeoutExpired:
        fail(f"the demo did not end on {sig.name}")
    end = time.time() + 15
    while time.time() < end and processes.alive(started):
        time.sleep(0.2)
    left = processes.alive(started)
    if left:
        fail(f"after {sig.name} these processes of the demo still run: {sorted(left.values())}")
    if rc != -sig:
        fail(f"the demo ended with {rc}, not by {sig.name}")
    if "demo: the viewer has ended by signal SIGTERM." not in output():
        fail("the viewer was not ended in order (by its SIGTERM)")

    builds = [c.split() for c in open(calls).read().splitlines()]
    if builds != [["--build", BUILD, "-j", JOBS, "--target", "vuro-viewer", "vuro-sim"]]:
        fail(f"the demo ran cmake as {builds}")
finally:
    if group_alive():
        os.killpg(demo.pid, signal.SIGKILL)
    processes.kill_all(started)
print("ok: demo", CASE)
