#!/usr/bin/env python3
"""Runs the built kaldrone and sorvante with piped standard input and checks
their dialogue, their exit statuses and the configuration file they leave.

Usage: programs_e2e.py <kaldrone> <sorvante>

The calibration times real bursts on this machine, so the counts it finds
are not known beforehand: a run is checked against the file it wrote. A
measurement disturbed by chance is taken again, so a run must succeed.
"""

import os
import re
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import scratch_folder  # noqa: E402  (found through the path above)

PAUSE = "Press Return to continue...\n"
FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAIL:", what)


def run(program, args, stdin_text, cwd):
    result = subprocess.run([program] + args, input=stdin_text.encode(), cwd=cwd,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    return result.returncode, result.stdout.decode(), result.stderr.decode()


def after_pause(text):
    at = text.find(PAUSE)
    return text[at + len(PAUSE):] if at >= 0 else None


DIALOGUE_START = (
    "\nEnter latitude in DD.MMSSss\n"
    "  Example: 45.5959\n"
    "  Enter value (-90.00 < x < 90.00) -> "
    "  Enter value (-90.00 < x < 90.00) -> "
    "\nEnter East Longitude in DD.MMSSss\n"
    "  Example: -120.5959\n"
    "  Enter value (-180.00 < x < 180.00) -> "
    "\nEnter timezone difference to UT in hours\n"
    "  Example: PST=-8.0, PDT=-7.0, EDT=-4.0\n"
    "  Enter value (-12.00 < x < 12.00) -> "
    "  Enter value (-12.00 < x < 12.00) -> "
    "\nEnter printer port hex address\n"
    "  Example (for LPT1): 0x378\n"
    "  Enter print port address -> "
    "  Enter print port address -> "
    "\nEnter amplifier settling time in microseconds.\n"
    "  Example: 5.0\n"
    "  Enter value (0.00 < x < 20.00) -> "
    "\nEnter ADC conversion time in microseconds.\n"
    "  Example: 10.0\n"
    "  Enter value (0.00 < x < 100.00) -> "
    "\n****** Calculating timing parameters *******\n\n"
    "*** Important!! Not not move the mouse\n"
    "*** or press any keys since this causes\n"
    "*** interrupts, affecting timing results\n\n"
    "Determining system speed pass 1...\n\n"
    "Determining loop time...\n\n"
    "Determining system speed pass 2...\n\n"
    "Determining count time...\n\n")

REPORT = re.compile(
    r"Writing out CCD config file 'CCD_INFO.CFG'\n\n"
    r"Verifing config file 'CCD_INFO.CFG'\n\n"
    r"Config file Settings\n"
    r"  Latitude     : (\S+)\n"
    r"  Longitude    : (\S+)\n"
    r"  TimeZone     : (\S+)\n"
    r"  SettleDelay  : (-?\d+)\n"
    r"  ConvertDelay : (-?\d+)\n"
    r"  Port address : 0x([0-9a-f]+)\n"
    r"Program 'kaldrone' complete sucessfully\n\Z")


def test_kaldrone_full_dialogue(kaldrone):
    with scratch_folder.scratch() as cwd:
        # Return alone at the pause; the latitude (91), the time zone (nan)
        # and the port (an empty line) are each asked a second time.
        stdin_text = "\n91\n37.3\n-120.5959\nnan\n-8\n\n378\n5\n10\n"
        status, out, err = run(kaldrone, [], stdin_text, cwd)
        check(err == "", "kaldrone writes nothing on standard error")
        check(out.startswith("KALDRONE version 0.90,  printer port "),
              "kaldrone notice first line: " + out.split("\n", 1)[0])
        rest = after_pause(out)
        check(rest is not None, "kaldrone pauses")
        rest = rest or ""
        check(rest.startswith(DIALOGUE_START), "kaldrone dialogue up to the calibration:\n" + rest)
        tail = rest[len(DIALOGUE_START):]
        path = os.path.join(cwd, "ccd_info.cfg")
        if status == 0:
            m = REPORT.match(tail)
            check(m is not None, "kaldrone report:\n" + tail)
            check(os.path.getsize(path) == 32, "ccd_info.cfg is 32 bytes")
            with open(path, "rb") as f:
                words = struct.unpack("<8i", f.read())
            check(os.listdir(cwd) == ["ccd_info.cfg"], "only ccd_info.cfg is left behind")
            if m:
                lat, lon, tz, settle, convert, port = m.groups()
                check(words[0] == 1, "Tag is 1")
                check(words[1] == -120595900 and lon == "-120.595900", "longitude " + lon)
                check(words[2] == 37299999 and lat == "37.299999", "latitude " + lat)
                check(words[3] == -8000000 and tz == "-8.000000", "time zone " + tz)
                check(words[4] == 0x378 and port == "378", "port " + port)
                check(words[5] >> 16 == 0 and words[6] >> 16 == 0, "counts have high 16 bits 0")
                check(struct.unpack("<h", struct.pack("<H", words[5]))[0] == int(settle),
                      "SettleDelay in the file matches the report")
                check(struct.unpack("<h", struct.pack("<H", words[6]))[0] == int(convert),
                      "ConvertDelay in the file matches the report")
                check(words[5] >= 1 and words[6] >= words[5],
                      "plausible counts: 1 <= settle %d <= convert %d" % (words[5], words[6]))
                check((sum(words[:7]) & 0xFFFFFFFF) == (words[7] & 0xFFFFFFFF),
                      "checksum is the sum of words 0 to 6")
            print("kaldrone counts: SettleDelay %d, ConvertDelay %d" % (words[5], words[6]))
        else:
            # A calibration measures again until its result means something.
            check(False, "kaldrone status %d:\n%s" % (status, tail))


def test_kaldrone_pause_takes_one_character(kaldrone):
    with scratch_folder.scratch() as cwd:
        # "4" goes to the pause, "5.5" answers the latitude at once.
        status, out, _ = run(kaldrone, [], "45.5\n-120\n-8\n0x378\n5\n10\n", cwd)
        rest = after_pause(out) or ""
        check(rest.count("  Enter value (-90.00 < x < 90.00) -> ") == 1,
              "the latitude is asked once")
        check(status == 0, "kaldrone status %d" % status)
        check("  Latitude     : 5.500000\n" in rest, "latitude 5.5 from the paused line")
        with open(os.path.join(cwd, "ccd_info.cfg"), "rb") as f:
            check(struct.unpack("<8i", f.read())[2] == 5500000, "latitude word 5 500 000")


def test_kaldrone_end_of_input(kaldrone):
    for stdin_text in ["", "\n", "\n45\n-120\n-8\n", "\n45\n-120\n-8\n\n", "\n45\n-120\n-8\n378\n5\n"]:
        with scratch_folder.scratch() as cwd:
            status, out, _ = run(kaldrone, [], stdin_text, cwd)
            check(status == 255, "kaldrone at end of input %r: status %d" % (stdin_text, status))
            check(out.endswith("Error: end of input\n"),
                  "kaldrone at end of input %r says so: %r" % (stdin_text, out[-60:]))
            check(os.listdir(cwd) == [], "no file at end of input %r" % stdin_text)


SORVANTE_HEAD = "\nSORVANTE version 1.10,  printer port "
USAGE = "Usage: pelgrane <delay_count> <num_of_loops>\n"
COUNT = "Error: Wrong number of args\n"
DELAY = "Error: 'delay_count' must in range 0 to 1000\n"
LOOPS = "Error: 'num_of_loops' must in range 1 to 60000\n"


def test_sorvante_usage_errors(sorvante):
    cases = [
        (["1001", "10"], DELAY + USAGE),
        (["-1", "10"], DELAY + USAGE),
        (["10", "0"], LOOPS + USAGE),
        (["10", "60001"], LOOPS + USAGE),
        (["1001", "0"], DELAY + LOOPS + USAGE),
        ([], COUNT + USAGE),
        (["10"], COUNT + USAGE),
        (["10", "20", "30"], COUNT + USAGE),
    ]
    with scratch_folder.scratch() as cwd:
        for args, expected in cases:
            status, out, err = run(sorvante, args, "\n", cwd)
            check(status == 255, "sorvante %s: status %d" % (args, status))
            check(out.startswith(SORVANTE_HEAD), "sorvante %s notice" % args)
            check(after_pause(out) == expected, "sorvante %s: %r" % (args, after_pause(out)))
            check(err == "", "sorvante writes nothing on standard error")
        check(os.listdir(cwd) == [], "sorvante writes no file")


def test_sorvante_measures(sorvante):
    line = re.compile(r"Time per loop with index (\d+) = (\d+\.\d{6}) us\n"
                      r"Total time elapsed = (\d+\.\d{6})\n\Z")
    for args, stdin_text in [(["0", "1000"], "\n"), (["50", "2000"], "x\n"), (["7", "1"], "")]:
        with scratch_folder.scratch() as cwd:
            status, out, _ = run(sorvante, args, stdin_text, cwd)
            check(status == 0, "sorvante %s: status %d" % (args, status))
            m = line.match(after_pause(out) or "")
            check(m is not None, "sorvante %s report: %r" % (args, after_pause(out)))
            if m:
                check(m.group(1) == args[0], "sorvante %s shows its index" % args)
                # Both times come from whole ticks: elapsed = n / 18.2 for some n.
                ticks = float(m.group(3)) * 18.2
                check(abs(ticks - round(ticks)) < 1e-3, "elapsed time is whole ticks")
                print("sorvante %s: %s us per write, %s s" % (args, m.group(2), m.group(3)))


def main():
    kaldrone, sorvante = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    test_kaldrone_full_dialogue(kaldrone)
    test_kaldrone_pause_takes_one_character(kaldrone)
    test_kaldrone_end_of_input(kaldrone)
    test_sorvante_usage_errors(sorvante)
    test_sorvante_measures(sorvante)
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        return 1
    print("all end-to-end checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
