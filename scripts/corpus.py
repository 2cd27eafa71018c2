#!/usr/bin/env python3
"""Makes a build tree's test corpus: the committed files of tests/corpus/
and the big ones, which are too large to keep in the repository. Those are
written by their real writers (Info-ZIP zip, GNU gzip, pigz, Python's
zipfile) from payloads made here the same way every time, and their
manifest rows come from Python's own zipfile and gzip readers. The archives
with many members and the one past 4 GiB have their rows in
MANIFEST-large.tsv, by spots: a member's bytes at an offset.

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
from concurrent.futures import ProcessPoolExecutor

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
# More members than the classic end record can count (65,535).
MANY = 66000
# The member past 4 GiB: zeros, then a text from the 4 GiB mark on.
HUGE_ZEROS = 1 << 32
HUGE_TEXT = 65536
ZERO_CHUNK = bytes(64 << 20)
SPARSE = "python-sparse-zip64.zip"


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


MEMBER_TEXT = text(b"many members", 400)


def manymember(i):
    """Name and data of member i of the many-member archives."""
    name = "packages/base/d%03d/f%06d.cfg" % (i % 1000, i)
    return name, b"// member %d\n" % i + MEMBER_TEXT[i % 97:i % 97 + 20 + i % 283]


def writeinfozipmany(output):
    """More than 65,535 members by Info-ZIP zip, over a tree of files kept
    beside the corpus: making and removing that many files is most of the
    time, so a later run takes the tree as it is."""
    tree = os.path.join(os.path.dirname(output), "corpus-many-files")
    done = os.path.join(tree, "complete")
    if not os.path.exists(done):
        shutil.rmtree(tree, ignore_errors=True)
        for i in range(MANY):
            name, data = manymember(i)
            path = os.path.join(tree, name)
            if i < 1000:
                os.makedirs(os.path.dirname(path))
            with open(path, "wb") as f:
                f.write(data)
        open(done, "w").close()
    run(["zip", "-q", "-X", "-r", os.path.join(output, "infozip-many.zip"), "packages"], tree)


def writepythonmany(output):
    """More than 65,535 stored members by Python's zipfile."""
    with zipfile.ZipFile(os.path.join(output, "python-many.zip"), "w") as archive:
        for i in range(MANY):
            name, data = manymember(i)
            archive.writestr(zipfile.ZipInfo(name, (2026, 12, 22, 15, 9, 22)), data)


def writeforced(output):
    """Members whose local headers carry zip64 extra fields though nothing
    needs them (Python's force_zip64)."""
    with zipfile.ZipFile(os.path.join(output, "python-forcezip64.zip"), "w") as archive:
        for name, method, data in (("packages/base/forced.cfg", zipfile.ZIP_STORED, text(b"forced stored", 3000)),
                                   ("packages/base/forced.txt", zipfile.ZIP_DEFLATED, text(b"forced deflated", 50000)),
                                   ("packages/base/plain.cfg", zipfile.ZIP_DEFLATED, text(b"plain", 700))):
            info = zipfile.ZipInfo(name, (2026, 12, 22, 15, 9, 22))
            info.compress_type = method
            with archive.open(info, "w", force_zip64=name != "packages/base/plain.cfg") as member:
                member.write(data)


class SparseFile:
    """A file that keeps zipfile's writes of ZERO_CHUNK as holes: the
    archive's structures are zipfile's own, the zeros never written."""

    def __init__(self, f):
        self.f = f

    def write(self, data):
        if data is ZERO_CHUNK:
            self.f.seek(len(data), os.SEEK_CUR)
            return len(data)
        return self.f.write(data)

    def tell(self):
        return self.f.tell()

    def seek(self, *where):
        return self.f.seek(*where)

    def flush(self):
        self.f.flush()


def sparsesupport(output):
    """Why a 4 GiB file cannot be made sparsely in OUTPUT, or None."""
    probe = os.path.join(output, "sparse-probe")
    try:
        with open(probe, "wb") as f:
            f.seek(HUGE_ZEROS + HUGE_TEXT)
            f.write(b"x")
        held = os.stat(probe).st_blocks * 512
    except OSError as error:
        return "the file system refuses a file past 4 GiB (%s)" % error
    finally:
        if os.path.exists(probe):
            os.remove(probe)
    if held > 64 << 20:
        return "the file system does not keep holes (%d bytes held)" % held
    return None


