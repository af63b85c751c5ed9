"""Drives the real viewer under an X server for end-to-end tests: start it, find its windows,
type into them with xdotool, take screenshots and read pixels with ImageMagick."""
import configparser
import os
import subprocess
import sys
import time


def _installed_defaults():
    """The built-in defaults as the program reads them: the start-up password and the login of
    every server slot, from res/defaults/defaults.ini."""
    cp = configparser.RawConfigParser()
    cp.optionxform = str
    cp.read(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "res", "defaults", "defaults.ini"))
    return cp["Defaults"]


DEFAULTS = _installed_defaults()
DEFAULT_PASSWORD = DEFAULTS["Password"]        # the start-up password
DEFAULT_USER = DEFAULTS["UserID"]              # every server slot's login
DEFAULT_USER_PASSWORD = DEFAULTS["UserPassword"]


def run(*args, check=True, capture=True, timeout=30):
    r = subprocess.run(args, capture_output=capture, text=True, timeout=timeout)
    if check and r.returncode != 0:
        raise RuntimeError(f"{args} failed: {r.stderr}")
    return r.stdout if capture else ""


class Viewer:
    def __init__(self, binary, env=None, log_path=None, preexec=None):
        self.preexec = preexec
        self.binary = binary
        self.env = dict(os.environ)
        if env:
            self.env.update(env)
        self.log_path = log_path or os.path.join(os.environ.get("VURO_TEST_ROOT", "/tmp"), "viewer.log")
        self.proc = None

    def start(self):
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen([self.binary], env=self.env, stdout=self.log, stderr=subprocess.STDOUT,
                                     preexec_fn=self.preexec)
        return self

    def log_text(self):
        self.log.flush()
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def wait_log(self, text, timeout=20):
        end = time.time() + timeout
        while time.time() < end:
            if text in self.log_text():
                return True
            if self.proc.poll() is not None:
                return text in self.log_text()
            time.sleep(0.1)
        return False

    def windows(self, name=None):
        args = ["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)]
        if name:
            args += ["--name", name]
        r = subprocess.run(args, capture_output=True, text=True)
        return [w for w in r.stdout.split() if w]

    def wait_window(self, name=None, timeout=20):
        end = time.time() + timeout
        while time.time() < end:
            ws = self.windows(name)
            if ws:
                return ws[-1]
            if self.proc.poll() is not None:
                return None
            time.sleep(0.1)
        return None

    def type_into(self, window, text, enter=True):
        run("xdotool", "windowactivate", "--sync", window, check=False)
        run("xdotool", "windowfocus", "--sync", window)
        time.sleep(0.2)
        if text:
            run("xdotool", "type", "--delay", "20", text)
        if enter:
            run("xdotool", "key", "Return")

    def key(self, window, key):
        run("xdotool", "windowfocus", "--sync", window)
        run("xdotool", "key", key)

    def wait_exit(self, timeout=20):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(timeout=10)
        if getattr(self, "log", None):
            self.log.close()


def screenshot(path):
    run("import", "-window", "root", path)
    return path


def pixel(path, x, y):
    """(r, g, b) of one pixel of an image file."""
    out = run("convert", path, "-format", f"%[fx:int(255*p{{{x},{y}}}.r)],%[fx:int(255*p{{{x},{y}}}.g)],%[fx:int(255*p{{{x},{y}}}.b)]", "info:")
    return tuple(int(v) for v in out.strip().split(","))


def window_geometry(window):
    out = run("xdotool", "getwindowgeometry", "--shell", window)
    vals = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(vals["X"]), int(vals["Y"]), int(vals["WIDTH"]), int(vals["HEIGHT"])


def window_name(window):
    return run("xdotool", "getwindowname", window, check=False).strip()


def is_startup_screen(window):
    """The start-up screen (420 x 240) stays up until the main window's first paint."""
    try:
        return window_geometry(window)[2:] == (420, 240)
    except RuntimeError:
        return True  # gone already


def settings_that_cannot_grow(ini_path, text, size=8192):
    """Writes the settings file padded to `size` bytes and returns a preexec function that limits
    every file the program writes to that size (the limit binds root too): the stored values stay
    readable, and no value can be added. The padding lets the program's other small files fit."""
    import resource
    import signal
    os.makedirs(os.path.dirname(ini_path), exist_ok=True)
    text += "Filler=sz:" + "x" * (size - len(text) - len("Filler=sz:") - 1) + "\n"
    with open(ini_path, "w") as f:
        f.write(text)

    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))

    return text, limit


MAIN_TITLE = "Vuro II Viewer 1.0.3.5"


def window_titled(v, title, timeout=20):
    """The viewer's first window with this title, once it is there; None when it is not in time."""
    end = time.time() + timeout
    while time.time() < end:
        for w in v.windows():
            if window_name(w) == title:
                return w
        time.sleep(0.1)
    return None


def log_in(v, password, timeout=30):
    """Types the start-up password into the prompt that comes up over the titled main window.
    Returns the main window once the prompt has gone, or None."""
    end = time.time() + timeout
    main = prompt = None
    while time.time() < end and not prompt:
        ws = v.windows()
        if main is None:
            main = next((w for w in ws if window_name(w) == MAIN_TITLE), None)
        else:
            others = [w for w in ws if w != main and not is_startup_screen(w)]
            if others:
                time.sleep(0.3)  # let it take its place and focus
                prompt = others[-1]
        if v.proc.poll() is not None:
            return None
        time.sleep(0.1)
    if not prompt:
        return None
    v.type_into(prompt, password)
    while time.time() < end:
        if prompt not in v.windows():
            return main
        time.sleep(0.2)
    return None


ABOUT_TITLE = "Vuro II Viewer Information"


def open_about_box(v, main, menu_keys="alt+space", timeout=10):
    """Opens the about box from the main window's system menu (its fifth entry) with the keys that
    show the menu; returns the about box's window, or None."""
    run("xdotool", "windowfocus", "--sync", main)
    run("xdotool", "key", menu_keys)
    time.sleep(0.5)
    for _ in range(5):
        run("xdotool", "key", "Down")
    run("xdotool", "key", "Return")
    return window_titled(v, ABOUT_TITLE, timeout)


def fail(msg, viewer=None):
    """Ends a test script: the reason, then the viewer's log when there is a viewer."""
    print("FAIL:", msg)
    if viewer:
        print("--- viewer log ---")
        print(viewer.log_text())
        viewer.stop()
    sys.exit(1)


class Failed(Exception):
    """A check of a test script that did not hold."""


def check(cond, msg):
    if not cond:
        raise Failed(msg)


def wait_until(cond, timeout, what):
    """cond()'s first true value within the time, else Failed."""
    end = time.time() + timeout
    while time.time() < end:
        r = cond()
        if r:
            return r
        time.sleep(0.1)
    raise Failed("timed out waiting for " + what)


def crop(path, x, y, w, h, out):
    """A part of an image, saved as out."""
    run("convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", out)
    return out


def differing_pixels(a, b):
    """ImageMagick's count of differing pixels between two images of one size."""
    r = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    return int(float(r.stderr.split()[0]))


def image_size(path):
    w, h = (int(n) for n in run("identify", "-format", "%w %h", path).split())
    return w, h
