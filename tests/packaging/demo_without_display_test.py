#!/usr/bin/env python3
"""`make demo` without a display: one line that says the demo needs an X11 or
Wayland display and how to get one, status 0, and nothing built or run.

Usage: demo_without_display_test.py --source SOURCE_DIR
"""

import argparse
import os
import sys

from packaging_support import check, finish, run, skip_unless_found

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import scratch_folder  # noqa: E402  (found through the path above)

NO_DISPLAY = ("make demo: the demo needs a graphical display (X11 or Wayland), and neither "
              "DISPLAY nor WAYLAND_DISPLAY is set: run it in a desktop session's terminal, or "
              "over ssh -X.\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    skip_unless_found("make")

    # make run from ctest under `make test` would otherwise join that make.
    base = {k: v for k, v in os.environ.items()
            if k not in ("DISPLAY", "WAYLAND_DISPLAY", "MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    cases = [
        ("neither set", {}),
        ("both empty", {"DISPLAY": "", "WAYLAND_DISPLAY": ""}),
        ("only XDG_RUNTIME_DIR", {"XDG_RUNTIME_DIR": "/tmp"}),
    ]
    with scratch_folder.scratch() as tmp:
        for name, extra in cases:
            build = os.path.join(tmp, "build")
            ran = run(["make", "demo", "BUILD=" + build], cwd=args.source,
                      env=dict(base, **extra), timeout=60)
            check(ran.returncode == 0, "%s: status %d" % (name, ran.returncode))
            check(ran.stdout == NO_DISPLAY, "%s: standard output %r" % (name, ran.stdout))
            check(ran.stderr == "", "%s: standard error %r" % (name, ran.stderr))
            check(not os.path.exists(build), "%s: nothing built" % name)
    finish()


main()
