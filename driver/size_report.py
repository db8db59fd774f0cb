#!/usr/bin/env python3
"""The setup driver's build report: the bytes each library occupies in the image (from the
linker's map, each input object charged to the archive that holds it) and the LZMA-compressed
size of the whole image, as its firmware file would carry it.
Usage: size_report.py IMAGE MAP OUT NAME=ARCHIVE..."""
import collections
import lzma
import os
import re
import subprocess
import sys

LIMIT = 1024 * 1024  # The compressed image should fit in 1 MiB.


def members(archive, llvm_ar):
    listing = subprocess.run([llvm_ar, "t", archive], check=True, capture_output=True, text=True).stdout
    return [os.path.basename(line.strip()) for line in listing.splitlines() if line.strip()]


def main():
    image, map_file, out, llvm_ar = sys.argv[1:5]
    owner = {}
    for pair in sys.argv[5:]:
        name, archive = pair.split("=", 1)
        for member in members(archive, llvm_ar):
            owner.setdefault(member, name)
    sizes = collections.Counter()
    with open(map_file) as handle:
        for line in handle:
            match = re.match(r"^([0-9a-f]{8}) ([0-9a-f]{8}) +\d+ +(\S[^:]*):\(", line)
            if match:
                obj = os.path.basename(match.group(3))
                sizes[owner.get(obj, "image entry and resources")] += int(match.group(2), 16)
    with open(image, "rb") as handle:
        data = handle.read()
    packed = lzma.compress(data, format=lzma.FORMAT_ALONE, preset=9 | lzma.PRESET_EXTREME)
    lines = ["%-28s %10s" % ("library", "bytes")]
    for name, size in sizes.most_common():
        lines.append("%-28s %10d" % (name, size))
    lines.append("%-28s %10d" % ("sections in all", sum(sizes.values())))
    lines.append("%-28s %10d" % ("image file", len(data)))
    lines.append("%-28s %10d (%s 1 MiB)" % ("image, LZMA-compressed", len(packed),
                                              "within" if len(packed) <= LIMIT else "OVER"))
    text = "\n".join(lines) + "\n"
    with open(out, "w") as handle:
        handle.write(text)
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
