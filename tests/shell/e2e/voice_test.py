#!/usr/bin/env python3
"""Listening and talking in the real viewer, with the Audio panel's keys clicked by the real
pointer, against a simulated server and a PulseAudio daemon of the test's own (a null sink, and a
source remapped from its monitor).
usage: voice_test.py VIEWER SIM [CASE]

listen-talk (the default):
- The server streams a 1 kHz tone; with listening on, what the viewer plays into the sink is
  recorded from the sink's monitor (parec) and has that frequency and level (sox says so too).
- While the viewer starts up, its microphone hears a 1500 Hz tone; later, with talking on, a
  500 Hz tone is played into the sink: the server decodes 500 Hz and none of the start-up tone,
  every packet is laid out as the tables give it, and the time stamps step one block apart.
volumes:
- The speaker and microphone sliders are clicked to levels 3 and 6; after a restart of the viewer
  the sliders look as they did (ImageMagick compares them), and the server's tone reaches the sink,
  and what the microphone hears reaches the server, at 3/10 and 6/10 (level x 6553 / 65535) of
  what they were at full volume before."""
import array
import math
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
from pulse_daemon import PulseDaemon  # noqa: E402
from sim_server import SimServer  # noqa: E402
from viewer import (Failed, Viewer, check, crop, differing_pixels, log_in, run, screenshot,  # noqa: E402
                    wait_until, window_geometry)

BIN, SIM = sys.argv[1], sys.argv[2]
CASE = sys.argv[3] if len(sys.argv) > 3 else "listen-talk"
ROOT = os.environ["VURO_TEST_ROOT"]
INI = os.path.join(os.environ["XDG_CONFIG_HOME"], "Kelvo", "Vuro.ini")
PASSWORD = "quoxe"  # the defaults file's start-up password and login
PANEL = (5, 920)  # the panels' corner in the main window
AUDIO_TAB = (510, 999)
LISTEN_KEY, TALK_KEY = (20, 16), (210, 16)  # 31 x 31 each
SPEAKER_SLIDER, MIC_SLIDER = (77, 25), (265, 25)  # 103 x 16 each, the thumb 8 wide, levels 0 to 10
PEAK = 12000
RATE = 8000


def tone_wav(path, hz, seconds):
    """A stereo 16-bit tone at PEAK, made by sox."""
    run("sox", "-n", "-r", str(RATE), "-c", "2", "-b", "16", path, "synth", str(seconds), "sine", str(hz),
        "vol", f"{PEAK / 32768:.6f}")
    return path


