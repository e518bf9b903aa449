#!/usr/bin/env python3
"""The Debian package as Debian's own tools judge it: lintian finds no error
and no warning in the .deb or the debug-symbols .ddeb (and every override
the package carries gives its reason), hardening-check passes for every
program, strings finds neither the source nor the build folder in them, the
copyright file and changelog are the ones Debian wants, and the desktop entry
is valid and makes GLib offer morvik-fits for image/fits.

Usage: deb_lint_test.py --cpack CPACK --build BUILD --source SOURCE --version VERSION
"""

import argparse
import gzip
import os
import sys
import re

from packaging_support import build_package, check, finish, run, skip_unless_found

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import scratch_folder  # noqa: E402  (found through the path above)

TOOLS = ["dpkg-deb", "lintian", "hardening-check", "strings", "desktop-file-validate",
         "update-desktop-database", "gio"]


def check_lintian(packages):
    linted = run(["lintian", "--fail-on", "error,warning", "--display-level", ">=warning"]
                 + packages, timeout=280)
    found = [line for line in linted.stdout.splitlines() if re.match(r"^[EW]: ", line)]
    check(linted.returncode == 0 and found == [],
          "lintian status %d: %s %s" % (linted.returncode, found, linted.stderr[-400:]))


def check_overrides_give_reasons(root):
    path = os.path.join(root, "usr", "share", "lintian", "overrides", "morvik")
    with open(path, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f]
    overrides = 0
    for n, line in enumerate(lines):
        if line and not line.startswith("#"):
            overrides += 1
            check(n > 0 and lines[n - 1].startswith("# ") and len(lines[n - 1]) > 10,
                  "override without its reason on the line above: %r" % line)
            check(line.startswith("morvik: "), "override for another package: %r" % line)
    check(overrides > 0, "the overrides file holds overrides")


def programs_of(root):
    bin_dir = os.path.join(root, "usr", "bin")
    return sorted(os.path.join(bin_dir, p) for p in os.listdir(bin_dir))


def check_hardening(programs):
    # Debian 12's C library start files carry no control-flow-protection
    # mark, so the linker gives none to any program of that release (ls
    # neither); every other feature is required.
    for program in programs:
        checked = run(["hardening-check", "--nocfprotection", program])
        check(checked.returncode == 0,
              "hardening-check %s:\n%s" % (os.path.basename(program), checked.stdout))


def check_no_folder_named(programs, folders):
    for program in programs:
        listed = run(["strings", "-a", program])
        check(listed.returncode == 0, "strings %s: %s" % (program, listed.stderr))
        for folder in folders:
            found = [line for line in listed.stdout.splitlines() if folder in line]
            check(found == [], "%s names %s: %s" % (os.path.basename(program), folder, found[:3]))


