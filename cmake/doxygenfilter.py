#!/usr/bin/env python3
"""Reads a header the way Doxygen should see it, line for line (so that its
warnings name the header's own lines). The headers' comments are plain `//`
ones, written to these rules, which the filter marks for Doxygen:
- the comment block that opens the file documents the file;
- a comment block right above a declaration or a macro documents it; at
  file scope also every declaration that follows it without a blank line
  (a pair such as get and set), in a class the overloads that follow it;
- a comment after a member on its line documents that member.
Comments inside function bodies stay as they are. Rows laid out in columns
(indented, with a gap of two spaces or more) are shown line by line in a
fixed-width face, their spaces kept. Comment text outside
`code spans` is escaped where Doxygen would take it for its commands or for
markup (`\\`, `@`, `<`, `>`, `&`, `$`).

    doxygenfilter.py HEADER
"""
import re
import sys

ESCAPES = str.maketrans({"\\": "\\\\", "@": "\\@", "<": "\\<", ">": "\\>", "&": "\\&", "$": "\\$"})
TRAILING = re.compile(r"^([^\"'/]*?\S)\s*// ?(.*)$")
TYPESCOPE = re.compile(r"\b(struct|class|union|enum|namespace|extern)\b")
NAME = re.compile(r"(~?\w+|operator\s*\S+?)\s*\(")
TABLEROW = re.compile(r"^ {3,}\S+ {2,}\S")
INDENTED = re.compile(r"^ {3,}\S")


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


def code(line):
    """The line without its comment (the headers keep no // in strings)."""
    return line.split("//", 1)[0]


def scopes(lines):
    """For each line, whether it lies where declarations document (file,
    class or enum scope) rather than in a function body or initialiser."""
    documentable, stack, previous = [], [], ""
    for line in lines:
        documentable.append(all(stack))
        text = code(line)
        for at, c in enumerate(text):
            if c == "{":
                opener = text[:at].strip() or previous
                stack.append(bool(TYPESCOPE.search(opener)) and ")" not in opener)
            elif c == "}" and stack:
                stack.pop()
        if text.strip():
            previous = text.strip()
    return documentable


def tablerows(lines, start, end):
    """The runs of a comment block that are laid out in columns: a line
    indented under the text with a gap of two spaces or more in it, and the
    indented lines after it. Doxygen would join them into one paragraph."""
    rows, j = [], start
    while j < end:
        text = lines[j].lstrip()[2:]
        if TABLEROW.match(text):
            first = j
            j += 1
            while j < end and INDENTED.match(lines[j].lstrip()[2:]):
                j += 1
            rows.append((first, j))
        else:
            j += 1
    return rows


def documented(lines, out, start, end):
    """Marks the block start..end; answers the text for the declarations
    that share it. Rows laid out in columns are shown as written."""
    for j in range(start, end):
        out[j] = lines[j][: indentation(lines[j])] + "///" + escaped(lines[j].lstrip()[2:])
    for first, last in tablerows(lines, start, end):
        if first > start and lines[first - 1].lstrip()[2:].strip():
            out[first - 1] += "<br>"  # the rows start on a line of their own
        for j in range(first, last):
            row = escaped(lines[j].lstrip()[2:]).replace(" ", "&nbsp;")
            out[j] = lines[j][: indentation(lines[j])] + "/// <tt>" + row + "</tt><br>"
    return escaped(" ".join(lines[j].lstrip()[2:].strip() for j in range(start, end)))


def name(line):
    match = NAME.search(code(line))
    return match.group(1) if match else None


def sharers(lines, at, inclass):
    """The lines where the declarations after the one at `at` begin, as long
    as none is separated from the one before by a blank line or a comment;
    in a class only the overloads of the first."""
    found, depth, level, first = [], 0, indentation(lines[at]), name(lines[at])
    i = at
    while i < len(lines):
        line = lines[i]
        if i > at and depth == 0:
            if not isdeclaration(line) or indentation(line) != level:
                break
            if inclass and (first is None or name(line) != first):
                break
            found.append(i)
        ended = False
        while True:
            text = code(lines[i])
            depth += text.count("{") - text.count("}")
            ended = depth == 0 and text.rstrip().endswith((";", "}"))
            i += 1
            if ended or i >= len(lines) or depth < 0:
                break
        if not ended:
            break
    return found


def trailing(line):
    match = TRAILING.match(line) if "//" in line and not line.lstrip().startswith("#") else None
    return match.group(1) + " ///< " + escaped(match.group(2)) if match else line


def filtered(lines):
    out = list(lines)
    documentable = scopes(lines)
    shares = set()
    i, n = 0, len(lines)
    while i < n:
        if not documentable[i]:
            i += 1
            continue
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
            for j in sharers(lines, i, indentation(lines[i]) > 0):
                shares.add(j)
                out[j] = lines[j][: indentation(lines[j])] + "/** " + shared + " */ " + trailing(lines[j]).lstrip()
    return out


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        lines = f.read().split("\n")
    sys.stdout.write("\n".join(filtered(lines)))


if __name__ == "__main__":
    main()
