#!/usr/bin/env python3
"""Runs the setup driver's PE32+ image in a real firmware: builds the cross build (the driver,
its firmware volume and the loader), boots Debian's OVMF under QEMU from a FAT drive whose
BOOTX64.EFI is the loader and whose \\NOVU\\SETUP.FV is the driver's volume, and checks what the
loader writes on the debug console: the driver's entry and the protocols it installed (its form
browser replaces the firmware's own), and the formsets of the firmware's HII database with their
bytes: ifrdump parses the same bytes, and its formset and opcode counts must equal the loader's
(its formset GUIDs are also among those ifrdump finds in the OVMF image). The loader hands those
formsets to the driver's SendForm; the test leaves the setup session with Esc and Enter. The
driver's own debug trace, which the loader forwards from the firmware's status-code router, must
report its entry, its protocols, the session and the formsets it loaded, with ifrdump's formset,
page and control counts of the same formsets. Then,
after a key press, the loader draws the graphics layer's scene, and after a second one the GUI
toolkit's frame of windows over it: each screen must equal the host build's frame of that scene.
The driver's volume must list as the emulated board's, with the image added."""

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
    "debug reports forwarded: Success",
    "driver started: Success",
    "HII package lists added by the driver: 1",
    "post manager installed: Success",
    "form browser on the driver's handle: Success",
    "logo status on the driver's handle: Success",
    "form browsers installed: 1",
    re.compile(r"formsets: [1-9]\d* in [1-9]\d* package lists, [1-9]\d* opcodes, 0 malformed"),
    "formset package lists: Success",
    "form browsers: 1, the driver's: yes",
    re.compile(r"sending [1-9]\d* formset handles"),
    "send form: Success",
    "waiting for a key",
    "key: Success",
    "font read: Success",
    "image read: Success",
    re.compile(r"frame drawn: Success, \d+x\d+"),
    "waiting for a second key",
    "key: Success",
    re.compile(r"gui frame composed: Success, \d+x\d+"),
    "end: Success",
]
# The driver's entry writes nothing on the console: the post screen starts from the console
# notifications, and a setup session only from the post handshake or SendForm.

# What the driver's debug trace must report (the loader forwards the firmware's debug reports as
# "DEBUG: " lines), in this order: its entry and what it installed, the SendForm session and the
# formsets it loaded.
EXPECTED_DRIVER = [
    "setup engine: entry: driver strings: Success",
    re.compile(r"setup engine: entry: installed on handle [0-9A-Fa-f]+: POST_MANAGER_PROTOCOL, "
               r"EFI_FORM_BROWSER2_PROTOCOL, LOGO_STATUS_PROTOCOL$"),
    "setup engine: entry done: console notifications registered",
    re.compile(r"setup engine: SendForm: a setup session over [1-9]\d* formset handle\(s\)$"),
    "setup engine: setup session: no graphical session (Not Found); text-mode session",
    re.compile(r"setup engine: formsets loaded: \d+ formset\(s\), \d+ page\(s\), \d+ control\(s\); "
               r"\d+ page\(s\) in the session$"),
    "setup engine: text-mode session ended: Success",
]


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
    if os.path.exists(image):  # A kept folder of an earlier run: mkfs.fat makes no file over it.
        os.remove(image)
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
    for path in (debug_log, serial_log):
        if os.path.exists(path):  # A kept folder's logs of an earlier run must not be read as this one's.
            os.remove(path)
    command = ["qemu-system-x86_64", "-machine", "q35", "-m", "256", "-display", "none", "-net", "none",
               "-serial", "file:" + serial_log, "-monitor", "unix:%s,server,nowait" % monitor,
               "-drive", "if=pflash,format=raw,unit=0,readonly=on,file=" + code,
               "-drive", "if=pflash,format=raw,unit=1,file=" + vars_copy,
               "-drive", "format=raw,file=" + image,
               "-debugcon", "file:" + debug_log, "-global", "isa-debugcon.iobase=0x402",
               "-action", "shutdown=pause"]
    qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shots = {}
    leave_tries = 0
    try:
        deadline = time.time() + timeout
        while time.time() < deadline and qemu.poll() is None:
            text = read_text(debug_log)
            if "DEBUG: setup engine: formsets loaded" in text and "LOADER: send form:" not in text:
                # The driver's setup session on the firmware's formsets (its keys are read from
                # here on: the session dropped those typed before): keep its screen, then leave
                # it (Esc, and Enter on the question whether to leave). A key that came too early
                # for the page can leave a popup open instead, which Enter would open again after
                # the Esc that closes it: every second try has an Esc more.
                if "session" not in shots:
                    time.sleep(3)
                    shots["session"] = take_shot(monitor, os.path.join(work, "session.ppm"))
                if leave_tries % 2 == 1:
                    monitor_command(monitor, "sendkey esc")
                monitor_command(monitor, "sendkey esc")
                monitor_command(monitor, "sendkey ret")
                leave_tries += 1
                time.sleep(1)
            if "LOADER: waiting for a key" in text and "picture" not in shots:
                # The driver's screen, before the loader draws: then the key that goes on.
                time.sleep(0.5)
                shots["picture"] = take_shot(monitor, os.path.join(work, "picture.ppm"))
                monitor_command(monitor, "sendkey ret")
            if "LOADER: waiting for a second key" in text and "frame" not in shots:
                # The graphics layer's scene: then the key to the GUI toolkit's frame.
                time.sleep(0.5)
                shots["frame"] = take_shot(monitor, os.path.join(work, "frame.ppm"))
                monitor_command(monitor, "sendkey ret")
            if "LOADER: end" in text:
                # The machine is paused at its shutdown: the screen is the GUI toolkit's frame.
                time.sleep(0.5)
                shots["gui"] = take_shot(monitor, os.path.join(work, "gui.ppm"))
                break
            time.sleep(0.2)
    finally:
        qemu.kill()
        qemu.wait()
    return read_text(debug_log), read_text(serial_log), shots


