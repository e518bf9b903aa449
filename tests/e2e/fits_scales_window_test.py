"""Scales in a real morvik-fits window: c steps through linear, sqrt, log,
asinh and histogram equalisation and round to linear, C steps back; the
title names the scale after the value, and each sample's grey is the one
worked out here from the scale's formula. A 16-bit frame in limits Morvik's
ramp holds is read where it lies, and through a view in the other scales."""

import math
import os
import time

from fits_frames import write_fits
from morvik_session import Failure, check, grey8, ramp_colour, run_test
from title_values import point, wait_title

WIDTH, HEIGHT = 20, 10
LOW, HIGH = 0, 4096  # --limits: 2^12 wide from 0, which the ramp holds


def value(x, y):
    return (x + WIDTH * y) * 20


CURVES = {
    "linear": lambda t: t,
    "sqrt": math.sqrt,
    "log": lambda t: math.log10(1000 * t + 1) / math.log10(1000),
    "asinh": lambda t: math.asinh(10 * t) / 3,
}

ALL = [value(x, y) for y in range(HEIGHT) for x in range(WIDTH)]


def place(scale, v):
    """Where a value stands on the scale, 0 to 1."""
    if scale == "histeq":
        inside = [a for a in ALL if LOW <= a <= HIGH]
        return sum(1 for a in inside if a <= v) / len(inside)
    t = min(1.0, max(0.0, (v - LOW) / (HIGH - LOW)))
    return min(1.0, CURVES[scale](t))


def grey(scale, v):
    if scale == "linear":
        # Read where it lies, through Morvik's ramp from 0, 2^12 wide.
        return ramp_colour(v, LOW, 12)
    # A view's samples 0 .. 4095 through the ramp from 0, 2^12 wide.
    return ramp_colour(int(math.floor(4095 * place(scale, v) + 0.5)), 0, 12)


# Screen points inside the picture, and the frame pixel each shows: FITS row
# 10 at screen row 20.
POINTS = [(i, 20 + j) for i in (0, 5, 11, 19) for j in (0, 3, 6, 9)]


def frame_pixel(sx, sy):
    return sx, HEIGHT - 1 - (sy - 20)


def wait_greys(viewer, scale, timeout=20):
    want = {p: grey8(grey(scale, value(*frame_pixel(*p)))) for p in POINTS}
    check(len(set(want.values())) >= 6, "%s: the points tell the scales apart" % scale)
    deadline = time.monotonic() + timeout
    got = None
    while time.monotonic() < deadline:
        check(viewer.alive(), "viewer exited in %s: %r" % (scale, viewer.output()))
        shot = viewer.capture()
        got = {p: shot.pixel(*p)[0] for p in POINTS}
        if got == want:
            return
        time.sleep(0.05)
    raise Failure("%s: pixels %r, want %r" % (scale, got, want))


def show_scale(s, viewer, scale, name):
    # The pointer on screen (3, 21) is FITS (4, 9).
    point(viewer, 3, 21)
    words = "" if scale == "linear" else " - " + scale
    wait_title(viewer, "Morvik - %s - (4, 9) = %d%s" % (name, value(3, 8), words),
               "title in " + scale)
    s.x_tool(["xdotool", "mousemove", "0", "0"])
    wait_greys(viewer, scale)


def body(args, s):
    s.start_x()
    name = "s.fits"
    write_fits(os.path.join(s.tmp, name), WIDTH, HEIGHT, 16, value)
    s.x_tool(["xdotool", "mousemove", "0", "0"])
    viewer = s.viewer(["--limits", "%d,%d" % (LOW, HIGH), name])
    viewer.find_window()
    wait_title(viewer, "Morvik - " + name, "first")
    wait_greys(viewer, "linear")
    viewer.focus()
    for scale in ("sqrt", "log", "asinh", "histeq", "linear"):
        viewer.type("c")
        show_scale(s, viewer, scale, name)
    viewer.type("C")
    show_scale(s, viewer, "histeq", name)
    viewer.type("C")
    show_scale(s, viewer, "asinh", name)
    viewer.type("-")
    check(viewer.wait_exit() == 0, "exit status %r" % viewer.output())
    out = viewer.output()
    check("Morvik M 20 10 s.fits 0 12 2880" in out, "read where it lies: %r" % out)


run_test(body)
