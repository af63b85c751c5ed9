#!/usr/bin/env python3
"""The demo's viewer on an X server nobody looks at: logs in with the start-up password of the
defaults file and keeps a screenshot of the main window, taken every few seconds, until the
viewer ends.
usage: demo_xvfb.py VIEWER DEFAULTS_FILE SCREENSHOT LOG [SECONDS]"""
import os
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "tools"))
from viewer import Viewer, log_in, run  # noqa: E402

# Started in the background by the X server's wrapper, this process has Ctrl+C ignored: take it
# back, so that Ctrl+C ends the viewer and then the X server.
signal.signal(signal.SIGINT, signal.default_int_handler)

viewer, defaults, shot, log = sys.argv[1:5]
period = float(sys.argv[5]) if len(sys.argv) > 5 else 5.0
password = next((line.split("=", 1)[1].strip() for line in open(defaults) if line.startswith("Password=")), "")

v = Viewer(viewer, log_path=log).start()
try:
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
except KeyboardInterrupt:
    sys.exit(130)
finally:
    v.stop()
