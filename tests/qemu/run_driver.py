#!/usr/bin/env python3
"""Runs the setup driver's PE32+ image in a real firmware: builds the cross build (the driver,
its firmware volume and the loader), boots Debian's OVMF under QEMU from a FAT drive whose
BOOTX64.EFI is the loader and whose \\NOVU\\SETUP.FV is the driver's volume, and checks what the
loader writes on the debug console (the driver's entry and the protocols it installed: its form
browser replaces the firmware's own); then, after a key press, the loader draws the graphics
layer's scene, and its screen must equal the host build's frame of that scene."""

import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

# Height of a text row of the firmware's graphics console (its glyphs are 8x19).
TEXT_ROW_HEIGHT = 19
OVMF_CODE_CANDIDATES = ["/usr/share/OVMF/OVMF_CODE_4M.fd", "/usr/share/OVMF/OVMF_CODE.fd"]

# What the loader must report, in this order.
EXPECTED_LOADER = [
    "start",
    re.compile(r"runtime checks: [1-9]\d* passed, 0 failed"),
    re.compile(r"volume read: Success, \d+ bytes"),
    "volume processed: Success",
    "driver loaded: Success",
    "driver package list: Success",
    "driver started: Success",
    "HII package lists added by the driver: 1",
    "post manager installed: Success",
    "form browser on the driver's handle: Success",
    "logo status on the driver's handle: Success",
    "form browsers installed: 1",
    "waiting for a key",
    "key: Success",
    "font read: Success",
    "image read: Success",
    re.compile(r"frame drawn: Success, \d+x\d+"),
    "end: Success",
]
# The driver's entry writes nothing on the console: the post screen starts from the console
# notifications, and a setup session only from the post handshake or SendForm.


def build(source, build_dir, host_build):
    if not os.path.exists(os.path.join(build_dir, "build.ninja")):
        subprocess.run(["cmake", "-S", source, "-B", build_dir, "-G", "Ninja",
                        "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(source, "cmake", "UefiToolchain.cmake"),
                        "-DCMAKE_BUILD_TYPE=Release", "-DFW_HOST_BUILD_DIR=" + host_build],
                       check=True, stdout=subprocess.DEVNULL)
    else:
        subprocess.run(["cmake", build_dir, "-DFW_HOST_BUILD_DIR=" + host_build], check=True,
                       stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--target", "setup_driver_fv", "setup_driver_size", "driver_loader"],
                   check=True, stdout=subprocess.DEVNULL)
    # The build report: the image's bytes per library and its compressed size.
    with open(os.path.join(build_dir, "driver", "setup_driver_size.txt")) as handle:
        sys.stdout.write(handle.read())
    return (os.path.join(build_dir, "tests", "qemu", "driver_loader.efi"),
            os.path.join(build_dir, "driver", "setup_driver.fv"))


