#!/usr/bin/env python3
"""What an install leaves a user: installed into a fresh prefix, the launcher is a valid desktop
entry whose icon is in the icon theme, and the program it starts runs on its installed data.
usage: install_test.py BUILD_DIR"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
from viewer import Viewer, fail, log_in, run  # noqa: E402

BUILD = sys.argv[1]
ROOT = os.environ["VURO_TEST_ROOT"]
PREFIX = os.path.join(ROOT, "the prefix 100%")  # a blank and a percent, which the launcher must quote
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)



def entry(path):
    values = {}
    with open(path) as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                k, v = line.rstrip("\n").split("=", 1)
                values.setdefault(k.strip(), v.strip())
    return values


def exec_program(value):
    """The program of an Exec value that is one quoted argument: the escapes undone."""
    v = value.replace("\\\\", "\\")
    if not (v.startswith('"') and v.endswith('"')):
        fail(f"Exec is not one quoted path: {value}")
    v = v[1:-1]
    out, i = "", 0
    while i < len(v):
        if v[i] == "\\" and i + 1 < len(v):
            i += 1
        out += v[i]
        i += 1
    return out.replace("%%", "%")


r = subprocess.run(["cmake", "--install", BUILD, "--prefix", PREFIX], capture_output=True, text=True)
if r.returncode != 0:
    fail("install failed: " + r.stdout + r.stderr)

apps = os.path.join(PREFIX, "share", "applications")
launchers = [f for f in os.listdir(apps) if f.endswith(".desktop")] if os.path.isdir(apps) else []
if len(launchers) != 1:
    fail(f"launchers installed: {launchers}")
launcher = os.path.join(apps, launchers[0])
r = subprocess.run(["desktop-file-validate", launcher], capture_output=True, text=True)
if r.returncode != 0 or r.stdout.strip() or r.stderr.strip():
    fail("desktop-file-validate: " + r.stdout + r.stderr)
values = entry(launcher)

icon = values.get("Icon", "")
for n in ICON_SIZES:
    path = os.path.join(PREFIX, "share", "icons", "hicolor", f"{n}x{n}", "apps", icon + ".png")
    if not os.path.isfile(path):
        fail(f"no {n}x{n} icon '{icon}' in the icon theme")
    got = run("identify", "-format", "%m %wx%h %A", path).strip()
    if got.split()[:2] != ["PNG", f"{n}x{n}"] or got.split()[2].lower() not in ("blend", "true"):
        fail(f"{path} is {got}, not a {n}x{n} PNG with alpha")

program = exec_program(values.get("Exec", ""))
if program != os.path.join(PREFIX, "bin", "vuro-viewer") or not os.access(program, os.X_OK):
    fail(f"the launcher starts {program!r}")

# The installed defaults are the ones in force: a start-up password changed there opens the window.
defaults = os.path.join(PREFIX, "share", "vuro", "defaults.ini")
with open(defaults) as f:
    text = f.read()
with open(defaults, "w") as f:
    f.write(text.replace("Password=quoxe", "Password=inst4lled", 1))

v = Viewer(program, log_path=os.path.join(ROOT, "viewer.log")).start()
if not log_in(v, "inst4lled"):
    fail("the installed program did not open its window with the installed start-up password", v)
if v.proc.poll() is not None:
    fail("the installed program ended", v)
v.stop()
print("ok: install")
