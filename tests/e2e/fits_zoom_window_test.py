"""Zoom and pan in a morvik-fits window: the wheel zooms about the pointer
(the pixel under it read from the title), 1 shows a 4096 x 4096 frame's own
pixels, paging at one sample a pixel reaches a 6248-wide frame's right
edge, a drag of 100 pixels moves the picture 100 pixels and a middle click
centres the pixel under the pointer."""

import os
import re
import time

from fits_frames import write_fits
from morvik_session import Failure, check, grey8, ramp_colour, run_test
from title_values import point, title

TOP = 20  # the first image row on the screen


def textured(x, y):
    """Values 0 .. 4095 with a square of 0 and one of 4095 at the first
    columns, whole in any even block up to 16: --minmax gives min 0, exp
    12 at any such factor."""
    if x < 16 and y < 32:
        return 0 if y < 16 else 4095
    return (x * 7 + y * 13) % 4096


def pixel_in_title(viewer):
    m = re.search(r"\(([0-9.]+, [0-9.]+)\) = ", title(viewer))
    return m.group(1) if m else None


def wait_pixel(viewer, want, what, timeout=20):
    deadline = time.monotonic() + timeout
    got = None
    while time.monotonic() < deadline:
        check(viewer.alive(), "viewer exited while waiting for %s: %r" % (what, viewer.output()))
        got = pixel_in_title(viewer)
        if got == want:
            return
        time.sleep(0.05)
    raise Failure("%s: the title %r names pixel %r, want %r" % (what, title(viewer), got, want))


def window_colours(width, height, x, y, points):
    """What screen points show of a frame at one sample a pixel from window
    position (x, y): 8-bit greys, black beyond the frame."""
    want = {}
    for sx, sy in points:
        fx, fy = x + sx, height - 1 - (y + sy - TOP)
        inside = fx < width and fy >= 0
        want[(sx, sy)] = grey8(ramp_colour(textured(fx, fy), 0, 12) if inside else 0)
    return want


def wait_colours(viewer, want, what, timeout=30):
    deadline = time.monotonic() + timeout
    got = None
    while time.monotonic() < deadline:
        check(viewer.alive(), "viewer exited while waiting for %s: %r" % (what, viewer.output()))
        shot = viewer.capture()
        got = {p: shot.pixel(*p)[0] for p in want}
        if got == want:
            return
        time.sleep(0.05)
    bad = {p: (got[p], want[p]) for p in want if got[p] != want[p]}
    raise Failure("%s: %d of %d points differ (got, want): %r"
                  % (what, len(bad), len(want), dict(list(bad.items())[:6])))


# Points spread over the image window.
GRID = [(sx, TOP + sy) for sx in range(0, 639, 37) for sy in range(0, 459, 29)]


def zoom_about_pointer(s):
    write_fits(os.path.join(s.tmp, "f.fits"), 1300, 1000, 16, textured)
    # The pointer starts outside the window, so that it enters it.
    s.x_tool(["xdotool", "mousemove", "0", "0"])
    viewer = s.viewer(["--minmax", "f.fits"])
    viewer.find_window()
    viewer.focus()
    # Column 500, row 100 of the window: FITS (501, 900).
    point(viewer, 500, TOP + 100)
    wait_pixel(viewer, "501, 900", "as it is")
    s.x_tool(["xdotool", "click", "4"])  # wheel up: each pixel twice
    # Zoomed about the pointer, its pixel stays under it, and the pixel left
    # of it on the screen is the same pixel's other copy.
    point(viewer, 499, TOP + 100)
    wait_pixel(viewer, "501, 900", "left of the pointer after the wheel up")
    point(viewer, 500, TOP + 100)
    wait_pixel(viewer, "501, 900", "under the pointer after the wheel up")
    s.x_tool(["xdotool", "click", "5"])  # wheel down: as it is again
    point(viewer, 499, TOP + 100)
    wait_pixel(viewer, "500, 900", "left of the pointer after the wheel down")

    # A drag from (300, 200) to (200, 150): the picture moves 100 left and
    # 50 up with the pointer, the window to (100, 50).
    s.x_tool(["xdotool", "mousemove", "--window", viewer.window, "300", str(TOP + 200)])
    s.x_tool(["xdotool", "mousedown", "1"])
    for step in range(1, 11):
        s.x_tool(["xdotool", "mousemove", "--window", viewer.window, str(300 - 10 * step),
                  str(TOP + 200 - 5 * step)])
    s.x_tool(["xdotool", "mouseup", "1"])
    wait_colours(viewer, window_colours(1300, 1000, 100, 50, GRID), "after the drag")

    # A middle click at (400, 300): that pixel, column 500, row 330 of the
    # frame from the top (FITS (501, 670)), to the centre (319, 229).
    point(viewer, 400, TOP + 280)
    wait_pixel(viewer, "501, 670", "before the middle click")
    s.x_tool(["xdotool", "click", "2"])
    point(viewer, 319, TOP + 229)
    wait_pixel(viewer, "501, 670", "at the centre after the middle click")
    viewer.type("-")
    check(viewer.wait_exit() == 0, "zoom: exit status %r" % viewer.output())
    out = viewer.output()
    check("x=181, y=101" in out, "the window after the middle click: %r" % out)


def one_on_a_large_frame(s):
    write_fits(os.path.join(s.tmp, "large.fits"), 4096, 4096, 16, textured)
    s.x_tool(["xdotool", "mousemove", "0", "0"])
    viewer = s.viewer(["--minmax", "large.fits"])
    viewer.find_window()
    viewer.focus()
    viewer.type("1")
    # Blocks of 2 first; 1 keeps the centre block's centre, pixel (639,
    # 459) from the top-left, at the centre (319, 229): the window at (320,
    # 230).
    wait_colours(viewer, window_colours(4096, 4096, 320, 230, GRID), "1 on 4096 x 4096")
    viewer.type("-")
    check(viewer.wait_exit() == 0, "large: exit status %r" % viewer.output())


def paging_a_wide_frame(s):
    write_fits(os.path.join(s.tmp, "wide.fits"), 6248, 100, 16, textured)
    viewer = s.viewer(["--minmax", "wide.fits"])
    viewer.find_window()
    viewer.focus()
    # Blocks of 4 first; 1 puts pixel 1278 at the centre (x = 959), and
    # eight d's page to 959 + 8 x 639 = 6071: the last 177 columns.
    viewer.type("1dddddddddd")
    edge = [(sx, TOP + sy) for sx in (0, 50, 120, 175, 176, 177, 178, 300, 638)
            for sy in (0, 40, 99, 100, 200)]
    wait_colours(viewer, window_colours(6248, 100, 6071, 0, edge), "the right edge")
    viewer.type("-")
    check(viewer.wait_exit() == 0, "wide: exit status %r" % viewer.output())
    out = viewer.output()
    check("x=6071, y=0" in out, "the window at the right edge: %r" % out)


def body(args, s):
    s.start_x()
    zoom_about_pointer(s)
    one_on_a_large_frame(s)
    paging_a_wide_frame(s)


run_test(body)
