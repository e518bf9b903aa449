#!/usr/bin/env python3
"""The manual pages: every page lints clean with mandoc and renders through
man without a groff warning, carries the package's version and the sections
a reader looks for; and an install puts one compressed page beside every
program it installs, and no page without its program.

Usage: man_pages_test.py --cmake CMAKE --build BUILD --version VERSION
"""

import argparse
import gzip
import os
import sys
import re
import shutil
import struct

from packaging_support import check, finish, run, skip_unless_found

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import scratch_folder  # noqa: E402  (found through the path above)

REQUIRED_SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "FILES", "EXIT STATUS", "ENVIRONMENT",
                     "EXAMPLES", "SEE ALSO"]
PROGRAMS_OF_TODAY = {"Morvik", "kaldrone", "sorvante"}

# A page with one fault of each kind the two linters must report.
BROKEN_PAGE = (".TH BROKEN 1\n"       # no date
               ".SH NAME\n"
               "broken \\- a page with faults\n"
               ".SH DESCRIPTION\n"
               ".UNKNOWN macro\n"     # groff: macro not defined
               "text \\fQ font\n")    # mandoc: invalid escape

MAN_ENV = dict(os.environ, MANWIDTH="80", MANPAGER="cat", PAGER="cat", LC_ALL="C.UTF-8")


def lint_messages(page):
    """Everything mandoc's lint and groff (through man) say about a page."""
    messages = []
    lint = run(["mandoc", "-T", "lint", "-W", "warning", page])
    messages += [line for line in (lint.stdout + lint.stderr).splitlines() if line]
    if lint.returncode != 0 and not messages:
        messages.append("mandoc status %d" % lint.returncode)
    shown = run(["man", "--warnings=w", "-l", page], env=MAN_ENV)
    messages += [line for line in shown.stderr.splitlines() if line]
    if shown.returncode != 0:
        messages.append("man status %d" % shown.returncode)
    return messages, shown.stdout


def check_linters_catch_faults(tmp):
    broken = os.path.join(tmp, "broken.1")
    with open(broken, "w") as f:
        f.write(BROKEN_PAGE)
    messages, _ = lint_messages(broken)
    check(any("mandoc" in m and "escape" in m for m in messages),
          "mandoc reports the invalid escape: %r" % messages)
    check(any("UNKNOWN" in m and "mandoc" not in m for m in messages),
          "groff reports the unknown macro: %r" % messages)


def check_page_source(page, version):
    program = os.path.basename(page)[:-len(".1")]
    with open(page, encoding="utf-8") as f:
        text = f.read()
    th = re.search(r'^\.TH (\S+) 1 (\d{4}-\d{2}-\d{2}) "morvik ([^"]*)"', text, re.M)
    check(th is not None, "%s: .TH line with section 1, a date and the package" % program)
    if th:
        check(th.group(1) == program.upper(), "%s: .TH names %s" % (program, th.group(1)))
        check(th.group(3) == version, "%s: version %s, package %s" % (program, th.group(3), version))
    sections = re.findall(r"^\.SH (.+)$", text, re.M)
    sections = [s.strip('"') for s in sections]
    for wanted in REQUIRED_SECTIONS:
        check(wanted in sections, "%s: section %s (has %s)" % (program, wanted, sections))
    check("ARGUMENTS" in sections or "OPTIONS" in sections,
          "%s: an ARGUMENTS or OPTIONS section" % program)
    name_line = text.split(".SH NAME\n", 1)[-1].split("\n", 1)[0]
    check(name_line.startswith(program.replace("-", "\\-") + " \\- "),
          "%s: NAME line %r" % (program, name_line))


def check_gzip_as_debian_wants(path, plain):
    with open(path, "rb") as f:
        data = f.read()
    magic, method, flags, mtime, extra_flags = struct.unpack("<HBBIB", data[:9])
    name = os.path.basename(path)
    check(magic == 0x8B1F and method == 8, "%s is gzip" % name)
    check(flags == 0 and mtime == 0, "%s keeps no name or time (gzip -n)" % name)
    check(extra_flags == 2, "%s is compressed at the highest level (gzip -9)" % name)
    check(gzip.decompress(data) == plain, "%s holds the built page" % name)


def check_install(cmake, build, tmp):
    root = os.path.join(tmp, "root")
    installed = run([cmake, "-DCMAKE_INSTALL_PREFIX=/usr", "-P",
                     os.path.join(build, "cmake_install.cmake")],
                    env=dict(os.environ, DESTDIR=root))
    check(installed.returncode == 0, "install: %s" % installed.stderr)
    bin_dir = os.path.join(root, "usr", "bin")
    man_dir = os.path.join(root, "usr", "share", "man", "man1")
    programs = set(os.listdir(bin_dir)) if os.path.isdir(bin_dir) else set()
    pages = set(os.listdir(man_dir)) if os.path.isdir(man_dir) else set()
    check(PROGRAMS_OF_TODAY <= programs, "installed programs %s" % sorted(programs))
    for program in sorted(programs):
        check(program + ".1.gz" in pages, "installed %s has no page" % program)
    for page in sorted(pages):
        check(page.endswith(".1.gz") and page[:-len(".1.gz")] in programs,
              "page %s installed without its program" % page)
    for page in sorted(pages):
        path = os.path.join(man_dir, page)
        with open(os.path.join(build, "man", page[:-len(".gz")]), "rb") as f:
            check_gzip_as_debian_wants(path, f.read())
    # man finds each installed page by the program's name and reads it compressed.
    for program in sorted(programs):
        found = run(["man", "-M", os.path.join(root, "usr", "share", "man"), "-w", program],
                    env=MAN_ENV)
        check(found.stdout.strip() == os.path.join(man_dir, program + ".1.gz"),
              "man -w %s: %r %r" % (program, found.stdout, found.stderr))
        messages, shown = lint_messages(os.path.join(man_dir, program + ".1.gz"))
        check(messages == [] and program.upper() + "(1)" in shown,
              "installed %s page: %s" % (program, messages))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--version", required=True)
    args = parser.parse_args()
    skip_unless_found("man")
    check(shutil.which("mandoc") is not None, "mandoc not found (make deps installs it)")

    built = os.path.join(args.build, "man")
    pages = sorted(os.path.join(built, p) for p in os.listdir(built) if p.endswith(".1"))
    names = {os.path.basename(p)[:-len(".1")] for p in pages}
    check(PROGRAMS_OF_TODAY <= names, "pages built: %s" % sorted(names))

    with scratch_folder.scratch() as tmp:
        check_linters_catch_faults(tmp)
        for page in pages:
            messages, shown = lint_messages(page)
            check(messages == [], "%s:\n  %s" % (os.path.basename(page), "\n  ".join(messages)))
            check(len(shown.splitlines()) > 20, "%s renders" % os.path.basename(page))
            check_page_source(page, args.version)
        check_install(args.cmake, args.build, tmp)
    finish()


main()
