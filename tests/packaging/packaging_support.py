"""What the packaging tests share: checks that are all reported, a skip that
says why, and commands run with a time limit."""

import os
import shutil
import subprocess
import sys

# ctest reports a test that exits with this status as skipped.
SKIP_STATUS = 77

FAILURES = []
SKIPPED = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAIL:", what)
    return condition


def skip(what):
    """A part of the test that could not run here: the test ends as skipped
    (unless a check failed), not as passed."""
    SKIPPED.append(what)
    print("SKIP:", what)


# The Debian packages of the programs the tests run, where the names differ.
PACKAGE_OF = {"man": "man-db", "dpkg-deb": "dpkg"}


def skip_unless_found(*programs):
    for program in programs:
        if shutil.which(program) is None:
            print("SKIP: %s not found, from package %s (make deps installs it)"
                  % (program, PACKAGE_OF.get(program, program)))
            sys.exit(SKIP_STATUS)


def run(command, **kwargs):
    """Runs a command with its output captured as text and returns the result."""
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    kwargs.setdefault("timeout", 240)
    result = subprocess.run(command, **kwargs)
    result.stdout = result.stdout.decode("latin-1") if result.stdout is not None else ""
    result.stderr = result.stderr.decode("latin-1") if result.stderr is not None else ""
    return result


def finish():
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        sys.exit(1)
    if SKIPPED:
        print("%d part(s) skipped" % len(SKIPPED))
        sys.exit(SKIP_STATUS)
    print("all checks passed")


def build_package(cpack, build, out_dir, version):
    """Makes the package with CPack into out_dir and returns the .deb's path."""
    made = run([cpack, "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out_dir])
    check(made.returncode == 0, "cpack: %s%s" % (made.stdout, made.stderr))
    arch = run(["dpkg", "--print-architecture"]).stdout.strip()
    debs = [f for f in os.listdir(out_dir) if f.endswith(".deb")]
    want = "morvik_%s_%s.deb" % (version, arch)
    check(debs == [want], "package files %s, want %s" % (debs, want))
    return os.path.join(out_dir, want)
