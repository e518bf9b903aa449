#!/usr/bin/env python3
"""`make install`, as a packager runs it (PREFIX=/usr DESTDIR=...): the
programs are installed stripped, with neither symbol table nor debug
information, no installed file names the source or the build folder, and
every link of the installed documentation leads to a file installed beside it.

Usage: install_test.py --source SOURCE_DIR --build BUILD
"""

import argparse
import os
import re
import sys

from packaging_support import check, finish, run, skip_unless_found

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import scratch_folder  # noqa: E402  (found through the path above)


def sections(program):
    listed = run(["readelf", "-S", "-W", program])
    check(listed.returncode == 0, "readelf %s: %s" % (program, listed.stderr))
    return {line.split("]", 1)[1].split()[0] for line in listed.stdout.splitlines()
            if line.lstrip().startswith("[") and "]" in line and line.split("]", 1)[1].strip()}


# A Markdown link or image: [text](target) or ![text](target).
LINK = re.compile(r"\]\(([^)\s]+)\)")


def check_documentation_links(doc_dir):
    """Every link of an installed Markdown file to another file (not a web
    address, not an anchor of its own page) names a file installed there."""
    pages = [os.path.join(folder, name) for folder, _, files in os.walk(doc_dir)
             for name in files if name.endswith(".md")]
    check(os.path.join(doc_dir, "README.md") in pages, "README.md installed in %s" % doc_dir)
    for page in pages:
        with open(page, encoding="utf-8") as f:
            targets = LINK.findall(f.read())
        for target in targets:
            if re.match(r"[a-z]+:", target) or target.startswith("#"):
                continue
            path = os.path.join(os.path.dirname(page), target.split("#", 1)[0])
            check(os.path.isfile(path), "%s links %s, which is installed" % (
                os.path.relpath(page, doc_dir), target))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    skip_unless_found("make", "readelf")

    # make run from ctest under `make test` would otherwise join that make.
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    folders = [os.path.realpath(args.source).encode(), os.path.realpath(args.build).encode()]
    with scratch_folder.scratch() as stage:
        installed = run(["make", "--no-print-directory", "install", "BUILD=" + args.build,
                         "PREFIX=/usr", "DESTDIR=" + stage], cwd=args.source, env=env)
        check(installed.returncode == 0, "make install: %s%s" % (installed.stdout[-2000:],
                                                                 installed.stderr[-2000:]))
        bin_dir = os.path.join(stage, "usr", "bin")
        programs = sorted(os.listdir(bin_dir)) if os.path.isdir(bin_dir) else []
        check("Morvik" in programs and "morvik-fits" in programs, "installed %s" % programs)
        for program in programs:
            names = sections(os.path.join(bin_dir, program))
            kept = sorted(n for n in names if n == ".symtab" or n.startswith(".debug"))
            check(".text" in names and kept == [], "%s keeps %s" % (program, kept))
        for folder, _, files in os.walk(stage):
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    data = f.read()
                named = [d.decode() for d in folders if d in data]
                check(named == [], "%s names %s" % (name, named))
        check_documentation_links(os.path.join(stage, "usr", "share", "doc", "morvik"))
    finish()


main()
