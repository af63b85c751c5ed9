"""A PulseAudio daemon of the test's own in its runtime folder (isolated.sh gives each test a fresh
one): a null sink, and a source remapped from its monitor that is the default source, so what the
viewer plays is captured again and what is played into the sink is what the viewer's microphone
hears. Every step is bounded; stop() ends the daemon it started, by its pid."""
import os
import signal
import subprocess
import time


class PulseDaemon:
    def __init__(self, log_path):
        self.log_path = log_path
        self.pid = None

    def _run(self, *args, timeout=20):
        with open(self.log_path, "a") as log:
            return subprocess.run(list(args), stdout=log, stderr=log, timeout=timeout).returncode == 0

    def start(self):
        runtime = os.environ.get("XDG_RUNTIME_DIR")
        if not runtime:
            return False
        if not self._run("pulseaudio", "--daemonize=yes", "--exit-idle-time=-1", "-n",
                         "--load=module-native-protocol-unix", "--load=module-null-sink sink_name=nullsink"):
            return False
        try:
            with open(os.path.join(runtime, "pulse", "pid")) as f:
                self.pid = int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            return False
        return (self._run("pactl", "load-module", "module-remap-source", "master=nullsink.monitor",
                          "source_name=loopmic", timeout=10)
                and self._run("pactl", "set-default-source", "loopmic", timeout=10)
                and self._run("pactl", "set-default-sink", "nullsink", timeout=10))

    def stop(self):
        if not self.pid:
            return
        try:
            self._run("pactl", "exit", timeout=10)
        except subprocess.TimeoutExpired:
            pass
        end = time.time() + 5
        while time.time() < end:
            try:
                os.kill(self.pid, 0)
            except OSError:
                break
            time.sleep(0.05)
        else:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except OSError:
                pass
        self.pid = None

    def log(self):
        try:
            with open(self.log_path) as f:
                return f.read()
        except OSError:
            return ""
