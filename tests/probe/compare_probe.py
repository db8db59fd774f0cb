#!/usr/bin/env python3
"""Runs the platform probe on a real firmware (OVMF under QEMU) and on the emulated board, and
compares the two line by line. A line whose call may differ by nature is listed, with the
reason, in the allowed-differences file; any other difference fails."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

OVMF_CODE_CANDIDATES = ["/usr/share/OVMF/OVMF_CODE_4M.fd", "/usr/share/OVMF/OVMF_CODE.fd"]


def build_uefi_probe(source, build):
    if not os.path.exists(os.path.join(build, "build.ninja")):
        subprocess.run(["cmake", "-S", source, "-B", build, "-G", "Ninja",
                        "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(source, "cmake", "UefiToolchain.cmake"),
                        "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target", "probe"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build, "tests", "probe", "probe.efi")


def make_boot_image(efi, work):
    image = os.path.join(work, "esp.img")
    if os.path.exists(image):
        os.remove(image)
    mkfs = shutil.which("mkfs.fat") or "/usr/sbin/mkfs.fat"
    subprocess.run([mkfs, "-C", "-n", "PROBE", image, "8192"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["mmd", "-i", image, "::/EFI", "::/EFI/BOOT"], check=True)
    subprocess.run(["mcopy", "-i", image, efi, "::/EFI/BOOT/BOOTX64.EFI"], check=True)
    return image


def run_qemu(image, work):
    code = next((path for path in OVMF_CODE_CANDIDATES if os.path.exists(path)), None)
    if code is None:
        sys.exit("no OVMF firmware found (package ovmf)")
    vars_template = code.replace("OVMF_CODE", "OVMF_VARS")
    vars_copy = os.path.join(work, "vars.fd")
    shutil.copyfile(vars_template, vars_copy)
    log = os.path.join(work, "debug.log")
    command = ["qemu-system-x86_64", "-machine", "q35", "-m", "256", "-display", "none", "-no-reboot",
               "-serial", "null", "-monitor", "none", "-net", "none",
               "-drive", "if=pflash,format=raw,unit=0,readonly=on,file=" + code,
               "-drive", "if=pflash,format=raw,unit=1,file=" + vars_copy,
               "-drive", "format=raw,file=" + image,
               "-debugcon", "file:" + log, "-global", "isa-debugcon.iobase=0x402"]
    try:
        subprocess.run(command, check=False, timeout=240, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        pass  # The lines written so far tell how far the probe came.
    with open(log, "rb") as handle:
        text = handle.read().decode("ascii", "replace")
    return probe_lines(text)


def probe_lines(text):
    return [line[len("PROBE: "):].rstrip("\r") for line in text.splitlines() if line.startswith("PROBE: ")]


def load_allowed(path):
    """Each entry: '<call> <argument kind><TAB><reason>'. The line of that call may differ."""
    allowed = {}
    with open(path) as handle:
        for raw in handle:
            line = raw.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            key, _, reason = line.partition("\t")
            allowed[key.strip()] = reason.strip()
    return allowed


def key_of(line):
    return line.split(" -> ", 1)[0]


def compare(firmware, board, allowed):
    problems = []
    if not firmware or firmware[-1] != "probe end":
        problems.append("the probe did not run to its end on the firmware")
    if not board or board[-1] != "probe end":
        problems.append("the probe did not run to its end on the board")
    firmware_keys = [key_of(line) for line in firmware]
    board_keys = [key_of(line) for line in board]
    if firmware_keys != board_keys:
        problems.append("the two runs made different calls")
    for fw_line, board_line in zip(firmware, board):
        if fw_line == board_line:
            continue
        key = key_of(fw_line)
        if key in allowed and key == key_of(board_line):
            continue
        problems.append("firmware: %s\n    board: %s" % (fw_line, board_line))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--host-probe", required=True)
    parser.add_argument("--allowed", required=True)
    parser.add_argument("--keep", help="folder to keep the QEMU run's files in")
    args = parser.parse_args()

    efi = build_uefi_probe(args.source, args.build)
    work = args.keep or tempfile.mkdtemp(prefix="probe-")
    os.makedirs(work, exist_ok=True)
    try:
        image = make_boot_image(efi, work)
        # The board gets the drive as it was before the firmware's run wrote to it.
        board_image = os.path.join(work, "esp-board.img")
        shutil.copyfile(image, board_image)
        firmware = run_qemu(image, work)
        host = subprocess.run([args.host_probe, board_image], check=True, capture_output=True, text=True, timeout=60)
        board = probe_lines(host.stdout)
        problems = compare(firmware, board, load_allowed(args.allowed))
        print("firmware lines: %d, board lines: %d" % (len(firmware), len(board)))
        for line in problems:
            print("DIFFERENCE " + line)
        if problems:
            print("%d difference(s) not in %s" % (len(problems), args.allowed))
            return 1
        print("the board matches the firmware")
        return 0
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
