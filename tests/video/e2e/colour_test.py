#!/usr/bin/env python3
"""A display of 15-bit colour (5-5-5) is refused: the viewer says "Please, check your color
quality." and, once the box is closed, ends with exit code 0.

usage: colour_test.py VIEWER"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
from viewer import Viewer, run  # noqa: E402

MESSAGE = "Please, check your color quality."

v = Viewer(sys.argv[1]).start()
try:
    if not v.wait_log(MESSAGE, timeout=30):
        print("FAIL: no colour-quality message")
        print(v.log_text())
        sys.exit(1)
    code = None
    end = time.time() + 20
    while time.time() < end and code is None:
        for w in v.windows():
            run("xdotool", "windowfocus", "--sync", w, check=False)
            run("xdotool", "key", "Return", check=False)
        code = v.wait_exit(timeout=1)
    if code != 0:
        print(f"FAIL: exit code {code}")
        print(v.log_text())
        sys.exit(1)
finally:
    v.stop()
print("PASS")
