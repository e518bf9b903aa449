#!/usr/bin/env python3
"""sorvante's command line at and around every bound, with signs, numbers
that overflow 32 bits and text that is no number, on the built program.

Usage: sorvante_args.py <sorvante>

Each number is read as a 32-bit decimal that wraps, of which the low 16
bits are kept unsigned; the delay count must then be 0..1000 and the loop
count 1..60000. The measuring runs are kept short (few loops or no wait).
"""

import subprocess
import sys

SORVANTE = sys.argv[1]
PAUSE = "Press Return to continue...\n"
WRONG_COUNT = "Error: Wrong number of args\n"
DELAY = "Error: 'delay_count' must in range 0 to 1000\n"
LOOPS = "Error: 'num_of_loops' must in range 1 to 60000\n"
USAGE = "Usage: pelgrane <delay_count> <num_of_loops>\n"

# Arguments, then the delay count a measurement shows, or the messages.
CASES = [
    (["0", "1"], 0),
    (["1000", "1"], 1000),
    (["1001", "1"], [DELAY]),
    (["999", "1"], 999),
    (["-1", "1"], [DELAY]),               # 65535
    (["-0", "1"], 0),
    (["+7", "1"], 7),
    ([" \t\n\v\f\r7", "1"], 7),           # all the blanks before a number
    (["7abc", "1"], 7),
    (["abc", "1"], 0),                    # no digits: 0
    (["", "1"], 0),
    (["- 5", "1"], 0),                    # the sign must touch the digits
    (["--5", "1"], 0),
    (["0x10", "1"], 0),
    (["65536", "1"], 0),                  # low 16 bits
    (["66536", "1"], 1000),
    (["66537", "1"], [DELAY]),
    (["-64536", "1"], 1000),              # -64536 = 1000 - 65536
    (["-64537", "1"], 999),
    (["-64535", "1"], [DELAY]),
    (["4294967296", "1"], 0),             # 2^32 wraps to 0
    (["4294968296", "1"], 1000),          # 2^32 + 1000
    (["4294968297", "1"], [DELAY]),
    (["99999999999999999999", "1"], [DELAY]),  # wraps to 1661992959: low 16 bits 65535
    (["0", "0"], [LOOPS]),
    (["0", "60000"], 0),
    (["0", "60001"], [LOOPS]),
    (["0", "59999"], 0),
    (["0", "65535"], [LOOPS]),
    (["0", "65536"], [LOOPS]),            # 0
    (["0", "65537"], 0),                  # 1
    (["0", "-65535"], 0),                 # 1
    (["0", "-1"], [LOOPS]),
    (["0", "-5536"], 0),                  # 60000
    (["0", "-5535"], [LOOPS]),            # 60001
    (["0", "abc"], [LOOPS]),
    (["0", "4294967297"], 0),             # 2^32 + 1
    (["1001", "0"], [DELAY, LOOPS]),
    (["-1", "-1"], [DELAY, LOOPS]),
    ([], [WRONG_COUNT]),
    (["10"], [WRONG_COUNT]),
    (["1001"], [WRONG_COUNT]),            # a lone argument is not range-checked
    (["10", "20", "30"], [WRONG_COUNT]),
    (["1001", "0", "5"], [WRONG_COUNT, DELAY, LOOPS]),
]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


for args, expected in CASES:
    p = subprocess.run([SORVANTE] + args, input=b"\n", stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=60)
    out = p.stdout.decode(errors="replace")
    at = out.find(PAUSE)
    rest = out[at + len(PAUSE):] if at >= 0 else None
    name = "sorvante %r" % args
    check(p.stderr == b"", name + ": nothing on standard error")
    check(rest is not None, name + ": the notice and its pause come first")
    if rest is None:
        continue
    if isinstance(expected, int):
        lines = rest.split("\n")
        check(p.returncode == 0, name + ": status 0 (got %d)" % p.returncode)
        check(len(lines) == 3 and lines[2] == "" and
              lines[0].startswith("Time per loop with index %d = " % expected) and
              lines[0].endswith(" us") and lines[1].startswith("Total time elapsed = "),
              name + ": measures with delay count %d: %r" % (expected, rest))
    else:
        check(p.returncode == 255, name + ": status 255 (got %d)" % p.returncode)
        check(rest == "".join(expected) + USAGE, name + ": messages %r" % rest)

print("%d cases, %d failed checks" % (len(CASES), len(failures)))
sys.exit(1 if failures else 0)
