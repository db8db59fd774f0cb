#!/usr/bin/python3
"""Cuts the driver's default face out of a large font: the characters of the driver's texts
(every string table and form source under the given folders, escapes decoded) plus the ranges a
setup screen shows for names it does not know in advance (ASCII, Latin-1, Latin Extended-A,
Greek, Cyrillic, general punctuation, box drawing). Then checks that every character of the texts
has a glyph in the result, so that a new string can never show a missing glyph.

    MakeFontSubset.py --font FILE [--font-number N] --output FILE --list FILE SOURCE...
"""
import argparse
import re
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

RANGES = [(0x20, 0x7E), (0xA0, 0xFF), (0x100, 0x17F), (0x370, 0x3FF), (0x400, 0x45F),
          (0x2010, 0x2027), (0x2030, 0x203A), (0x20AC, 0x20AC), (0x2122, 0x2122), (0x2190, 0x2193),
          (0x2500, 0x257F), (0x25A0, 0x25CF), (0x3000, 0x3003), (0x3008, 0x3011), (0xFF01, 0xFF5E)]


def texts_of(path):
    """The characters of the quoted texts of a source, with \\uXXXX, \\n and the like decoded."""
    chars = set()
    with open(path, encoding="utf-8") as source:
        for line in source:
            if line.lstrip().startswith("#"):
                continue
            for quoted in re.findall(r'"((?:[^"\\]|\\.)*)"', line):
                text = re.sub(r"\\u([0-9A-Fa-f]{4})", lambda m: chr(int(m.group(1), 16)), quoted)
                text = re.sub(r"\\(.)", lambda m: {"n": "", "r": "", "t": ""}.get(m.group(1), m.group(1)), text)
                chars.update(c for c in text if ord(c) >= 0x20)
    return chars


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--font", required=True)
    parser.add_argument("--font-number", type=int, default=0)
    parser.add_argument("--output", required=True)
    parser.add_argument("--list", required=True, help="file that receives the characters kept")
    parser.add_argument("sources", nargs="+")
    args = parser.parse_args()

    needed = set()
    for path in args.sources:
        needed |= texts_of(path)
    wanted = set(needed)
    for first, last in RANGES:
        wanted.update(chr(code) for code in range(first, last + 1))

    font = TTFont(args.font, fontNumber=args.font_number)
    cmap = font.getBestCmap()
    missing = sorted(c for c in needed if ord(c) not in cmap)
    if missing:
        shown = " ".join("U+%04X(%s)" % (ord(c), c) for c in missing[:40])
        print("MakeFontSubset: %s has no glyph for %d character(s) of the driver's texts: %s"
              % (args.font, len(missing), shown), file=sys.stderr)
        return 1
    options = subset.Options()
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.notdef_outline = True
    options.hinting = True
    options.font_number = args.font_number
    subsetter = subset.Subsetter(options=options)
    subsetter.populate(unicodes=[ord(c) for c in wanted if ord(c) in cmap])
    subsetter.subset(font)
    font.save(args.output)

    # Check the result itself: every character of the texts has a glyph there.
    result = TTFont(args.output).getBestCmap()
    lost = sorted(c for c in needed if ord(c) not in result)
    if lost:
        print("MakeFontSubset: the subset lost %d character(s)" % len(lost), file=sys.stderr)
        return 1
    with open(args.list, "w", encoding="utf-8") as out:
        out.write("".join(sorted(needed)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
