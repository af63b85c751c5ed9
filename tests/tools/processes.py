"""The processes a test's program started, read from /proc: every descendant of a process and
every member of its session, each known by its pid and start time (so that a pid used again by
another process is not taken for it)."""
import os
import signal


def _stat(pid):
    """(ppid, session, start time) of a process, or None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            rest = f.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None
    # After the name: state, ppid, pgrp, session, ... start time is the 20th.
    return int(rest[1]), int(rest[3]), int(rest[19])


def _cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except OSError:
        return ""


def tree(root):
    """{(pid, start time): command line} of root, its descendants and its session's members."""
    stats = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            s = _stat(int(name))
            if s:
                stats[int(name)] = s
    children = {}
    for pid, (ppid, _, _) in stats.items():
        children.setdefault(ppid, []).append(pid)
    found = {pid for pid, (_, sid, _) in stats.items() if sid == root} | {root}
    todo = list(found)
    while todo:
        for c in children.get(todo.pop(), []):
            if c not in found:
                found.add(c)
                todo.append(c)
    return {(pid, stats[pid][2]): _cmdline(pid) for pid in found if pid in stats}


def alive(procs):
    """Those of procs (as tree() gives them) that still run: not gone, not a zombie."""
    out = {}
    for (pid, start), cmd in procs.items():
        s = _stat(pid)
        if s and s[2] == start:
            try:
                with open(f"/proc/{pid}/stat") as f:
                    state = f.read().rsplit(")", 1)[1].split()[0]
            except OSError:
                continue
            if state != "Z":
                out[(pid, start)] = cmd
    return out


def kill_all(procs):
    """SIGKILL to those of procs that still run."""
    for (pid, _), _ in alive(procs).items():
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
