#!/usr/bin/env python3
"""The Debian package: built with CPack in a folder of its own, listed with
dpkg-deb --contents, unpacked into a temporary root with dpkg-deb -x, and
the programs run from there: Morvik's help with its input closed, kaldrone's
whole dialogue in a temporary folder, sorvante with a bad argument.

Usage: deb_test.py --cpack CPACK --build BUILD --version VERSION --help-text DIR [--sanitized]
"""

import argparse
import os
import re
import struct
import subprocess
import sys

from packaging_support import build_package, check, finish, run, skip_unless_found

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import scratch_folder  # noqa: E402  (found through the path above)

PROGRAMS_OF_TODAY = ["Morvik", "kaldrone", "sorvante"]
PAUSE = "Press Return to continue...\n"


def check_control(deb, version):
    fields = {}
    for name in ["Package", "Version", "Architecture", "Maintainer", "Section", "Depends",
                 "Description"]:
        fields[name] = run(["dpkg-deb", "--field", deb, name]).stdout.strip()
    check(fields["Package"] == "morvik", "Package %r" % fields["Package"])
    check(fields["Version"] == version, "Version %r, build %s" % (fields["Version"], version))
    check(fields["Maintainer"] != "" and fields["Section"] != "", "Maintainer and Section set")
    # Worked out from the binaries: the C library and SDL2's run-time library.
    depends = [d.split()[0] for d in fields["Depends"].split(", ") if d]
    check("libc6" in depends and "libsdl2-2.0-0" in depends, "Depends %r" % fields["Depends"])
    check(not any(d.endswith("-dev") for d in depends), "no -dev package in Depends")
    summary, _, body = fields["Description"].partition("\n")
    check(summary != "" and body.strip() != "", "Description has a summary and a body")


def check_contents(deb):
    listing = run(["dpkg-deb", "--contents", deb])
    check(listing.returncode == 0, "dpkg-deb --contents: %s" % listing.stderr)
    entries = {}
    for line in listing.stdout.splitlines():
        fields = line.split(None, 5)
        if len(fields) == 6:
            entries[fields[5]] = (fields[0], fields[1])
    paths = set(entries)
    check(all(p.startswith("./usr/") for p in paths), "everything under /usr: %s" % sorted(paths))
    check(all(owner == "root/root" for _, owner in entries.values()), "all owned by root")
    programs = sorted(p[len("./usr/bin/"):] for p in paths
                      if p.startswith("./usr/bin/") and p != "./usr/bin/")
    for program in PROGRAMS_OF_TODAY:
        check(program in programs, "%s in the package" % program)
    for program in programs:
        mode, _ = entries["./usr/bin/" + program]
        check(mode == "-rwxr-xr-x", "/usr/bin/%s mode %s" % (program, mode))
        check("./usr/share/man/man1/%s.1.gz" % program in paths, "page of %s" % program)
    pages = [p for p in paths if p.startswith("./usr/share/man/") and not p.endswith("/")]
    check(all(p.endswith(".1.gz") for p in pages), "every page compressed: %s" % pages)
    for doc in ["README.md", "docs/architecture.md", "docs/hardening.md", "docs/morvik.png",
                "LICENSE", "copyright", "changelog.gz", "docs/console-font-copyright"]:
        check("./usr/share/doc/morvik/" + doc in paths, "doc %s" % doc)
    for extra in ["applications/morvik-fits.desktop", "icons/hicolor/scalable/apps/morvik-fits.svg",
                  "lintian/overrides/morvik"]:
        check("./usr/share/" + extra in paths, "%s in the package" % extra)
    # The FITS type is shared-mime-info's own: the package defines none.
    check(not any(p.startswith("./usr/share/mime/") for p in paths), "no MIME type of its own")
    return programs


def check_nothing_from_build(root, build, sanitized):
    """No installed file names the build folder. A sanitized program keeps the
    names of its source files for its reports, among them the font source
    that the build generates and the headers as the build's per-folder
    include trees (build/layers/) name them; those names are all it may
    hold."""
    build_path = os.path.realpath(build).encode()
    mention = re.compile(re.escape(build_path) + rb"[^\0]*")
    layers = build_path + b"/layers/"
    for folder, _, files in os.walk(root):
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                found = mention.findall(f.read())
            if sanitized:
                found = [m for m in found
                         if not m.endswith(b".cpp") and not m.startswith(layers)]
            check(found == [], "%s names the build folder: %s"
                  % (name, [m[:120] for m in found[:3]]))


def program_env():
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER")}
    env["PATH"] = "/usr/bin:/bin"
    return env


