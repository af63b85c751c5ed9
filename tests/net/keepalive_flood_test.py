#!/usr/bin/env python3
"""The real viewer under its own X server against eight simulated servers that, once logged in,
send 40 keep-alives a second each on their video connection and read every answer. The viewer
answers them all as they come, keeps every connection, and acts on a SIGTERM at once: within 2 s
of the signal its ordered end has told a server goodbye ("LGF" in the server's frame log, whose
times are CLOCK_MONOTONIC as this script's are).

usage: keepalive_flood_test.py VIEWER SIM"""
import os
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tools"))
from sim_server import SimServer  # noqa: E402
from viewer import (DEFAULT_PASSWORD, DEFAULT_USER, DEFAULT_USER_PASSWORD, Failed, Viewer, check, fail,  # noqa: E402
                    log_in, run, wait_until)

VIEWER, SIM = sys.argv[1], sys.argv[2]
ROOT = os.environ["VURO_TEST_ROOT"]
INI = os.path.join(os.environ["XDG_CONFIG_HOME"], "Kelvo", "Vuro.ini")
SERVERS = 8
RATE = 40       # keep-alives a second from each server
FLOOD_S = 6     # how long the flood runs before the signal
ACT_BOUND_S = 2.0


def default_signals():
    signal.signal(signal.SIGTERM, signal.SIG_DFL)


def media():
    path = os.path.join(ROOT, "flood.m4v")
    run("ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=352x288:rate=10", "-t", "4",
        "-c:v", "mpeg4", "-g", "10", "-bf", "0", "-threads", "1", "-flags", "+bitexact", "-f", "m4v", path)
    return path


def write_settings(ports):
    os.makedirs(os.path.dirname(INI), exist_ok=True)
    lines = ["[General]", "AutoConnect=dword:1"]
    for ch, p in enumerate(ports):
        lines += [f"ServerIP{ch}=sz:127.0.0.1", f"ControlPort{ch}=dword:{p['ctrl']}",
                  f"VideoPort{ch}=dword:{p['video']}", f"VCRecvPort{ch}=dword:{p['vcrecv']}",
                  f"VCSendPort{ch}=dword:{p['vcsend']}", f"UserID{ch}=sz:{DEFAULT_USER}",
                  f"UserPassword{ch}=sz:{DEFAULT_USER_PASSWORD}"]
    with open(INI, "w") as f:
        f.write("\n".join(lines) + "\n")


def lines(frames, ch, port, direction, code, since=0.0):
    return [t for t, c, p, d, k, _ in frames if c == ch and p == port and d == direction and k == code and t >= since]


def main():
    m = media()
    sim = SimServer(SIM, [{"user": DEFAULT_USER, "password": DEFAULT_USER_PASSWORD, "media": m, "fps": 10,
                           "keepalive": 1} for _ in range(SERVERS)], ROOT, lifetime=200, error=Failed)
    v = None
    try:
        # From each video login on.
        for ch in range(SERVERS):
            sim.command(f"storm {ch} {RATE} video STA reading")
        write_settings(sim.ports)
        v = Viewer(VIEWER, log_path=os.path.join(ROOT, "viewer.log"), preexec=default_signals).start()
        check(log_in(v, DEFAULT_PASSWORD), "could not log in")
        wait_until(lambda: all(lines(sim.frames(), ch, "video", "!", "storm") for ch in range(SERVERS)), 60,
                   "the flood on every video connection")
        flood_start = time.monotonic()
        time.sleep(FLOOD_S)
        signalled = time.monotonic()
        v.proc.send_signal(signal.SIGTERM)
        rc = v.wait_exit(timeout=60)
        frames = sim.frames()
        goodbyes = sorted(t for port in ("ctrl", "video") for ch in range(SERVERS)
                          for t in lines(frames, ch, port, "<", "LGF", signalled))
        check(goodbyes, "no server was told goodbye after the signal")
        acted = goodbyes[0] - signalled
        print(f"the first goodbye {acted:.2f} s after the signal; exit code {rc}")
        check(acted < ACT_BOUND_S, f"the signal was acted on {acted:.2f} s after it came")
        check(rc == -signal.SIGTERM, f"exit code {rc}, want {-signal.SIGTERM} (the ordered end, then the signal)")
        for ch in range(SERVERS):
            answers = len(lines(frames, ch, "video", "<", "STA", flood_start)) / (signalled - flood_start)
            print(f"channel {ch + 1}: {answers:.0f} keep-alives answered a second")
            check(answers >= 0.8 * RATE, f"channel {ch + 1}: {answers:.0f} keep-alives answered a second of {RATE}")
            check(len(lines(frames, ch, "video", "!", "open")) == 1, f"channel {ch + 1}: the video connection was made again")
    except Failed as e:
        if v:
            print("--- viewer log ---\n" + v.log_text()[-6000:])
        fail(str(e))
    finally:
        if v:
            v.stop()
        sim.stop()
    print("PASS")


main()