def play(path):
    """Plays a sound file into the null sink, as the microphone hears it; returns the process."""
    return subprocess.Popen(["paplay", "--device=nullsink", path], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def record_monitor(path, seconds):
    """Raw 16-bit stereo at 8000 Hz of what reaches the sink, for the time given."""
    with open(path, "wb") as out:
        p = subprocess.Popen(["parec", "--device=nullsink.monitor", "--rate=8000", "--channels=2",
                              "--format=s16le", "--raw"], stdout=out)
        time.sleep(seconds)
        p.terminate()
        p.wait(timeout=10)
    return path


def samples(path):
    a = array.array("h")
    with open(path, "rb") as f:
        a.frombytes(f.read())
    return a


def sounding(pcm, threshold=3000):
    """The left channel from its first to its last loud sample, less 0.1 s at each end."""
    left = pcm[0::2]
    loud = [i for i, s in enumerate(left) if abs(s) > threshold]
    if not loud:
        return []
    return left[loud[0] + RATE // 10:loud[-1] - RATE // 10]


def measure(left):
    """(seconds, frequency by zero crossings, RMS)."""
    if len(left) < RATE // 4:
        return 0, 0, 0
    crossings = sum(1 for a, b in zip(left, left[1:]) if (a < 0) != (b < 0))
    seconds = len(left) / RATE
    rms = math.sqrt(sum(s * s for s in left) / len(left))
    return seconds, crossings / seconds / 2, rms


def longest_gap_ms(left):
    """The longest run of quiet samples (under a quarter of the tone's peak) within a stretch: a
    gap in the sound."""
    longest = run_ = 0
    for x in left:
        run_ = run_ + 1 if abs(x) < PEAK / 4 else 0
        longest = max(longest, run_)
    return longest * 1000 / RATE


def share(left, hz):
    """The part of a stretch's energy at one frequency (0 to 1)."""
    n = len(left)
    re = sum(s * math.cos(2 * math.pi * hz * i / RATE) for i, s in enumerate(left))
    im = sum(s * math.sin(2 * math.pi * hz * i / RATE) for i, s in enumerate(left))
    total = sum(s * s for s in left)
    return 2 * (re * re + im * im) / n / total if total else 0


def sox_stat(path):
    """sox's own reading of a raw recording's left channel: the peak of its spectrum and its RMS
    amplitude (0 to 1)."""
    r = subprocess.run(["sox", "-t", "raw", "-r", str(RATE), "-e", "signed", "-b", "16", "-c", "2", path,
                        "-n", "remix", "1", "stat", "-freq"], capture_output=True, text=True, timeout=60)
    peak, power, rms = 0.0, -1.0, 0.0
    for line in r.stderr.splitlines():
        w = line.split()
        if len(w) == 2:
            try:
                f, p = float(w[0]), float(w[1])
            except ValueError:
                continue
            if p > power:
                peak, power = f, p
        elif line.startswith("RMS") and "amplitude" in line:
            rms = float(w[-1])
    return peak, rms


def check_tone(path, pcm, hz, where, all_tone):
    """Two seconds at least of the tone at its frequency and level, without a gap, by our count
    and by sox's spectrum (and sox's level, when the whole recording is the tone)."""
    stretch = sounding(pcm)
    seconds, got_hz, rms = measure(stretch)
    gap = longest_gap_ms(stretch)
    print(f"{where}: {seconds:.2f} s of {got_hz:.1f} Hz at RMS {rms:.0f}, longest gap {gap:.1f} ms")
    level = PEAK / math.sqrt(2)
    check(seconds > 2.0, f"{where}: only {seconds:.2f} s of sound")
    check(gap < 5, f"{where}: a gap of {gap:.1f} ms in the sound")
    check(abs(got_hz - hz) < hz / 100, f"{where}: {got_hz:.1f} Hz, not {hz}")
    check(abs(rms - level) < level * 0.08, f"{where}: a level of {rms:.0f}, not {level:.0f}")
    sox_hz, sox_rms = sox_stat(path)
    check(abs(sox_hz - hz) < 8, f"{where}: sox hears {sox_hz} Hz")
    check(not all_tone or abs(sox_rms * 32768 - level) < level * 0.1, f"{where}: sox's RMS {sox_rms}")


def voice_report(sim):
    """The server's `voice 0` line as a dict."""
    w = sim.command("voice 0")[0].split()
    return {"blocks": int(w[3]), "faults": int(w[5]), "ptsstep": int(w[13]), "fault": " ".join(w[15:])}


def status(sim):
    w = sim.command("status 0")[0].split()
    return dict(zip(w[2:10:2], w[3:10:2]))


def click(x0, y0, at):
    run("xdotool", "mousemove", str(x0 + at[0]), str(y0 + at[1]), "click", "1")
    run("xdotool", "mousemove", str(x0 + 1270), str(y0 + 5))  # off the panel again


def key_at(k):
    """A panel key's middle in the main window."""
    return PANEL[0] + k[0] + 15, PANEL[1] + k[1] + 15


def slider_at(slider, level):
    """The middle of a level's stretch of a volume slider's channel, in the main window: a click
    there moves the thumb to that level."""
    return PANEL[0] + slider[0] + int(4 + 9.5 * (level + 0.5)), PANEL[1] + slider[1] + 8


def sliders_picture(main_window, name):
    """Both volume sliders as they are on the screen, cut out of a screenshot of the display."""
    x0, y0, _, _ = window_geometry(main_window)
    shot = screenshot(os.path.join(ROOT, name + "-screen.png"))
    left = PANEL[0] + SPEAKER_SLIDER[0]
    return crop(shot, x0 + left, y0 + PANEL[1] + SPEAKER_SLIDER[1], PANEL[0] + MIC_SLIDER[0] + 103 - left, 16,
                os.path.join(ROOT, name + ".png"))


def start_viewer(sim, name):
    """The viewer started, past its start-up password, logged in to the server, on the Audio panel."""
    v = Viewer(BIN, log_path=os.path.join(ROOT, name + ".log")).start()
    main_window = log_in(v, PASSWORD, timeout=40)
    check(main_window, "no main window after the start-up password")
    wait_until(lambda: status(sim)["video"] == "loggedin", 30, "the video login")
    x0, y0, _, _ = window_geometry(main_window)
    click(x0, y0, AUDIO_TAB)
    time.sleep(0.8)
    return v, main_window, x0, y0


def listen_talk(sim, voice_out, viewers):
    # The microphone hears 1500 Hz from before the viewer starts until well after.
    startup = play(tone_wav(os.path.join(ROOT, "startup.wav"), 1500, 8))
    v = Viewer(BIN, log_path=os.path.join(ROOT, "viewer.log")).start()
    viewers.append(v)
    main_window = log_in(v, PASSWORD, timeout=40)
    check(main_window, "no main window after the start-up password")
    wait_until(lambda: status(sim)["video"] == "loggedin", 30, "the video login")
    startup.wait(timeout=20)
    time.sleep(1.0)
    x0, y0, _, _ = window_geometry(main_window)
    click(x0, y0, AUDIO_TAB)
    time.sleep(0.8)

    # Listening: the server's tone at the sink.
    click(x0, y0, key_at(LISTEN_KEY))
    wait_until(lambda: status(sim)["vcsend"] == "loggedin", 15, "the voice-receive login")
    time.sleep(1.0)
    heard = record_monitor(os.path.join(ROOT, "listen.raw"), 3.0)
    check_tone(heard, samples(heard), 1000, "the sound at the sink", True)
    click(x0, y0, key_at(LISTEN_KEY))
    wait_until(lambda: status(sim)["vcsend"] == "none", 15, "the voice-receive connection to close")
    time.sleep(1.0)

    # Talking: only what follows the login reaches the server.
    click(x0, y0, key_at(TALK_KEY))
    wait_until(lambda: status(sim)["vcrecv"] == "loggedin", 15, "the voice-send login")
    time.sleep(0.5)
    play(tone_wav(os.path.join(ROOT, "talk.wav"), 500, 3)).wait(timeout=20)
    time.sleep(0.8)
    click(x0, y0, key_at(TALK_KEY))
    wait_until(lambda: status(sim)["vcrecv"] == "none", 15, "the voice-send connection to close")

    got = samples(voice_out)
    report = voice_report(sim)
    print(f"talking: the server decoded {len(got) // 2 / RATE:.2f} s in {report['blocks']} packets; {report}")
    check(report["faults"] == 0, f"packets not as the layout gives them: {report['fault']}")
    check(abs(report["ptsstep"] - 11520) < 1500, f"time stamps {report['ptsstep']} apart, not a block's 11520")
    left = got[0::2]
    block = 1024
    stale = [b for b in range(0, len(left) - block + 1, block)
             if sum(s * s for s in left[b:b + block]) / block > (PEAK / 10) ** 2 and share(left[b:b + block], 1500) > 0.05]
    check(not stale, f"blocks {[b // block for b in stale]} carry the start-up tone")
    check_tone(voice_out, got, 500, "what the server decoded", False)


def tone_rms(pcm, hz, where):
    """The RMS of a tone of two seconds at least at its frequency."""
    seconds, got_hz, rms = measure(sounding(pcm, threshold=PEAK / 20))
    print(f"{where}: {seconds:.2f} s of {got_hz:.1f} Hz at RMS {rms:.0f}")
    check(seconds > 2.0, f"{where}: only {seconds:.2f} s of sound")
    check(abs(got_hz - hz) < hz / 100, f"{where}: {got_hz:.1f} Hz, not {hz}")
    return rms


def check_level(rms, full, level, where, within):
    """A level's share of the sound at full volume: level x 6553 / 65535, within a part of it."""
    want = level * 6553 / 65535
    print(f"{where}: {rms / full:.4f} of full volume, level {level} gives {want:.4f}")
    check(abs(rms / full - want) < want * within, f"{where}: {rms / full:.4f} of full volume, not {want:.4f}")


def talk_tone(sim, voice_out, x0, y0, where):
    """Talking switched on, and the microphone hears a 500 Hz tone: the RMS of what the server
    decoded of it. Talking stays on."""
    before = os.path.getsize(voice_out)
    click(x0, y0, key_at(TALK_KEY))
    wait_until(lambda: status(sim)["vcrecv"] == "loggedin", 15, "the voice-send login")
    time.sleep(0.5)
    play(tone_wav(os.path.join(ROOT, "talk.wav"), 500, 3)).wait(timeout=20)
    time.sleep(0.8)
    return tone_rms(samples(voice_out)[before // 2:], 500, where)


def volumes(sim, voice_out, viewers):
    speaker, mic = 3, 6
    v, main_window, x0, y0 = start_viewer(sim, "first")
    viewers.append(v)
    full = sliders_picture(main_window, "sliders-full")
    # Each slider takes clicks while its connection is open; the sound at full volume first.
    click(x0, y0, key_at(LISTEN_KEY))
    wait_until(lambda: status(sim)["vcsend"] == "loggedin", 15, "the voice-receive login")
    time.sleep(1.0)
    full_heard = tone_rms(samples(record_monitor(os.path.join(ROOT, "listen-full.raw"), 3.0)), 1000,
                          "the sound at the sink at full volume")
    click(x0, y0, slider_at(SPEAKER_SLIDER, speaker))
    time.sleep(0.3)
    click(x0, y0, key_at(LISTEN_KEY))
    wait_until(lambda: status(sim)["vcsend"] == "none", 15, "the voice-receive connection to close")
    time.sleep(1.0)
    full_sent = talk_tone(sim, voice_out, x0, y0, "what the server decoded at full volume")
    click(x0, y0, slider_at(MIC_SLIDER, mic))
    time.sleep(0.3)
    click(x0, y0, key_at(TALK_KEY))
    wait_until(lambda: status(sim)["vcrecv"] == "none", 15, "the voice-send connection to close")
    time.sleep(0.5)
    chosen = sliders_picture(main_window, "sliders-chosen")
    check(differing_pixels(full, chosen) > 0, "the sliders look the same at full volume and at the levels chosen")
    v.stop()
    viewers.remove(v)
    print("the settings after the first run:",
          [ln.strip() for ln in open(INI) if ln.startswith(("SpeakerVolume", "MicVolume"))])

    v, main_window, x0, y0 = start_viewer(sim, "second")
    viewers.append(v)
    again = sliders_picture(main_window, "sliders-again")
    check(differing_pixels(chosen, again) == 0, "after the restart the sliders do not show the levels chosen")
    # The gains: the server's tone at the sink, and what the microphone hears at the server.
    click(x0, y0, key_at(LISTEN_KEY))
    wait_until(lambda: status(sim)["vcsend"] == "loggedin", 15, "the voice-receive login")
    time.sleep(1.0)
    heard = tone_rms(samples(record_monitor(os.path.join(ROOT, "listen.raw"), 3.0)), 1000, "the sound at the sink")
    check_level(heard, full_heard, speaker, "the sound at the sink", 0.03)
    click(x0, y0, key_at(LISTEN_KEY))
    wait_until(lambda: status(sim)["vcsend"] == "none", 15, "the voice-receive connection to close")
    time.sleep(1.0)
    sent = talk_tone(sim, voice_out, x0, y0, "what the server decoded")
    # The encoder's error does not scale with the level as the playback's does: its share varies more.
    check_level(sent, full_sent, mic, "what the server decoded", 0.08)
    click(x0, y0, key_at(TALK_KEY))


def main():
    pulse = PulseDaemon(os.path.join(ROOT, "pulseaudio.log"))
    if not pulse.start():
        print("FAIL: no PulseAudio daemon\n" + pulse.log())
        return 1
    voice_out = os.path.join(ROOT, "voice-out.raw")
    sim = None
    viewers = []
    try:
        sim = SimServer(SIM, [{"user": PASSWORD, "password": PASSWORD, "audio": f"tone:1000:{PEAK}",
                               "voice-out": voice_out, "keepalive": 0}], ROOT, lifetime=170, error=Failed)
        ports = sim.ports[0]
        os.makedirs(os.path.dirname(INI), exist_ok=True)
        with open(INI, "w") as f:
            f.write("[General]\nAutoConnect=dword:1\nServerIP0=sz:127.0.0.1\n")
            for key, port in (("ControlPort0", "ctrl"), ("VideoPort0", "video"), ("VCRecvPort0", "vcrecv"),
                              ("VCSendPort0", "vcsend")):
                f.write(f"{key}=dword:{ports[port]}\n")
        {"listen-talk": listen_talk, "volumes": volumes}[CASE](sim, voice_out, viewers)
        print("PASS")
        return 0
    except Failed as e:
        print("FAIL:", e)
        if viewers:
            print("--- viewer log ---\n" + viewers[-1].log_text())
        return 1
    finally:
        for v in viewers:
            v.stop()
        if sim:
            sim.stop()
        pulse.stop()


if __name__ == "__main__":
    sys.exit(main())