def check_debian_documents(root, version):
    doc = os.path.join(root, "usr", "share", "doc", "morvik")
    with open(os.path.join(doc, "changelog.gz"), "rb") as f:
        data = f.read()
    check(data[3] == 0 and data[4:8] == b"\0\0\0\0", "changelog.gz keeps no name or time")
    first = gzip.decompress(data).decode("utf-8").split("\n", 1)[0]
    check(first.startswith("morvik (%s) " % version),
          "changelog's latest entry %r, package %s" % (first, version))
    with open(os.path.join(doc, "copyright"), encoding="utf-8") as f:
        copyright_text = f.read()
    check(copyright_text.startswith(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"),
        "copyright is machine-readable")
    for wanted in ["License: Expat", "Lat15-VGA16", "u_vga16.bdf", "Dmitry Bolkhovityanov"]:
        check(wanted in copyright_text, "copyright names %s" % wanted)
    with open(os.path.join(doc, "docs", "console-font-copyright"), encoding="utf-8") as f:
        check("Dmitry Bolkhovityanov" in f.read(), "the font's notice travels with Morvik")


def desktop_entry(path):
    entry = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, sep, value = line.rstrip("\n").partition("=")
            if sep:
                entry[key] = value
    return entry


def check_desktop_entry(root, tmp):
    share = os.path.join(root, "usr", "share")
    path = os.path.join(share, "applications", "morvik-fits.desktop")
    validated = run(["desktop-file-validate", path])
    check(validated.returncode == 0 and validated.stdout.strip() == "",
          "desktop-file-validate: %s%s" % (validated.stdout, validated.stderr))
    entry = desktop_entry(path)
    check("image/fits" in entry.get("MimeType", "").split(";"), "MimeType %r" % entry)
    # morvik-fits needs no terminal while it runs: Morvik takes its keys from
    # its window, and what both print is a record, not a dialogue.
    check(entry.get("Terminal") == "false", "Terminal %r" % entry.get("Terminal"))
    program = entry.get("Exec", "").split(" ")[0]
    check(program == "morvik-fits" and os.path.exists(os.path.join(root, "usr", "bin", program)),
          "Exec %r runs an installed program" % entry.get("Exec"))
    icon = os.path.join(share, "icons", "hicolor", "scalable", "apps", entry.get("Icon", "") + ".svg")
    check(os.path.exists(icon), "Icon %r is installed" % entry.get("Icon"))

    # GLib, as a file manager asks it, with the unpacked root as the only
    # place applications are installed, once its cache is made as the
    # trigger of desktop-file-utils makes it when the package is installed.
    cached = run(["update-desktop-database", os.path.join(share, "applications")])
    check(cached.returncode == 0, "update-desktop-database: %s" % cached.stderr)
    env = {"PATH": os.path.join(root, "usr", "bin") + ":/usr/bin:/bin",
           "HOME": tmp, "XDG_CONFIG_HOME": os.path.join(tmp, "config"),
           "XDG_DATA_HOME": os.path.join(tmp, "data"),
           "XDG_DATA_DIRS": share + ":/usr/share", "LC_ALL": "C.UTF-8"}
    for mime_type in ["image/fits", "application/fits"]:
        asked = run(["gio", "mime", mime_type], env=env)
        check(asked.returncode == 0 and "\tmorvik-fits.desktop" in asked.stdout,
              "gio mime %s: %s%s" % (mime_type, asked.stdout, asked.stderr))


def check_debug_package(out_dir, version, programs):
    arch = run(["dpkg", "--print-architecture"]).stdout.strip()
    ddeb = os.path.join(out_dir, "morvik-dbgsym_%s_%s.ddeb" % (version, arch))
    check(os.path.exists(ddeb), "debug-symbols package %s" % os.path.basename(ddeb))
    if not os.path.exists(ddeb):
        return None
    listed = run(["dpkg-deb", "--contents", ddeb]).stdout
    debug_files = re.findall(r"\./usr/lib/debug/\.build-id/[0-9a-f]{2}/[0-9a-f]+\.debug$",
                             listed, re.M)
    check(len(debug_files) == len(programs),
          "%d debug files for %d programs" % (len(debug_files), len(programs)))
    return ddeb


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    args = parser.parse_args()
    skip_unless_found(*TOOLS)

    with scratch_folder.scratch() as tmp:
        out_dir = os.path.join(tmp, "out")
        deb = build_package(args.cpack, args.build, out_dir, args.version)
        if not os.path.exists(deb):
            finish()
        root = os.path.join(tmp, "root")
        unpacked = run(["dpkg-deb", "-x", deb, root])
        check(unpacked.returncode == 0, "dpkg-deb -x: %s" % unpacked.stderr)
        programs = programs_of(root)
        ddeb = check_debug_package(out_dir, args.version, programs)
        check_lintian([deb] + ([ddeb] if ddeb else []))
        check_overrides_give_reasons(root)
        check_hardening(programs)
        check_no_folder_named(programs, {os.path.realpath(args.source),
                                         os.path.realpath(args.build)})
        check_debian_documents(root, args.version)
        check_desktop_entry(root, tmp)
    finish()


main()
