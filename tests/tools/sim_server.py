"""vuro-sim for the end-to-end tests: one simulated server per entry of `servers` (dicts of channel
keys), with its admin port and its frame log, the oracle for what went over the wire."""
import os
import socket
import subprocess


class SimError(Exception):
    pass


def log_frames(log_path):
    """Every line of a frame log as (seconds, channel, port, dir, code, rest)."""
    out = []
    with open(log_path) as f:
        for line in f:
            w = line.split(None, 5)
            if len(w) < 5:
                continue
            out.append((int(w[0]) / 1e6, int(w[1]), w[2], w[3], w[4], w[5].strip() if len(w) > 5 else ""))
    return out


def log_received(log_path, code, since=0.0, channel=0, port="ctrl"):
    """The bodies of the text frames with this code that the server read after `since`
    (CLOCK_MONOTONIC seconds), in order."""
    return [bytes.fromhex(rest)[13:-5] for t, c, p, d, k, rest in log_frames(log_path)
            if c == channel and p == port and d == "<" and k == code and t >= since]


class SimServer:
    """`error`: the exception class raised when the server does not start or an admin command
    fails."""

    def __init__(self, sim, servers, folder, lifetime=150, error=SimError):
        self.error = error
        self.log_path = os.path.join(folder, "sim-frames.log")
        args = [sim, "--admin", "0", "--log", self.log_path, "--lifetime", str(lifetime), "--die-with-parent"]
        for i, s in enumerate(servers):
            keys = {"ctrl": 0, "video": 0, "vcrecv": 0, "vcsend": 0}
            keys.update(s)
            if "password" in keys:  # kept out of the process listing
                path = os.path.join(folder, f"sim-pw-{i}")
                with open(path, "w") as f:
                    f.write(keys.pop("password") + "\n")
                keys["password-file"] = path
            args += ["--channel", ",".join(f"{k}={v}" for k, v in keys.items())]
        self.err = open(os.path.join(folder, "sim-stderr.log"), "w")
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=self.err, text=True)
        self.ports = []
        admin_port = None
        for line in self.proc.stdout:
            w = line.split()
            if w and w[0] == "channel":
                self.ports.append({w[i]: int(w[i + 1]) for i in range(2, len(w), 2)})
            elif w and w[0] == "admin":
                admin_port = int(w[1])
            elif w == ["ready"]:
                break
        if not admin_port or len(self.ports) != len(servers):
            raise error("the simulated server did not start")
        self.admin = socket.create_connection(("127.0.0.1", admin_port), timeout=5)
        self.admin_file = self.admin.makefile("r")

    def command(self, text):
        """One admin command; the lines it printed before its "ok"."""
        self.admin.sendall((text + "\n").encode())
        lines = []
        while True:
            line = self.admin_file.readline()
            if not line:
                raise self.error(f"admin closed during {text!r}")
            line = line.strip()
            if line == "ok":
                return lines
            if line.startswith("err"):
                raise self.error(f"admin {text!r}: {line}")
            lines.append(line)

    def frames(self):
        return log_frames(self.log_path)

    def received(self, code, since=0.0, channel=0, port="ctrl"):
        return log_received(self.log_path, code, since, channel, port)

    def stop(self):
        try:
            self.command("stop")
        except Exception:
            pass
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(timeout=5)
        self.err.close()
