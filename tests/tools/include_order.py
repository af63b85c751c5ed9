#!/usr/bin/env python3
"""Checks that includes run one way through the source folders, lowest first:
platform < common < decoder < net < lists < video < skin < panels < shell.
A file may include its own folder and the folders below it, and nothing outside the order
(app/, tests/, bench/, fuzz/, sim/ and res/ sit on top and are not checked themselves).
Further rules:
- decoder/ includes only itself and the standard library;
- above platform/, angle-bracket includes are standard headers only: the operating system and Qt
  are reached through platform/;
- net/ includes no window header (platform/ui);
- sim/ includes none of the client's code (and so cannot share its framing with it).
Every fault is printed as file:line: message; the exit status is 1 when there is one.

usage: include_order.py SOURCE_ROOT [--graph]
--graph prints, instead, which folder includes which, with counts."""
import os
import re
import sys

ORDER = ["platform", "common", "decoder", "net", "lists", "video", "skin", "panels", "shell"]
RANK = {folder: rank for rank, folder in enumerate(ORDER)}
OUTSIDE = ["app", "tests", "bench", "fuzz", "sim", "res"]
SOURCE_EXTENSIONS = (".h", ".hh", ".hpp", ".inc", ".ipp", ".c", ".cc", ".cpp", ".cxx")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')

STANDARD_HEADERS = set("""
algorithm any array atomic barrier bit bitset cassert ccomplex cctype cerrno cfenv cfloat charconv
chrono cinttypes ciso646 climits clocale cmath codecvt compare complex concepts condition_variable
coroutine csetjmp csignal cstdalign cstdarg cstdbool cstddef cstdint cstdio cstdlib cstring ctgmath
ctime cuchar cwchar cwctype deque exception execution expected filesystem flat_map flat_set format
forward_list fstream functional future generator initializer_list iomanip ios iosfwd iostream
istream iterator latch limits list locale map mdspan memory memory_resource mutex new numbers
numeric optional ostream print queue random ranges ratio regex scoped_allocator semaphore set
shared_mutex source_location span spanstream sstream stack stacktrace stdexcept stdfloat stop_token
streambuf string string_view strstream syncstream system_error thread tuple type_traits typeindex
typeinfo unordered_map unordered_set utility valarray variant vector version
assert.h complex.h ctype.h errno.h fenv.h float.h inttypes.h iso646.h limits.h locale.h math.h
setjmp.h signal.h stdalign.h stdarg.h stdbool.h stddef.h stdint.h stdio.h stdlib.h string.h
tgmath.h time.h uchar.h wchar.h wctype.h
""".split())
# The compiler's vector intrinsics (emmintrin.h, immintrin.h, ...): part of the toolchain, not the system.
INTRINSICS = re.compile(r"^([a-z0-9]*intrin\.h|arm_neon\.h)$")


def is_standard(header):
    return header in STANDARD_HEADERS or INTRINSICS.match(header) is not None


def sources(root, folder):
    for base, dirs, files in os.walk(os.path.join(root, folder)):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_EXTENSIONS):
                yield os.path.join(base, name)


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1) == "<", m.group(2).strip()


def quoted_target(root, path, header):
    """The folder of the source tree a quoted include reaches (None when it leaves the tree)."""
    beside = os.path.normpath(os.path.join(os.path.dirname(path), header))
    if os.path.exists(beside) or "/" not in header:
        target = beside  # a bare name not found beside comes from the target's own include path
    else:
        target = os.path.normpath(os.path.join(root, header))
    rel = os.path.relpath(target, root)
    if rel.startswith(".."):
        return None
    return rel.split(os.sep)[0]


def check(root):
    faults = []
    edges = {}

    def fault(path, number, message):
        faults.append(f"{os.path.relpath(path, root)}:{number}: {message}")

    for own in ORDER + ["sim"]:
        for path in sources(root, own):
            for number, angle, header in includes(path):
                if angle:
                    if own in ("platform", "sim") or is_standard(header):
                        continue  # the simulated server speaks POSIX itself
                    if own == "decoder":
                        fault(path, number, f"<{header}>: decoder/ includes only itself and the standard library")
                    else:
                        fault(path, number, f"<{header}> is not a standard header: {own}/ reaches the system "
                              "and Qt through platform/")
                    continue
                target = quoted_target(root, path, header)
                if target is None:
                    fault(path, number, f'"{header}" lies outside the source tree')
                    continue
                if target != own:
                    edges[(own, target)] = edges.get((own, target), 0) + 1
                if own == "sim":
                    if target != "sim":
                        fault(path, number, f'"{header}": the simulated server includes none of the client\'s '
                              "code, so that a misreading of the protocol cannot hide on both sides")
                    continue
                if own == "decoder" and target != "decoder":
                    fault(path, number, f'"{header}": decoder/ includes only itself and the standard library')
                elif target not in RANK:
                    fault(path, number, f'"{header}": {own}/ includes nothing of {target}/, which is outside the '
                          "folders' order")
                elif RANK[target] > RANK[own]:
                    fault(path, number, f'"{header}": {own}/ includes {target}/, which comes after it in the order '
                          + " < ".join(ORDER))
                elif own == "net" and header.startswith("platform/ui/"):
                    fault(path, number, f'"{header}": net/ includes no window header')
    return faults, edges


def outside_edges(root):
    edges = {}
    for own in OUTSIDE:
        if own == "sim":
            continue
        for path in sources(root, own):
            for _, angle, header in includes(path):
                target = None if angle else quoted_target(root, path, header)
                if target and target != own:
                    edges[(own, target)] = edges.get((own, target), 0) + 1
    return edges


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = os.path.abspath(sys.argv[1])
    faults, edges = check(root)
    if "--graph" in sys.argv[2:]:
        edges.update(outside_edges(root))
        for own in ORDER + OUTSIDE:
            row = sorted(((t, n) for (o, t), n in edges.items() if o == own),
                         key=lambda e: RANK.get(e[0], len(ORDER)))
            if row:
                print(f"{own:9} -> " + ", ".join(f"{t} {n}" for t, n in row))
        return 0
    for line in faults:
        print(line)
    if faults:
        print(f"{len(faults)} include(s) against the folders' order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
