"""The window's title shows the sample under the mouse pointer: the image
column and row and the value as the file stores it (signed, in the file's
byte order, behind its header). Over the status rows, the right-hand column
and the bottom row, and past the image's edge, it is the plain title; in
cursor mode, with the pointer off the image, it follows the crosshair."""

import os

from morvik_session import check, run_test
from title_values import (HEIGHT, WIDTH, expected, point, valued, wait_title,
                          write_image)


def by_byte_order(s):
    for name, order, header, x, y in (("m.raw", "M", 0, 0, 0), ("i.raw", "I", 512, 639, 100)):
        write_image(os.path.join(s.tmp, name), order == "M", header)
        s.x_tool(["xdotool", "mousemove", "0", "0"])  # off the window, which is centred
        viewer = s.viewer([order, WIDTH, HEIGHT, name, 0, 12, header, x, y])
        viewer.find_window()
        wait_title(viewer, "Morvik - " + name, name + ": before the pointer comes")
        # The last two of the Intel image's window are past its right edge.
        for sx, sy in ((5, 25), (40, 20), (60, 478), (300, 10), (20, 19), (639, 100),
                       (30, 479), (100, 100), (638, 300)):
            point(viewer, sx, sy)
            wait_title(viewer, expected(name, x, y, sx, sy),
                       "%s: pointer at (%d, %d)" % (name, sx, sy))
        viewer.focus()
        viewer.type("-")
        check(viewer.wait_exit() == 0, name + ": exit status")


def type_keys(viewer, text):
    # "--" first, so that a text starting with "-" is not read as an option.
    viewer.session.x_tool(["xdotool", "type", "--delay", "30", "--", text])


def cursor_mode(s):
    name = "m.raw"
    viewer = s.viewer(["M", WIDTH, HEIGHT, name, 0, 12])
    viewer.find_window()
    viewer.focus()
    # The title shows a value once the row is drawn; this one is refreshed
    # when the first drawing completes.
    point(viewer, 100, 100)
    wait_title(viewer, valued(name, 100, 80), "pointer before cursor mode")
    viewer.type("+")
    # Off the image the crosshair shows (so cursor mode has begun); the
    # pointer over the image still wins.
    point(viewer, 100, 5)
    wait_title(viewer, valued(name, 0, 0), "crosshair at entry")
    point(viewer, 100, 100)
    wait_title(viewer, valued(name, 100, 80), "pointer in cursor mode")
    point(viewer, 100, 5)
    wait_title(viewer, valued(name, 0, 0), "crosshair with the pointer off the image")
    for keys, at in (("6", (10, 0)), ("2", (10, 10)), ("+6", (30, 10)), ("-4", (20, 10))):
        type_keys(viewer, keys)
        wait_title(viewer, valued(name, *at), "crosshair after %r" % keys)
    viewer.type("/")
    wait_title(viewer, "Morvik - " + name, "after cursor mode")
    viewer.type("-")
    check(viewer.wait_exit() == 0, "cursor: exit status")

    # The Intel image's window at column 639 holds its last 61 columns; the
    # crosshair moves on past them, where there is no value.
    name = "i.raw"
    viewer = s.viewer(["I", WIDTH, HEIGHT, name, 0, 12, 512, 639, 100])
    viewer.find_window()
    viewer.focus()
    # A value from the last row: the first drawing is complete.
    point(viewer, 10, 478)
    wait_title(viewer, valued(name, 649, 558), "Intel pointer on the last row")
    point(viewer, 100, 5)
    wait_title(viewer, "Morvik - " + name, "Intel pointer over the status row")
    viewer.type("+")
    wait_title(viewer, valued(name, 639, 100), "Intel crosshair at entry")
    viewer.type("666666")
    wait_title(viewer, valued(name, 699, 100), "Intel crosshair at the last column")
    viewer.type("6")
    wait_title(viewer, "Morvik - " + name, "Intel crosshair past the edge")
    viewer.type("/-")
    check(viewer.wait_exit() == 0, "Intel cursor: exit status")


def body(args, s):
    s.start_x()
    by_byte_order(s)
    cursor_mode(s)


run_test(body)
