#!/usr/bin/env python3
"""Writes a Win32 resource file (.res) that carries an HII package list as the resource of type
"HII", name 1, language neutral: lld-link puts it in the image's resource section, where the
firmware's image loader finds it and installs it as the image's HII package-list protocol.
Usage: make_resource.py PACKAGE_LIST OUT.res"""
import struct
import sys


def name_or_id(value):
    if isinstance(value, int):
        return struct.pack("<HH", 0xFFFF, value)
    return (value + "\0").encode("utf-16-le")


def resource(type_, name, data, language=0):
    head = name_or_id(type_) + name_or_id(name)
    if len(head) % 4:
        head += b"\0" * (4 - len(head) % 4)
    # DataVersion, MemoryFlags, LanguageId, Version, Characteristics.
    tail = struct.pack("<IHHII", 0, 0x30, language, 0, 0)
    header_size = 8 + len(head) + len(tail)
    record = struct.pack("<II", len(data), header_size) + head + tail + data
    if len(record) % 4:
        record += b"\0" * (4 - len(record) % 4)
    return record


def main():
    with open(sys.argv[1], "rb") as handle:
        package_list = handle.read()
    if len(package_list) < 20:
        sys.exit("make_resource: %s is no HII package list" % sys.argv[1])
    # A .res file starts with an empty resource record.
    out = resource(0, 0, b"") + resource("HII", 1, package_list)
    with open(sys.argv[2], "wb") as handle:
        handle.write(out)


if __name__ == "__main__":
    main()
