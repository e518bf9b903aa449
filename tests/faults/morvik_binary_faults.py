#!/usr/bin/env python3
"""The built Morvik without a display: command lines that are rejected
before graphics start end with their message and status 0; any other ends
with the graphics error and status 1, also when standard input has ended
or is closed, so that the wait for a key cannot hang; with standard output
on /dev/full the status stays and standard error says the output was lost.

Usage: morvik_binary_faults.py <Morvik>
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import scratch_folder  # noqa: E402  (found through the path above)

MORVIK = sys.argv[1]
GRAPHICS = "Graphics error: "
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def output_lost(folder, env):
    # Standard output on /dev/full: the message is lost, the status stays
    # the program's own, and one line on standard error says so.
    # The graphics error's key wait flushes the output first, which loses
    # the reason of that failure: it is then only known that writing failed.
    enospc = b"Morvik: writing to standard output: No space left on device\n"
    lost = b"Morvik: writing to standard output: write error\n"
    for args, status, line in ((["I", "99999", "8", "image.raw", "0", "12"], 0, enospc),
                               (["I", "8"], 0, enospc),  # the help
                               (["I", "8", "8", "image.raw", "0", "12"], 1, lost)):
        name = "Morvik %r, output on /dev/full" % args
        with open("/dev/full", "wb") as full:
            p = subprocess.run([MORVIK] + args, stdin=subprocess.DEVNULL, stdout=full,
                               stderr=subprocess.PIPE, env=env, cwd=folder, timeout=60)
        check(p.returncode == status, name + ": status %d (got %d)" % (status, p.returncode))
        check(p.stderr == line,
              name + ": one line on standard error: %r" % p.stderr)


with scratch_folder.scratch() as folder:
    image = os.path.join(folder, "image.raw")
    with open(image, "wb") as f:
        f.write(bytes(range(256)) * 2)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    cases = [
        (["I", "2049", "8", image, "0", "12"], 0, "Error: size X too large.\n"),
        (["I", "99999", "8", image, "0", "12"], 0, "Error: x too big.\n"),  # 99999 reads as -31073
        (["I", "0", "8", image, "0", "12"], 0, "Error: x too big.\n"),
        (["I", "8", "8", image, "0", "12", "8", "0"], 0, "Error: x too big.\n"),
        (["I", "8"], 0, "1992/03/15: add width for reading file...\n"),  # help, key wait at EOF
        (["I", "8", "8", image, "0", "12"], 1, GRAPHICS),
        (["I", "8", "8", folder, "0", "12"], 1, GRAPHICS),  # graphics come before the file
        (["I", "8", "8", os.path.join(folder, "none"), "0", "3"], 1, GRAPHICS),
    ]
    for args, status, text in cases:
        for stdin, how in ((subprocess.DEVNULL, "input at its end"), (b"", "input closed")):
            name = "Morvik %r, %s" % (args[:4] + args[5:], how)
            try:
                if stdin == b"":
                    p = subprocess.run([MORVIK] + args, input=b"", env=env, cwd=folder,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       timeout=60)
                else:
                    p = subprocess.run([MORVIK] + args, stdin=stdin, env=env, cwd=folder,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       timeout=60)
            except subprocess.TimeoutExpired:
                check(False, name + ": ends")
                continue
            out = p.stdout.decode(errors="replace")
            check(p.returncode == status, name + ": status %d (got %d)" % (status, p.returncode))
            check(text in out, name + ": says %r: %r" % (text, out[-200:]))

    output_lost(folder, env)

print("%d failed checks" % len(failures))
sys.exit(1 if failures else 0)
