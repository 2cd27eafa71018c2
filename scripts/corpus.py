#!/usr/bin/env python3
"""Makes a build tree's test corpus: the committed files of tests/corpus/
and the big ones, which are too large to keep in the repository. Those are
written by their real writers (Info-ZIP zip, GNU gzip, pigz) from a payload
made here the same way every time, and their manifest rows come from
Python's own zipfile and gzip readers.

    corpus.py SOURCE OUTPUT
"""
import gzip
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

# Words of a game's data, two runs of them around incompressible bytes: the
# deflated archive then has both short matches and stored-like blocks, and
# far offsets land in either kind.
WORDS = [b"alpha", b"beta", b"gamma", b"delta", b"sound", b"texture",
         b"map", b"base", b"packages", b"ogz", b"sauce"]
TEXT_HEAD = 2000003
NOISE = 1500000
TEXT_TAIL = 1000000
PAYLOAD_SHA256 = "1ce5042b255240d3d379c61cc96d94a02e7c8ac15ffe990f08b37200b3b36646"
# The writers store the files' modification time: a fixed one keeps the
# archives the same from run to run.
MTIME = 1797952163  # 2026-12-22 15:09:23 UTC


def stream(label, size):
    return hashlib.shake_256(b"micblender corpus " + label).digest(size)


def text(label, size):
    """Words picked by a fixed stream, one space between, a newline last."""
    out = bytearray()
    for pick in stream(label, size):
        if len(out) >= size:
            break
        out += WORDS[pick % len(WORDS)] + b" "
    return bytes(out[:size - 1]) + b"\n"


def payload():
    data = text(b"head", TEXT_HEAD) + stream(b"noise", NOISE) + text(b"tail", TEXT_TAIL)
    digest = hashlib.sha256(data).hexdigest()
    if digest != PAYLOAD_SHA256:
        sys.exit("corpus.py: the payload came out as %s, not %s" % (digest, PAYLOAD_SHA256))
    return data


def run(command, cwd, output=None):
    with open(output, "wb") if output else open(os.devnull, "wb") as out:
        subprocess.run(command, cwd=cwd, stdout=out, check=True)


def write(work, output):
    """The big files in OUTPUT, each by the program and options that wrote
    the handed-down one (as its headers record)."""
    data = payload()
    for name in ("bigdata.bin", "big.bin"):
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (MTIME, MTIME))
    # zip keeps local time: UTC makes it the same everywhere.
    os.environ["TZ"] = "UTC"
    out = lambda name: os.path.join(output, name)
    for name in ("infozip-big.zip", "infozip-big-stored.zip"):
        if os.path.exists(out(name)):
            os.remove(out(name))
    # -X: no extra fields (none are in the archives' headers)
    run(["zip", "-q", "-X", out("infozip-big.zip"), "bigdata.bin"], work)
    run(["zip", "-q", "-X", "-0", out("infozip-big-stored.zip"), "bigdata.bin"], work)
    # -n: neither name nor time in the header
    run(["gzip", "-n", "-c", "bigdata.bin"], work, out("gzip-big-noname.gz"))
    # -i: blocks compressed independently; the name and time are kept
    run(["pigz", "-i", "-p", "2", "-c", "big.bin"], work, out("pigz-independent.gz"))
    # The head of the big member, cut in the middle of its deflate data.
    with open(out("gzip-big-noname.gz"), "rb") as f:
        whole = f.read()
    with open(out("truncated.gz"), "wb") as f:
        f.write(whole[:len(whole) // 2])


def manifestrows(output):
    """What Python's readers see in the big files."""
    rows = []
    for name in ("infozip-big-stored.zip", "infozip-big.zip"):
        with zipfile.ZipFile(os.path.join(output, name)) as archive:
            for info in archive.infolist():
                data = archive.read(info)
                rows.append([name, info.filename, str(info.compress_type), str(len(data)),
                             hashlib.sha256(data).hexdigest()])
    for name in ("gzip-big-noname.gz", "pigz-independent.gz"):
        # one member each: everything gzip reads is the first member
        with gzip.open(os.path.join(output, name)) as member:
            data = member.read()
        rows.append([name, "(first member)", "gzip", str(len(data)), hashlib.sha256(data).hexdigest()])
    return rows


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip())
    source, output = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(output, exist_ok=True)
    made = {"infozip-big.zip", "infozip-big-stored.zip", "gzip-big-noname.gz",
            "pigz-independent.gz", "truncated.gz"}
    for name in os.listdir(source):
        if name not in made and name != "MANIFEST.tsv":
            shutil.copyfile(os.path.join(source, name), os.path.join(output, name))
    with tempfile.TemporaryDirectory(dir=output) as work:
        write(work, output)
    with open(os.path.join(source, "MANIFEST.tsv")) as f:
        lines = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    header, rows = lines[0], [row for row in lines[1:] if row[0] not in made]
    rows = sorted(rows + manifestrows(output), key=lambda row: row[0])
    # written last: the build takes the manifest for the whole directory
    with open(os.path.join(output, "MANIFEST.tsv"), "w") as f:
        for row in [header] + rows:
            f.write("\t".join(row) + "\n")


if __name__ == "__main__":
    main()
