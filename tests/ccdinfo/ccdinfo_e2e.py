#!/usr/bin/env python3
"""The built ccdinfo beside the built kaldrone: after a set-up, ccdinfo in
the same folder shows exactly the settings kaldrone showed at its end; on a
damaged, a short and a missing ccd_info.cfg it prints what kaldrone's
read-back prints, then "Error: reading config file", and ends with 255.

Usage: ccdinfo_e2e.py <ccdinfo> <kaldrone>
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import scratch_folder  # noqa: E402  (found through the path above)

CCDINFO, KALDRONE = (os.path.abspath(a) for a in sys.argv[1:3])
FAILURES = []


def check(condition, what):
    print(("ok: " if condition else "FAIL: ") + what)
    if not condition:
        FAILURES.append(what)


def run(args, cwd, stdin_text=""):
    p = subprocess.run(args, input=stdin_text.encode(), cwd=cwd, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=120)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def mismatch(name, computed, stored):
    return ("Error: reading config file '%s'.\n"
            "       Checksums did not match.\n"
            "       Checksum in-memory = 0x%x.\n"
            "       Checksum from file = 0x%x.\n"
            "Error: reading config file\n" % (name, computed, stored))


def main():
    with scratch_folder.scratch() as cwd:
        status, out, _ = run([KALDRONE], cwd, "\n37.3\n-120.5959\n-8\n3bc\n5\n10\n")
        m = re.search(r"(Config file Settings\n(?:  .*\n){6})Program 'kaldrone' complete "
                      r"sucessfully\n\Z", out)
        check(status == 0 and m is not None, "kaldrone wrote a file and showed it")
        settings = m.group(1) if m else None

        status, out, err = run([CCDINFO], cwd)
        check((status, out, err) == (0, settings, ""),
              "ccdinfo shows what kaldrone showed: %r" % out)

        status, out, err = run([CCDINFO, "--dump"], cwd)
        with open(os.path.join(cwd, "ccd_info.cfg"), "rb") as f:
            good = f.read()
        words = [int.from_bytes(good[i:i + 4], "little") for i in range(0, 32, 4)]
        dump = "".join("  [%d] = %x\n" % (n, w) for n, w in enumerate(words))
        check(status == 0 and err == "" and
              re.fullmatch(re.escape(settings or "") + r"Dumping CCD config @ [0-9a-f]+\n" +
                           re.escape(dump), out) is not None,
              "ccdinfo --dump adds the eight words: %r" % out)

        computed = sum(words[:7]) % 2**32
        damaged = bytearray(good)
        damaged[28] ^= 0xFF
        short = good[:6]
        short_sum = (sum(int.from_bytes((short + b"\xff" * 26)[i:i + 4], "little")
                         for i in range(0, 28, 4))) % 2**32
        for what, data, expected in [
                ("damaged", bytes(damaged), mismatch("ccd_info.cfg", computed, words[7] ^ 0xFF)),
                ("short", short, mismatch("ccd_info.cfg", short_sum, 0xFFFFFFFF)),
                ("empty", b"", mismatch("ccd_info.cfg", 0xFFFFFFF9, 0xFFFFFFFF)),
                ("missing", None, "Error: reading config file\n")]:
            path = os.path.join(cwd, "ccd_info.cfg")
            if data is None:
                os.unlink(path)
            else:
                with open(path, "wb") as f:
                    f.write(data)
            status, out, err = run([CCDINFO], cwd)
            check((status, out, err) == (255, expected, ""),
                  "ccdinfo on a %s file: %d %r %r" % (what, status, out, err))

        status, out, err = run([CCDINFO, "--verbose"], cwd)
        check((status, out, err) == (2, "", "ccdinfo: unknown option '--verbose'\n"
                                     "usage: ccdinfo [--dump] [FILE]\n"),
              "ccdinfo with an unknown option: %d %r" % (status, err))
    print("%d failed" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
