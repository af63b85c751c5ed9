#!/usr/bin/env python3
"""The demo's viewer on an X server nobody looks at: logs in with the start-up password of the
defaults file and keeps a screenshot of the main window, taken every few seconds, until the
viewer ends. SIGTERM, SIGHUP or SIGINT asks the viewer to end in order (as its Exit does) and
waits for it; a second one ends it at once.
usage: demo_xvfb.py VIEWER DEFAULTS_FILE SCREENSHOT LOG [SECONDS]"""
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "tools"))
from viewer import Viewer, log_in, run  # noqa: E402

# How long the viewer's ordered end may take before it is ended at once.
END_BOUND_S = 60


class Ending(Exception):
    pass


def asked_to_end(signum, frame):
    raise Ending(signum)


# Started in the background by the X server's wrapper, this process has Ctrl+C ignored: take it
# back, with the other ending signals.
for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
    signal.signal(s, asked_to_end)

viewer, defaults, shot, log = sys.argv[1:5]
period = float(sys.argv[5]) if len(sys.argv) > 5 else 5.0
password = next((line.split("=", 1)[1].strip() for line in open(defaults) if line.startswith("Password=")), "")


def how(rc):
    return f"by signal {signal.Signals(-rc).name}" if rc < 0 else f"with exit status {rc}"


def end_viewer(proc):
    """The viewer's ordered end (SIGTERM), waited for within the bound; then, or at a second
    signal, at once."""
    try:
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
        rc = proc.wait(timeout=END_BOUND_S)
        print(f"demo: the viewer has ended {how(rc)}.", flush=True)
    except (subprocess.TimeoutExpired, Ending):
        proc.kill()
        rc = proc.wait()
        print("demo: the viewer did not end in order; it was killed.", flush=True)
    return rc


v = Viewer(viewer, log_path=log)
try:
    v.start()
    main = log_in(v, password)
    if not main:
        print(f"demo: the viewer did not open its window; its log is {log}", file=sys.stderr)
        sys.exit(1)
    print(f"demo: logged in; the screenshot of the window is {shot}", flush=True)
    while v.proc.poll() is None:
        part = shot + ".part.png"  # a reader never sees half a picture
        try:
            run("import", "-window", main, part)
            os.replace(part, shot)
        except RuntimeError:
            pass  # the window went while it was taken
        time.sleep(period)
    sys.exit(v.proc.returncode)
except Ending as e:
    if v.proc:
        end_viewer(v.proc)
    sys.exit(128 + e.args[0])
finally:
    v.stop()
