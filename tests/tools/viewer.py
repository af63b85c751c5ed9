"""Drives the real viewer under an X server for end-to-end tests: start it, find its windows,
type into them with xdotool, take screenshots and read pixels with ImageMagick."""
import os
import subprocess
import time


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


def crop(path, x, y, w, h, out):
    """A part of an image, as a file of its own."""
    run("convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", out)
    return out


def differing_pixels(a, b):
    """ImageMagick's count of the pixels that differ between two images of one size."""
    r = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    return int(float(r.stderr.split()[0]))


def image_size(path):
    w, h = (int(n) for n in run("identify", "-format", "%w %h", path).split())
    return w, h