def writesparse(output):
    """A stored member past 4 GiB and a member after it, so that sizes,
    offsets and the directory need zip64 records, by Python's zipfile; the
    zeros are holes. None, or why it could not be made."""
    path = os.path.join(output, SPARSE)
    reason = sparsesupport(output)
    if reason:
        return reason
    with open(path, "wb") as f:
        with zipfile.ZipFile(SparseFile(f), "w") as archive:
            info = zipfile.ZipInfo("packages/base/huge.bin", (2026, 12, 22, 15, 9, 22))
            with archive.open(info, "w", force_zip64=True) as member:
                for _ in range(HUGE_ZEROS // len(ZERO_CHUNK)):
                    member.write(ZERO_CHUNK)
                member.write(text(b"huge tail", HUGE_TEXT))
            info = zipfile.ZipInfo("packages/base/after.cfg", (2026, 12, 22, 15, 9, 22))
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, text(b"after", 5000))
    return None


# Archives a library must not serve wrongly, with MANIFEST-faults.tsv:
# what each member should give (whole: its bytes, read clean; failed: bytes
# that fail their check; absent: not served; refused: the archive is not
# mounted) and the SHA-256 of the member's original bytes.
SPLIT_MEMBERS = 600
SPLIT_MEMBER_SIZE = 3000


def splitmember(i):
    return "packages/base/s%03d.bin" % i, stream(b"split %d" % i, SPLIT_MEMBER_SIZE)


def writetree(work, files):
    for name, data in files:
        path = os.path.join(work, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (MTIME, MTIME))


def faultrow(file, name, expect, data):
    return [file, name, expect, str(len(data)), hashlib.sha256(data).hexdigest()]


def writefaults(output):
    """The archives of MANIFEST-faults.tsv; answers its rows."""
    rows = []
    out = lambda name: os.path.join(output, name)
    os.environ["TZ"] = "UTC"
    with tempfile.TemporaryDirectory(dir=output) as work:
        # Info-ZIP's split archive: 600 members over parts of 1 MB, the
        # central directory and the end record in the last part (.zip).
        split = [splitmember(i) for i in range(SPLIT_MEMBERS)]
        writetree(work, split)
        run(["zip", "-q", "-X", "-0", "-s", "1m", out("infozip-split.zip")] + [n for n, _ in split], work)
        rows += [faultrow("infozip-split.zip", n, "refused", d) for n, d in split]
        # Info-ZIP's traditional encryption (-P) for a stored and a deflated
        # member, then a member added without it.
        secret = [("packages/base/secret.bin", stream(b"secret stored", 5000)),
                  ("packages/base/secret.txt", text(b"secret deflated", 20000))]
        plain = [("packages/base/plain.txt", text(b"plain beside secrets", 7000))]
        writetree(work, secret + plain)
        run(["zip", "-q", "-X", "-P", "secret", out("infozip-encrypted.zip")] + [n for n, _ in secret], work)
        run(["zip", "-q", "-X", out("infozip-encrypted.zip")] + [n for n, _ in plain], work)
        rows += [faultrow("infozip-encrypted.zip", n, "absent", d) for n, d in secret]
        rows += [faultrow("infozip-encrypted.zip", n, "whole", d) for n, d in plain]
    # Python's zipfile for the rest.
    stamp = (2026, 12, 22, 15, 9, 22)

    def zipwrite(name, members, comment=b""):
        with zipfile.ZipFile(out(name), "w") as archive:
            archive.comment = comment
            for member, method, data in members:
                info = zipfile.ZipInfo(member, stamp)
                info.compress_type = method
                archive.writestr(info, data)

    # A member whose stored bytes changed after writing (one byte in its
    # middle), and one whose directory entry records another CRC-32.
    stored = stream(b"changed stored", 9000)
    deflated = text(b"changed crc", 30000)
    good = text(b"unchanged", 4000)
    zipwrite("python-badcrc.zip", [("packages/base/changed.bin", zipfile.ZIP_STORED, stored),
                                   ("packages/base/crc.txt", zipfile.ZIP_DEFLATED, deflated),
                                   ("packages/base/good.txt", zipfile.ZIP_DEFLATED, good)])
    with open(out("python-badcrc.zip"), "r+b") as f:
        archive = zipfile.ZipFile(f)
        changed = archive.getinfo("packages/base/changed.bin")
        crc = archive.getinfo("packages/base/crc.txt")
        f.seek(changed.header_offset + 26)
        namelen, extralen = int.from_bytes(f.read(2), "little"), int.from_bytes(f.read(2), "little")
        at = changed.header_offset + 30 + namelen + extralen + len(stored) // 2
        f.seek(at)
        byte = f.read(1)[0]
        f.seek(at)
        f.write(bytes([byte ^ 0x40]))
        # the central header's CRC-32 at 16 (the local one is not read)
        f.seek(archive.start_dir)
        directory = f.read()
        entry = directory.find(b"PK\x01\x02")
        while entry >= 0:
            namelen = int.from_bytes(directory[entry + 28:entry + 30], "little")
            if directory[entry + 46:entry + 46 + namelen] == b"packages/base/crc.txt":
                f.seek(archive.start_dir + entry + 16)
                f.write(((crc.CRC ^ 1) & 0xffffffff).to_bytes(4, "little"))
            entry = directory.find(b"PK\x01\x02", entry + 46)
    rows += [faultrow("python-badcrc.zip", "packages/base/changed.bin", "failed", stored),
             faultrow("python-badcrc.zip", "packages/base/crc.txt", "failed", deflated),
             faultrow("python-badcrc.zip", "packages/base/good.txt", "whole", good)]
    # A comment that ends in the bytes of an end record's signature.
    signed = text(b"signed comment", 3000)
    zipwrite("python-sigcomment.zip", [("packages/base/a.cfg", zipfile.ZIP_DEFLATED, signed)],
             b"made by python zipfile, ends in PK\x05\x06")
    rows.append(faultrow("python-sigcomment.zip", "packages/base/a.cfg", "whole", signed))
    # A folder and a file whose name begins with the folder's.
    listed = [("data/a.txt", text(b"data a", 300)), ("database.txt", text(b"database", 300))]
    zipwrite("python-listing.zip", [(n, zipfile.ZIP_DEFLATED, d) for n, d in listed])
    rows += [faultrow("python-listing.zip", n, "whole", d) for n, d in listed]
    return rows


