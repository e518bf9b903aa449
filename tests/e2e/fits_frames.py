"""FITS frames for the morvik-fits window tests, written by hand: a header
of 80-character cards in 2880-byte blocks, then the pixels, big-endian."""

import array
import math
import struct
import sys


def card(key, value):
    if isinstance(value, bool):
        text = "T" if value else "F"
    elif isinstance(value, str):
        text = "'%-8s'" % value
    else:
        text = str(value)
    return ("%-8s= %20s" % (key, text)).ljust(80)


def write_fits(path, width, height, bitpix, value, extra=(), planes=None):
    """value(x, y) is the stored value at 0-based column x, row y; with
    `planes`, a cube of that many planes, value(x, y, p) at plane p."""
    cards = [card("SIMPLE", True), card("BITPIX", bitpix), card("NAXIS", 2 if planes is None else 3),
             card("NAXIS1", width), card("NAXIS2", height)]
    if planes is not None:
        cards.append(card("NAXIS3", planes))
    cards += [card(k, v) for k, v in extra]
    cards.append("END".ljust(80))
    header = "".join(cards)
    header += " " * (-len(header) % 2880)
    codes = {8: "B", 16: "h", 32: "i", -32: "f", -64: "d"}
    if planes is None:
        values = (value(x, y) for y in range(height) for x in range(width))
    else:
        values = (value(x, y, p) for p in range(planes) for y in range(height)
                  for x in range(width))
    data = array.array(codes[bitpix], values)
    if sys.byteorder == "little":
        data.byteswap()
    raw = data.tobytes()
    with open(path, "wb") as f:
        f.write(header.encode("ascii"))
        f.write(raw)
        f.write(b"\0" * (-len(raw) % 2880))


def view_samples(path):
    with open(path, "rb") as f:
        raw = f.read()
    return list(struct.unpack(">%dh" % (len(raw) // 2), raw))


NAN = math.nan
