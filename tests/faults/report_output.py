#!/usr/bin/env python3
"""kaldrone, sorvante and ccdinfo with a standard output that takes nothing:
/dev/full (a full disk) and a pipe whose reader has gone. Each must end with
status 255 and say on standard error that its report could not be written,
instead of ending with 0 (or by SIGPIPE) with the report lost. kaldrone
finds its report lost before it writes its file, so the old ccd_info.cfg
keeps its bytes and its inode.

Usage: report_output.py <kaldrone> <sorvante> <ccdinfo>
"""

import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import scratch_folder  # noqa: E402  (found through the path above)

KALDRONE, SORVANTE, CCDINFO = (os.path.abspath(a) for a in sys.argv[1:4])
ANSWERS = "\n45.5959\n-120.5959\n-8\n378\n5\n10\n"
FAILURES = []

# A valid record of another set-up, left by an earlier run.
OLD_RECORD = struct.pack("<8i", 1, 100, 101, 102, 0x378, 10, 20, 0x4C6)


def check(condition, what):
    print(("ok: " if condition else "FAIL: ") + what)
    if not condition:
        FAILURES.append(what)


def full_disk():
    return open("/dev/full", "wb")


def closed_pipe():
    reader, writer = os.pipe()
    os.close(reader)
    return os.fdopen(writer, "wb")


OUTPUTS = [("/dev/full", full_disk, "No space left on device"),
           ("a closed pipe", closed_pipe, "Broken pipe")]

PROGRAMS = [("kaldrone", KALDRONE, [], ANSWERS),
            ("sorvante", SORVANTE, ["0", "10"], "\n"),
            ("sorvante", SORVANTE, ["1001", "10"], "\n"),  # a usage error, 255 either way
            ("ccdinfo", CCDINFO, [], "")]


def main():
    for output_name, make_output, reason in OUTPUTS:
        for program, path, args, stdin_text in PROGRAMS:
            name = "%s %s on %s" % (program, " ".join(args), output_name)
            with scratch_folder.scratch() as cwd:
                config = os.path.join(cwd, "ccd_info.cfg")
                with open(config, "wb") as f:
                    f.write(OLD_RECORD)
                inode = os.stat(config).st_ino
                out = make_output()
                with out:
                    p = subprocess.run([path] + args, input=stdin_text.encode(), cwd=cwd,
                                       stdout=out, stderr=subprocess.PIPE, timeout=120)
                err = p.stderr.decode()
                check(p.returncode == 255, "%s: status 255 (got %d)" % (name, p.returncode))
                check(err == "%s: writing to standard output: %s\n" % (program, reason),
                      "%s: says so on standard error: %r" % (name, err))
                with open(config, "rb") as f:
                    data = f.read()
                check(data == OLD_RECORD and os.stat(config).st_ino == inode,
                      name + ": ccd_info.cfg untouched, same inode")
                check(os.listdir(cwd) == ["ccd_info.cfg"], name + ": nothing else in the folder")
    print("%d failed" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