def check_morvik_help(root, help_text_dir):
    sys.path.insert(0, help_text_dir)
    from help_text import FIRST_SCREEN, SECOND_SCREEN
    with scratch_folder.scratch() as cwd:
        shown = run([os.path.join(root, "usr", "bin", "Morvik")], cwd=cwd, env=program_env(),
                    stdin=subprocess.DEVNULL, preexec_fn=lambda: os.close(0), timeout=60)
        check(shown.returncode == 0, "Morvik help: status %d" % shown.returncode)
        check(shown.stdout == FIRST_SCREEN % 1 + SECOND_SCREEN,
              "Morvik help with input closed: %r" % shown.stdout)
        check(shown.stderr == "", "Morvik help: standard error %r" % shown.stderr)
        check(os.listdir(cwd) == [], "Morvik help writes no file")


KALDRONE_REPORT = re.compile(
    r"Writing out CCD config file 'CCD_INFO.CFG'\n\n"
    r"Verifing config file 'CCD_INFO.CFG'\n\n"
    r"Config file Settings\n"
    r"  Latitude     : 45.595900\n"
    r"  Longitude    : -120.595900\n"
    r"  TimeZone     : -8.000000\n"
    r"  SettleDelay  : (-?\d+)\n"
    r"  ConvertDelay : (-?\d+)\n"
    r"  Port address : 0x378\n"
    r"Program 'kaldrone' complete sucessfully\n\Z")


def check_kaldrone(root):
    with scratch_folder.scratch() as cwd:
        answers = "\n45.5959\n-120.5959\n-8\n378\n5\n10\n"
        ran = run([os.path.join(root, "usr", "bin", "kaldrone")], cwd=cwd, env=program_env(),
                  input=answers.encode())
        check(ran.stdout.startswith("KALDRONE version 0.90,  printer port "),
              "kaldrone notice: %r" % ran.stdout[:80])
        check("Determining count time...\n\n" in ran.stdout, "kaldrone calibrates")
        tail = ran.stdout.split("Determining count time...\n\n", 1)[-1]
        path = os.path.join(cwd, "ccd_info.cfg")
        if ran.returncode == 0:
            report = KALDRONE_REPORT.match(tail)
            check(report is not None, "kaldrone report: %r" % tail)
            check(os.listdir(cwd) == ["ccd_info.cfg"], "kaldrone leaves only ccd_info.cfg")
            with open(path, "rb") as f:
                data = f.read()
            check(len(data) == 32, "ccd_info.cfg is 32 bytes")
            words = struct.unpack("<8i", data) if len(data) == 32 else (0,) * 8
            check(words[:5] == (1, -120595900, 45595900, -8000000, 0x378),
                  "ccd_info.cfg words %s" % (words,))
            check((sum(words[:7]) - words[7]) % 2**32 == 0, "ccd_info.cfg checksum")
            if report:
                check((int(report.group(1)) & 0xFFFF, int(report.group(2)) & 0xFFFF)
                      == (words[5], words[6]), "kaldrone reports the counts it wrote")
            print("unpacked kaldrone: SettleDelay %d, ConvertDelay %d" % (words[5], words[6]))
        else:
            # A calibration measures again until its result means something.
            check(False, "kaldrone status %d: %r" % (ran.returncode, tail))


def check_sorvante_bad_argument(root):
    with scratch_folder.scratch() as cwd:
        ran = run([os.path.join(root, "usr", "bin", "sorvante"), "1001", "10"], cwd=cwd,
                  env=program_env(), input=b"\n")
        check(ran.returncode == 255, "sorvante 1001 10: status %d" % ran.returncode)
        check(ran.stdout.startswith("\nSORVANTE version 1.10,  printer port "),
              "sorvante notice: %r" % ran.stdout[:80])
        check(ran.stdout.endswith(PAUSE + "Error: 'delay_count' must in range 0 to 1000\n"
                                  "Usage: pelgrane <delay_count> <num_of_loops>\n"),
              "sorvante 1001 10: %r" % ran.stdout[-160:])
        check(os.listdir(cwd) == [], "sorvante writes no file")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--help-text", required=True)
    parser.add_argument("--sanitized", action="store_true")
    args = parser.parse_args()
    skip_unless_found("dpkg-deb")

    with scratch_folder.scratch() as tmp:
        deb = build_package(args.cpack, args.build, os.path.join(tmp, "out"), args.version)
        if not os.path.exists(deb):
            finish()
        check_control(deb, args.version)
        check_contents(deb)
        root = os.path.join(tmp, "root")
        unpacked = run(["dpkg-deb", "-x", deb, root])
        check(unpacked.returncode == 0, "dpkg-deb -x: %s" % unpacked.stderr)
        check_nothing_from_build(root, args.build, args.sanitized)
        check_morvik_help(root, args.help_text)
        check_kaldrone(root)
        check_sorvante_bad_argument(root)
    finish()


main()