def take_shot(monitor, path):
    if os.path.exists(path):  # A kept folder's shot of an earlier run.
        os.remove(path)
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


def compare_with_host(shot, mode, what, args, work):
    """The firmware's screen against the host build's frame of the same scene."""
    if shot is None:
        return ["no screendump of the loader's %s was taken" % what]
    width, height, pixels = read_ppm(shot)
    host_frame = os.path.join(work, "host-%s.ppm" % mode)
    subprocess.run([args.host_scene, mode, str(width), str(height), args.font, args.image, host_frame],
                   check=True, timeout=60)
    _, _, host_pixels = read_ppm(host_frame)
    if len(host_pixels) != len(pixels):
        return ["the host build's %s has another size" % what]
    differing = sum(1 for index in range(0, len(pixels), 3) if pixels[index:index + 3] != host_pixels[index:index + 3])
    print("%s %dx%d: %d pixel(s) unlike the host build's" % (what, width, height, differing))
    if differing:
        return ["%d pixel(s) of the firmware's %s differ from the host build's" % (differing, what)]
    return []


def ifrdump_formsets(ifrdump, paths):
    """ifrdump's formsets of the given files: its exit code, (file, GUID, pages, controls, opcodes)
    in order, its output, and the title of each GUID."""
    result = subprocess.run([ifrdump] + paths, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    text = result.stdout.decode("utf-8", "replace")
    formsets = []
    titles = {}
    current_file = None
    guid = None
    for line in text.splitlines():
        if line.startswith("file "):
            current_file = line[len("file "):]
        match = re.match(r"formset \d+ ([0-9A-F-]{36}) \"(.*)\"$", line)
        if match:
            guid = match.group(1)
            titles.setdefault(guid, match.group(2))
        match = re.match(r"  totals: (\d+) pages, (\d+) controls, (\d+) opcodes", line)
        if match and guid is not None:
            formsets.append((current_file, guid) + tuple(int(group) for group in match.groups()))
            guid = None
    return result.returncode, formsets, text, titles


def volume_listing(fvdump, path, driver_file):
    """fvdump's listing of a volume without what the driver's image changes: the volume's length,
    the image's own section, the sizes of the driver's file and of its compressed section, and the
    totals."""
    text = subprocess.run([fvdump, path], stdout=subprocess.PIPE, check=True, timeout=60).stdout.decode()
    listing = []
    in_driver = False
    for line in text.splitlines():
        stripped = line.strip()
        if stripped.startswith("file "):
            in_driver = stripped.startswith("file " + driver_file)
        if stripped.startswith(("volume at", "totals:", "section PE32 ")):
            continue
        if in_driver and stripped.startswith(("file ", "section GUID_DEFINED")):
            line = re.sub(r"size 0x[0-9A-F]+", "size ?", line)
        listing.append(line)
    return listing


def check_volume(fvdump, volume, host_volume):
    """The PE32+ driver's volume carries what the emulated board's does (the fonts, the pictures
    and the sections of the driver's file), with the image added."""
    driver_file = "0DD024AD-A4DA-439C-B1A4-292F33B12109"
    ours, theirs = volume_listing(fvdump, volume, driver_file), volume_listing(fvdump, host_volume, driver_file)
    print("driver volume: %d line(s) of contents, the host build's: %d" % (len(ours), len(theirs)))
    if ours != theirs:
        return ["the driver's volume differs from the host build's: %s" %
                "; ".join(line.strip() for line in set(ours) ^ set(theirs))]
    return []


def check_formsets(debug, loader_lines, driver_lines, console_lines, ifrdump, work):
    """The loader's formsets of the firmware's HII database against ifrdump's parse of their bytes,
    and the driver's own count of the formsets SendForm loaded against ifrdump's of the same."""
    problems = []
    listed = []
    for line in loader_lines:
        match = re.match(r"formset (\d+): ([0-9A-Fa-f-]{36}), (\d+) opcodes, package list (\d+)$", line)
        if match:
            listed.append((int(match.group(1)), match.group(2).upper(), int(match.group(3)), int(match.group(4))))
    hexes = {}
    for line in debug.splitlines():
        match = re.match(r"LOADER: forms-hex (\d+) ([0-9a-f]*)\r?$", line)
        if match:
            hexes.setdefault(int(match.group(1)), []).append(match.group(2))
    if not listed:
        return ["the loader listed no formset"]
    paths = []
    for number, _, _, _ in listed:
        path = os.path.join(work, "formset-%d.bin" % number)
        with open(path, "wb") as handle:
            handle.write(bytes.fromhex("".join(hexes.get(number, []))))
        paths.append(path)
    code, dumped, text, _ = ifrdump_formsets(ifrdump, paths)
    if code != 0 or len(dumped) != len(listed):
        problems.append("ifrdump parsed %d of the firmware's %d formsets (exit %d)" % (len(dumped), len(listed), code))
        print(text[-3000:])
        return problems
    for (number, guid, opcodes, _), (_, dumped_guid, pages, controls, dumped_opcodes) in zip(listed, dumped):
        print("firmware formset %d %s: %d opcodes; ifrdump: %d pages, %d controls, %d opcodes"
              % (number, guid, opcodes, pages, controls, dumped_opcodes))
        if guid != dumped_guid or opcodes != dumped_opcodes:
            problems.append("formset %d: the loader counts %s with %d opcodes, ifrdump %s with %d"
                            % (number, guid, opcodes, dumped_guid, dumped_opcodes))
    totals = [sum(entry[index] for entry in dumped) for index in (2, 3, 4)]
    print("ifrdump of the firmware's HII formsets: %d formsets, %d pages, %d controls, %d opcodes"
          % ((len(dumped),) + tuple(totals)))
    summary = next((line for line in loader_lines if line.startswith("formsets: ")), "")
    match = re.match(r"formsets: (\d+) in \d+ package lists, (\d+) opcodes", summary)
    if not match or (int(match.group(1)), int(match.group(2))) != (len(dumped), totals[2]):
        problems.append("the loader's totals (%s) are not ifrdump's (%d formsets, %d opcodes)"
                        % (summary, len(dumped), totals[2]))
    problems += check_driver_counts(listed, dumped, loader_lines, driver_lines)
    # The formsets of the running firmware are those its images carry.
    code_path = next((path for path in OVMF_CODE_CANDIDATES if os.path.exists(path)), None)
    _, in_image, _, titles = ifrdump_formsets(ifrdump, [code_path])
    image_guids = {entry[1] for entry in in_image}
    print("ifrdump of %s: %d formsets" % (code_path, len(in_image)))
    for number, guid, _, _ in listed:
        if guid not in image_guids:
            problems.append("formset %d %s of the HII database is not in the firmware image" % (number, guid))
    # The driver's session shows the first formset that has pages: its title (the image's string)
    # is on the console once the driver parsed the formsets.
    first = next((entry[1] for entry in dumped if entry[2] > 0), None)
    title = titles.get(first, "") if first else ""
    shown = any(title and title in line for line in console_lines)
    print("the driver's session shows %s \"%s\": %s" % (first, title, "yes" if shown else "no"))
    if not shown:
        problems.append("the driver's session does not show the first formset's title \"%s\"" % title)
    return problems


def check_driver_counts(listed, dumped, loader_lines, driver_lines):
    """The driver's report of the formsets its SendForm session loaded: a load takes the first
    FORMS package of each package list handed to it (a list's further formsets are not its), so
    its formsets, pages and controls must be ifrdump's of those first formsets."""
    first = {}
    for (_, _, _, package_list), (_, _, pages, controls, _) in zip(listed, dumped):
        first.setdefault(package_list, (pages, controls))
    want = (len(first), sum(entry[0] for entry in first.values()), sum(entry[1] for entry in first.values()))
    sent = next((line for line in loader_lines if line.startswith("sending ")), "")
    match = re.match(r"sending (\d+) formset handles$", sent)
    if not match or int(match.group(1)) != len(first):
        return ["the loader sent %s, not the %d package lists that carry a formset" % (sent or "nothing", len(first))]
    start = next((index for index, line in enumerate(driver_lines)
                  if line.startswith("setup engine: SendForm: a setup session over ")), None)
    loaded = None
    for line in driver_lines[start:] if start is not None else []:
        loaded = re.match(r"setup engine: formsets loaded: (\d+) formset\(s\), (\d+) page\(s\), "
                          r"(\d+) control\(s\)", line)
        if loaded:
            break
    if not loaded:
        return ["the driver reported no formsets loaded by its SendForm session"]
    got = tuple(int(group) for group in loaded.groups())
    print("the driver's SendForm load: %d formsets, %d pages, %d controls; ifrdump of the first formset of each "
          "package list: %d formsets, %d pages, %d controls" % (got + want))
    if got != want:
        return ["the driver's formset, page and control counts %s are not ifrdump's %s" % (got, want)]
    return []


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--host-build", required=True)
    parser.add_argument("--host-scene", required=True, help="the host build's gfx_scene_host")
    parser.add_argument("--ifrdump", required=True, help="the host build's ifrdump")
    parser.add_argument("--fvdump", required=True, help="the host build's fvdump")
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
        driver_lines = [line[len("DEBUG: "):].rstrip("\r") for line in debug.splitlines()
                        if line.startswith("DEBUG: ")]
        for line in loader_lines:
            if not line.startswith("forms-hex "):  # The formsets' bytes, for ifrdump.
                print("loader: " + line)
        for line in driver_lines:
            print("debug: " + line)
        problems = check_lines(loader_lines, EXPECTED_LOADER, "debug console")
        problems += check_lines(driver_lines, EXPECTED_DRIVER, "driver's debug trace")
        if shots.get("picture") is None:
            problems.append("no screendump was taken before the key")
        for name, mode, what in (("frame", "gfx", "graphics layer's scene"), ("gui", "gui", "GUI toolkit's frame")):
            problems += compare_with_host(shots.get(name), mode, what, args, work)
        problems += check_formsets(debug, loader_lines, driver_lines, console_lines, args.ifrdump, work)
        problems += check_volume(args.fvdump, volume, os.path.join(args.host_build, "fv", "driver.fv"))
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