def spotrows(output, name, spots):
    """Rows of MANIFEST-large.tsv for an archive: every member whole, or for
    the members in spots only those (offset, length) pieces."""
    rows = []
    with zipfile.ZipFile(os.path.join(output, name)) as archive:
        for info in archive.infolist():
            pieces = spots.get(info.filename, [(0, info.file_size)])
            with archive.open(info) as member:
                for offset, length in pieces:
                    member.seek(offset)
                    data = member.read(length)
                    rows.append([name, info.filename, str(info.compress_type), str(info.file_size),
                                 str(offset), str(len(data)), hashlib.sha256(data).hexdigest()])
    return rows


def largerows(pool, output, sparse):
    """The rows of MANIFEST-large.tsv, the archives read side by side."""
    huge = HUGE_ZEROS + HUGE_TEXT
    spots = {"packages/base/huge.bin": [(0, 4096), (HUGE_ZEROS - 2048, 4096), (huge - 4096, 4096)]}
    reads = [pool.submit(spotrows, output, name, {}) for name in ("infozip-many.zip", "python-many.zip")]
    if not sparse:
        reads.append(pool.submit(spotrows, output, SPARSE, spots))
    rows = [row for read in reads for row in read.result()]
    return rows + ([[SPARSE, "(skipped)", sparse]] if sparse else [])


def manifestrows(output):
    """What Python's readers see in the big files."""
    rows = []
    for name in ("infozip-big-stored.zip", "infozip-big.zip", "python-forcezip64.zip"):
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
            "pigz-independent.gz", "truncated.gz", "infozip-many.zip", "python-many.zip",
            "python-forcezip64.zip", SPARSE, "infozip-split.zip", "infozip-split.z01",
            "infozip-encrypted.zip", "python-badcrc.zip", "python-sigcomment.zip",
            "python-listing.zip"}
    for name in os.listdir(source):
        if name not in made and name != "MANIFEST.tsv":
            shutil.copyfile(os.path.join(source, name), os.path.join(output, name))
    for name in made:
        if os.path.exists(os.path.join(output, name)):
            os.remove(os.path.join(output, name))
    with open(os.path.join(output, "MANIFEST-faults.tsv"), "w") as f:
        f.write("file\tmember\texpect\tsize\tsha256\n")
        for row in writefaults(output):
            f.write("\t".join(row) + "\n")
    with ProcessPoolExecutor(max_workers=3) as pool:
        writers = [pool.submit(writer, output) for writer in (writeinfozipmany, writepythonmany, writesparse)]
        with tempfile.TemporaryDirectory(dir=output) as work:
            write(work, output)
        writeforced(output)
        sparse = writers[2].result()
        for writer in writers[:2]:
            writer.result()
        if sparse:
            print("corpus.py: no archive past 4 GiB: %s; the tests that read it skip" % sparse)
        with open(os.path.join(output, "MANIFEST-large.tsv"), "w") as f:
            f.write("file\tmember\tmethod\tsize\toffset\tlength\tsha256\n")
            for row in largerows(pool, output, sparse):
                f.write("\t".join(row) + "\n")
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