def make_boot_image(loader, volume, font, png, work):
    image = os.path.join(work, "esp.img")
    mkfs = shutil.which("mkfs.fat") or "/usr/sbin/mkfs.fat"
    subprocess.run([mkfs, "-C", "-n", "NOVU", image, "16384"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["mmd", "-i", image, "::/EFI", "::/EFI/BOOT", "::/NOVU"], check=True)
    subprocess.run(["mcopy", "-i", image, loader, "::/EFI/BOOT/BOOTX64.EFI"], check=True)
    subprocess.run(["mcopy", "-i", image, volume, "::/NOVU/SETUP.FV"], check=True)
    subprocess.run(["mcopy", "-i", image, font, "::/NOVU/FONT.TTF"], check=True)
    subprocess.run(["mcopy", "-i", image, png, "::/NOVU/IMAGE.PNG"], check=True)
    return image


def monitor_command(path, command):
    with socket.socket(socket.AF_UNIX) as sock:
        sock.settimeout(10)
        sock.connect(path)
        time.sleep(0.3)
        sock.sendall((command + "\n").encode())
        time.sleep(1.5)


def run_qemu(image, work, timeout):
    code = next((path for path in OVMF_CODE_CANDIDATES if os.path.exists(path)), None)
    if code is None:
        sys.exit("no OVMF firmware found (package ovmf)")
    vars_copy = os.path.join(work, "vars.fd")
    shutil.copyfile(code.replace("OVMF_CODE", "OVMF_VARS"), vars_copy)
    debug_log = os.path.join(work, "debug.log")
    serial_log = os.path.join(work, "serial.log")
    monitor = os.path.join(work, "monitor.sock")
    command = ["qemu-system-x86_64", "-machine", "q35", "-m", "256", "-display", "none", "-net", "none",
               "-serial", "file:" + serial_log, "-monitor", "unix:%s,server,nowait" % monitor,
               "-drive", "if=pflash,format=raw,unit=0,readonly=on,file=" + code,
               "-drive", "if=pflash,format=raw,unit=1,file=" + vars_copy,
               "-drive", "format=raw,file=" + image,
               "-debugcon", "file:" + debug_log, "-global", "isa-debugcon.iobase=0x402",
               "-action", "shutdown=pause"]
    qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shots = {}
    try:
        deadline = time.time() + timeout
        while time.time() < deadline and qemu.poll() is None:
            text = read_text(debug_log)
            if "LOADER: waiting for a key" in text and "picture" not in shots:
                # The driver's screen, before the loader draws: then the key that goes on.
                time.sleep(0.5)
                shots["picture"] = take_shot(monitor, os.path.join(work, "picture.ppm"))
                monitor_command(monitor, "sendkey ret")
            if "LOADER: end" in text:
                # The machine is paused at its shutdown: the screen is the loader's frame.
                time.sleep(0.5)
                shots["frame"] = take_shot(monitor, os.path.join(work, "frame.ppm"))
                break
            time.sleep(0.2)
    finally:
        qemu.kill()
        qemu.wait()
    return read_text(debug_log), read_text(serial_log), shots


def take_shot(monitor, path):
    monitor_command(monitor, "screendump " + path)
    for _ in range(50):
        if os.path.exists(path) and os.path.getsize(path) > 0:
            time.sleep(0.2)
            return path
        time.sleep(0.1)
    return None


def read_text(path):
    try:
        with open(path, "rb") as handle:
            return handle.read().decode("latin-1")
    except FileNotFoundError:
        return ""


def read_ppm(path):
    with open(path, "rb") as handle:
        data = handle.read()
    fields = data.split(maxsplit=4)
    if fields[0] != b"P6":
        raise ValueError("not a binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = fields[4]
    return width, height, pixels


def check_lines(found, expected, what):
    problems = []
    position = 0
    for want in expected:
        for index in range(position, len(found)):
            line = found[index]
            if (want.search(line) if hasattr(want, "search") else line == want):
                position = index + 1
                break
        else:
            problems.append("%s: missing %s" % (what, want.pattern if hasattr(want, "pattern") else want))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--host-build", required=True)
    parser.add_argument("--host-scene", required=True, help="the host build's gfx_scene_host")
    parser.add_argument("--font", required=True, help="TrueType font of the scene's text")
    parser.add_argument("--image", required=True, help="PNG image of the scene")
    parser.add_argument("--keep", help="folder to keep the QEMU run's files in")
    parser.add_argument("--timeout", type=int, default=180)
    args = parser.parse_args()

    loader, volume = build(args.source, args.build, args.host_build)
    work = args.keep or tempfile.mkdtemp(prefix="driver-qemu-")
    os.makedirs(work, exist_ok=True)
    try:
        image = make_boot_image(loader, volume, args.font, args.image, work)
        debug, serial, shots = run_qemu(image, work, args.timeout)
        loader_lines = [line[len("LOADER: "):].rstrip("\r") for line in debug.splitlines()
                        if line.startswith("LOADER: ")]
        # The console reaches the serial port with terminal escapes between the texts.
        console = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "\n", serial)
        console_lines = [line.strip() for line in re.split(r"[\r\n]+", console) if line.strip()]
        for line in loader_lines:
            print("loader: " + line)
        problems = check_lines(loader_lines, EXPECTED_LOADER, "debug console")
        if shots.get("picture") is None:
            problems.append("no screendump was taken before the key")
        frame = shots.get("frame")
        if frame is None:
            problems.append("no screendump of the loader's frame was taken")
        else:
            width, height, pixels = read_ppm(frame)
            host_frame = os.path.join(work, "host-frame.ppm")
            subprocess.run([args.host_scene, str(width), str(height), args.font, args.image, host_frame], check=True, timeout=60)
            _, _, host_pixels = read_ppm(host_frame)
            differing = sum(1 for index in range(0, len(pixels), 3) if pixels[index:index + 3] != host_pixels[index:index + 3])
            print("frame %dx%d, %d pixel(s) unlike the host build's frame" % (width, height, differing))
            if differing:
                problems.append("%d pixel(s) of the firmware's frame differ from the host build's" % differing)
        for problem in problems:
            print("PROBLEM " + problem)
        if problems:
            print("--- debug console (last lines) ---")
            print("\n".join(debug.splitlines()[-40:]))
            print("--- driver console ---")
            print("\n".join(console_lines[-30:]))
            return 1
        print("the driver ran in the firmware")
        return 0
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
