"""Helpers for the tests of the pixel values in the window's title: an
image of distinct signed samples in either byte order, and polling of the
title as the window system reports it."""

import os
import struct
import time

from morvik_session import Failure

WIDTH, HEIGHT = 700, 600


def sample(i, j):
    """Distinct, signed values, negative ones included."""
    return ((i * 37 + j * 101) % 65536) - 32768


def write_image(path, motorola, header=0):
    form = ">%dh" if motorola else "<%dh"
    with open(path, "wb") as f:
        f.write(b"\xa5" * header)
        for j in range(HEIGHT):
            f.write(struct.pack(form % WIDTH, *[sample(i, j) for i in range(WIDTH)]))


def title(viewer):
    return viewer.session.x_tool(["xdotool", "getwindowname", viewer.window]).stdout.decode(
        "utf-8", "replace").strip()


def wait_title(viewer, want, what, timeout=20):
    deadline = time.monotonic() + timeout
    got = None
    while time.monotonic() < deadline:
        if not viewer.alive():
            raise Failure("viewer exited while waiting for %s: %r" % (what, viewer.output()))
        got = title(viewer)
        if got == want:
            return
        time.sleep(0.05)
    raise Failure("%s: title %r, want %r" % (what, got, want))


def point(viewer, x, y):
    viewer.session.x_tool(["xdotool", "mousemove", "--window", viewer.window, str(x), str(y)])


def valued(name, i, j):
    return "Morvik - %s - (%d, %d) = %d" % (name, i, j, sample(i, j))


def expected(name, x, y, sx, sy):
    """The title with the pointer over screen pixel (sx, sy) of the window at
    image column x, row y: a value only over the 639 x 459 image pixels
    under the status rows, and only where the image has a sample."""
    if 0 <= sx < 639 and 20 <= sy < 479:
        i, j = x + sx, y + sy - 20
        if i < WIDTH and j < HEIGHT:
            return valued(name, i, j)
    return "Morvik - " + name
