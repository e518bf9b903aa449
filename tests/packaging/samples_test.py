#!/usr/bin/env python3
"""`make samples`: the README's sample images are all written, with the sizes
their examples give Morvik; and the FITS sample stores its counts as cameras
do, with BZERO = 32768, so that Morvik's ramp from -32768 shows what the same
star field shows as a raw file from 0.

Usage: samples_test.py --source SOURCE_DIR --bin BIN_DIR
"""

import argparse
import os
import sys
import struct

from packaging_support import check, finish, run

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import scratch_folder  # noqa: E402  (found through the path above)

BLOCK = 2880
# name: (width, height, header bytes); FITS data is padded to whole blocks.
SAMPLES = {"stars.raw": (1024, 4096, 0), "frame.raw": (1024, 1024, 0),
           "scan.raw": (1024, 4096, 512), "sky.fits": (800, 600, BLOCK)}


def fits_cards(data):
    header = data[:BLOCK]
    cards = [header[i:i + 80].decode("ascii") for i in range(0, BLOCK, 80)]
    values = {}
    for card in cards:
        if card[8:10] == "= ":
            values[card[:8].strip()] = card[10:].split("/")[0].strip()
    return cards, values


def check_fits_counts(make_sample, tmp):
    fits_path = os.path.join(tmp, "sky.fits")
    raw_path = os.path.join(tmp, "sky.raw")
    for out, extra in [(fits_path, ["--fits"]), (raw_path, ["--order", "M"])]:
        made = run([make_sample, "--out", out, "--width", "800", "--height", "600"] + extra)
        check(made.returncode == 0, "make_sample %s: %s" % (extra, made.stdout))
    with open(fits_path, "rb") as f:
        fits = f.read()
    with open(raw_path, "rb") as f:
        raw = f.read()
    cards, values = fits_cards(fits)
    check(any(c.startswith("END ") for c in cards), "one header block ends with END")
    for key, want in [("SIMPLE", "T"), ("BITPIX", "16"), ("NAXIS1", "800"), ("NAXIS2", "600"),
                      ("BSCALE", "1"), ("BZERO", "32768")]:
        check(values.get(key) == want, "%s = %r, want %s" % (key, values.get(key), want))
    check(len(fits) % BLOCK == 0, "FITS file of whole blocks: %d bytes" % len(fits))
    stored = struct.unpack(">480000h", fits[BLOCK:BLOCK + 960000])
    counts = struct.unpack(">480000h", raw)
    # The raw sample holds the count itself (up to 32767, where it is cut).
    wrong = [(i, s, c) for i, (s, c) in enumerate(zip(stored, counts))
             if c < 32767 and s != c - 32768]
    check(wrong == [], "FITS sample = count - 32768: first faults %s" % wrong[:3])
    check(min(counts) >= 0 and sum(1 for c in counts if c < 4096) > 400000,
          "the sky lies in counts 0 to 4095")


def check_make_samples(source, bin_dir, tmp):
    build = os.path.join(tmp, "build")
    os.mkdir(build)
    os.symlink(bin_dir, os.path.join(build, "bin"))
    made = run(["sh", os.path.join(source, "tools", "make-samples.sh"), build])
    check(made.returncode == 0, "make-samples.sh: %s%s" % (made.stdout, made.stderr))
    folder = os.path.join(build, "samples")
    written = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    check(written == sorted(SAMPLES), "samples written: %s" % written)
    for name, (width, height, header) in SAMPLES.items():
        path = os.path.join(folder, name)
        if os.path.exists(path):
            size = header + width * height * 2
            if name.endswith(".fits"):
                size = (size + BLOCK - 1) // BLOCK * BLOCK
            check(os.path.getsize(path) == size,
                  "%s: %d bytes, want %d" % (name, os.path.getsize(path), size))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--bin", required=True)
    args = parser.parse_args()
    with scratch_folder.scratch() as tmp:
        check_fits_counts(os.path.join(args.bin, "make_sample"), tmp)
        check_make_samples(args.source, args.bin, tmp)
    finish()


main()
