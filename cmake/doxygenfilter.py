#!/usr/bin/env python3
"""Reads a header the way Doxygen should see it, line for line (so that its
warnings name the header's own lines). The headers' comments are plain `//`
ones, written to these rules, which the filter marks for Doxygen:
- the comment block that opens the file documents the file;
- a comment block right above a declaration or a macro documents it, and
  every declaration that follows it without a blank line (an overload, a
  pair such as get and set);
- a comment after a member on its line documents that member.
Comment text outside `code spans` is escaped where Doxygen would take it
for its commands or for markup (`\\`, `@`, `<`, `>`, `&`, `$`).

    doxygenfilter.py HEADER
"""
import re
import sys

ESCAPES = str.maketrans({"\\": "\\\\", "@": "\\@", "<": "\\<", ">": "\\>", "&": "\\&", "$": "\\$"})
TRAILING = re.compile(r"^([^\"'/]*?\S)\s*// ?(.*)$")


def escaped(text):
    """Escapes outside `code spans`, which Doxygen shows as written."""
    parts = text.split("`")
    return "`".join(part if k % 2 else part.translate(ESCAPES) for k, part in enumerate(parts))


def indentation(line):
    return len(line) - len(line.lstrip())


def iscomment(line):
    return line.lstrip().startswith("//")


def isdeclaration(line):
    text = line.strip()
    return text != "" and not iscomment(line) and not text.startswith(("#", "}")) and not text.endswith(":")


def documented(lines, out, start, end):
    """Marks the block start..end; answers the text for the declarations
    that share it."""
    for j in range(start, end):
        out[j] = lines[j][: indentation(lines[j])] + "///" + escaped(lines[j].lstrip()[2:])
    return escaped(" ".join(lines[j].lstrip()[2:].strip() for j in range(start, end)))


def sharers(lines, at):
    """The lines where the declarations after the one at `at` begin, as long
    as none is separated from the one before by a blank line or a comment."""
    found, depth, level = [], 0, indentation(lines[at])
    i = at
    while i < len(lines):
        line = lines[i]
        if i > at and depth == 0:
            if not isdeclaration(line) or indentation(line) != level:
                break
            found.append(i)
        depth += line.count("{") - line.count("}")
        ended = depth == 0 and line.rstrip().endswith((";", "}"))
        i += 1
        while not ended and i < len(lines) and depth >= 0:
            line = lines[i]
            depth += line.count("{") - line.count("}")
            ended = depth == 0 and line.rstrip().endswith((";", "}"))
            i += 1
        if not ended:
            break
    return found


def trailing(line):
    match = TRAILING.match(line) if "//" in line and not line.lstrip().startswith("#") else None
    return match.group(1) + " ///< " + escaped(match.group(2)) if match else line


def filtered(lines):
    out = list(lines)
    shares = set()
    i, n = 0, len(lines)
    while i < n:
        if not iscomment(lines[i]):
            if i not in shares:
                out[i] = trailing(lines[i])
            i += 1
            continue
        start = i
        while i < n and iscomment(lines[i]):
            i += 1
        if start == 0:
            documented(lines, out, start, i)
            out[i - 1] += " \\file"
        elif i < n and lines[i].startswith("#define "):
            documented(lines, out, start, i)
        elif i < n and isdeclaration(lines[i]):
            shared = documented(lines, out, start, i)
            for j in sharers(lines, i):
                shares.add(j)
                out[j] = lines[j][: indentation(lines[j])] + "/** " + shared + " */ " + trailing(lines[j]).lstrip()
    return out


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        lines = f.read().split("\n")
    sys.stdout.write("\n".join(filtered(lines)))


if __name__ == "__main__":
    main()
