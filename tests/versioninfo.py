#!/usr/bin/env python3
"""Reads a Windows file's version resource with pefile and checks it against
the project's version: the fixed FILEVERSION and PRODUCTVERSION numbers, and
the FileVersion, ProductVersion, ProductName and OriginalFilename texts.
Usage: versioninfo.py VERSION FILE..."""
import os
import sys

import pefile


def check(path, version):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    if not hasattr(pe, "VS_FIXEDFILEINFO"):
        return ["no version resource"]
    faults = []
    numbers = [int(n) for n in version.split(".")] + [0]
    fixed = pe.VS_FIXEDFILEINFO[0]
    for name in ("File", "Product"):
        ms, ls = getattr(fixed, name + "VersionMS"), getattr(fixed, name + "VersionLS")
        got = [ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF]
        if got != numbers:
            faults.append(f"{name.upper()}VERSION {got}, expected {numbers}")
    texts = {}
    for info in pe.FileInfo[0]:
        for table in getattr(info, "StringTable", []):
            texts.update({k.decode(): v.decode() for k, v in table.entries.items()})
    expected = {"FileVersion": version, "ProductVersion": version, "ProductName": "micblender",
                "OriginalFilename": os.path.basename(path)}
    for key, value in expected.items():
        if texts.get(key) != value:
            faults.append(f"{key} {texts.get(key)!r}, expected {value!r}")
    if not texts.get("FileDescription"):
        faults.append("no FileDescription")
    return faults


def main():
    version, paths = sys.argv[1], sys.argv[2:]
    status = 0
    for path in paths:
        for fault in check(path, version):
            print(f"{path}: {fault}")
            status = 1
    if status == 0:
        print(f"version resource {version} in " + ", ".join(os.path.basename(p) for p in paths))
    return status


if __name__ == "__main__":
    sys.exit(main())
