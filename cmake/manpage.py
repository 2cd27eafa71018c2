#!/usr/bin/env python3
"""Writes the manual page micblender-host(1) from the program's own help
(its --help output: the synopsis and the options) and docs/host.md (the
rest), so that neither is written twice.

    manpage.py HOST HOST.md VERSION OUTPUT
"""
import re
import subprocess
import sys


def escape(text):
    """Text for roff: backslashes shown, other characters as themselves or
    by their code."""
    out = text.replace("\\", "\\e")
    return "".join(c if ord(c) < 128 else f"\\[u{ord(c):04X}]" for c in out)


def inline(text):
    """A line of Markdown prose: `code` in bold, links as their text."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    parts = re.split(r"`([^`]*)`", text)
    out = []
    for i, part in enumerate(parts):
        if i % 2:
            out.append("\\fB" + escape(part).replace("-", "\\-") + "\\fR")
        else:
            out.append(escape(part))
    return "".join(out)


def line(text):
    """A roff text line: one beginning with a control character is kept."""
    return "\\&" + text if text[:1] in (".", "'") else text


def options(help_text):
    """The synopsis and .TP entries of the options from --help, and its
    closing paragraph."""
    lines = help_text.rstrip("\n").split("\n")
    usage = lines[0].split(":", 1)[1].strip()
    entries, closing = [], []
    for text in lines[1:]:
        match = re.match(r"^  (-\S+(?: [A-Z]+)?)\s{2,}(.*)$", text)
        if match:
            entries.append([match.group(1), match.group(2)])
        elif text.startswith("    ") and entries and not closing:
            entries[-1][1] += " " + text.strip()
        else:
            closing.append(text.strip())
    return usage, entries, " ".join(closing)


def markdown(text):
    """docs/host.md after its usage block, as roff: paragraphs, indented
    blocks shown as they are, headings, and the table as tagged
    paragraphs."""
    out = []
    blocks = re.split(r"\n\s*\n", text.strip("\n"))
    for block in blocks:
        rows = block.split("\n")
        if all(r.startswith("    ") for r in rows):
            out += [".PP", ".RS", ".nf"] + [line(escape(r[4:])) for r in rows] + [".fi", ".RE"]
        elif rows[0].startswith("#"):
            out.append(".SH " + escape(rows[0].lstrip("#").strip().upper()))
        elif rows[0].startswith("|"):
            cells = [[c.strip() for c in r.strip("|").split("|")] for r in rows]
            header = cells[0]
            for row in cells[2:]:
                out += [".TP", line(inline(row[0]))]
                out.append(line("; ".join(inline(f"{header[i].lower()}: {row[i]}") for i in range(1, len(row)))))
        else:
            # one line: a `code` span may run across the paragraph's lines
            out += [".PP", line(inline(" ".join(r.strip() for r in rows)))]
    return out


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    host, document, version, output = sys.argv[1:]
    help_text = subprocess.run([host, "--help"], check=True, capture_output=True, text=True).stdout
    usage, entries, closing = options(help_text)
    with open(document, encoding="utf-8") as f:
        text = f.read()
    # the description: what comes before the usage block; the rest after it
    start = text.index("\n    usage: ")
    end = text.index("\n\n", start + 1)
    description = text[:start].split("\n", 1)[1]  # after the title
    rest = text[end:]
    words = usage.split(" ", 1)
    page = [
        f'.TH MICBLENDER-HOST 1 "" "micblender {version}" "User Commands"',
        ".SH NAME",
        "micblender-host \\- a host that plays a sound and blends the microphone in",
        ".SH SYNOPSIS",
        ".B " + words[0],
        escape(words[1]) if len(words) > 1 else "",
        ".SH DESCRIPTION",
    ]
    page += markdown(description)
    page.append(".SH OPTIONS")
    for option, meaning in entries:
        names = option.split(" ", 1)
        tag = "\\fB" + names[0].replace("-", "\\-") + "\\fR" + (" \\fI" + names[1] + "\\fR" if len(names) > 1 else "")
        page += [".TP", tag, line(escape(meaning))]
    page += [".PP", line(escape(closing))]
    page += markdown(rest)
    with open(output, "w", encoding="ascii") as f:
        f.write("\n".join(p for p in page if p != "") + "\n")


if __name__ == "__main__":
    main()
