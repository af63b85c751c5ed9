#!/usr/bin/env python3
"""Lists the largest classes by the number of member functions declared in their headers.

Usage: class_methods.py [--top N] [folder ...]   (run from the repository root; default: every folder)

A member function is a declaration at the class's own level that has a parameter list: constructors,
destructors, operators and overrides count, deleted and defaulted ones do not, nor do data members
(a function pointer or std::function member is a data member). Nested classes count on their own.
"""
import pathlib
import re
import sys

SKIP = {"build", "third_party", ".git"}


def strip(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    text = re.sub(r'"(\\.|[^"\\])*"', '""', text)
    text = re.sub(r"'(\\.|[^'\\])*'", "''", text)
    return re.sub(r"^\s*#[^\n]*", " ", text, flags=re.M)


CLASS = re.compile(r"\b(class|struct)\s+(\w+)\s*(final\s*)?(:[^;{]*)?\{")


def body_end(text, start):
    depth = 0
    for i in range(start, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return i
    return len(text)


def statements(body):
    """The declarations at the body's own level, each with the text before its end (; or a body)."""
    out, depth, cur, i = [], 0, [], 0
    while i < len(body):
        ch = body[i]
        if ch == "{":
            if depth == 0:
                out.append(("".join(cur), body[i:body_end(body, i) + 1]))
                cur = []
                i = body_end(body, i) + 1
                continue
        if ch == ";" and depth == 0:
            out.append(("".join(cur), ""))
            cur = []
        elif ch in "(<[":
            depth += 1 if ch == "(" else 0
            cur.append(ch)
        elif ch == ")":
            depth -= 1
            cur.append(ch)
        else:
            cur.append(ch)
        i += 1
    return out


def is_method(head):
    head = re.sub(r"\b(public|private|protected)\s*:", " ", head).strip()
    if not head or "(" not in head or head.startswith(("using ", "friend ", "typedef ", "enum ", "static_assert")):
        return False
    if re.search(r"=\s*(delete|default)\s*$", head):
        return False
    before = head[: head.index("(")]
    if "=" in before or re.search(r"\b(class|struct|union)\b", before):
        return False
    # A data member whose type has parentheses: std::function<void(int)> f; void (*f)(int);
    if re.search(r"\(\s*\*", head) or before.count("<") != before.count(">"):
        return False
    return bool(re.search(r"(~?\w+|operator\s*\S+)\s*$", before))


def classes(path):
    text = strip(path.read_text(errors="replace"))
    for m in CLASS.finditer(text):
        start = m.end() - 1
        end = body_end(text, start)
        body = text[start + 1:end]
        # Drop nested classes' bodies so that their members are not counted twice.
        count = sum(1 for head, _ in statements(body) if is_method(head))
        yield m.group(2), count


def main(argv):
    top = 15
    if argv[:1] == ["--top"]:
        top, argv = int(argv[1]), argv[2:]
    roots = [pathlib.Path(a) for a in argv] or [p for p in pathlib.Path(".").iterdir() if p.is_dir()]
    found = {}
    for root in roots:
        for h in sorted(root.rglob("*.h")):
            if SKIP & set(h.parts) or h.parts[0] == "tests":
                continue
            for name, count in classes(h):
                if count and count >= found.get(name, (0, ""))[0]:
                    found[name] = (count, str(h))
    for name, (count, where) in sorted(found.items(), key=lambda kv: -kv[1][0])[:top]:
        print(f"{count:4d}  {name:28s} {where}")


if __name__ == "__main__":
    main(sys.argv[1:])
