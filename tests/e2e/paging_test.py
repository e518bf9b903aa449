"""Paging in every direction on an Intel image behind a header: each window
pixel for pixel, refused moves, an arrow key that moves nothing, and the
report of the last position."""

from morvik_session import (RawImage, WINDOW_ROWS, check, exit_report, page, run_test)

HEADER = 512
WIDTH, HEIGHT = 1024, 1000


def body(args, s):
    s.start_x()
    path = s.make_sample("intel.raw", WIDTH, HEIGHT, "I", ["--header", str(HEADER)])
    image = RawImage(path, WIDTH, HEIGHT, motorola=False, header=HEADER)
    font = s.font()
    viewer = s.viewer(["I", WIDTH, HEIGHT, "intel.raw", 0, 12, HEADER])
    viewer.find_window()
    viewer.wait_for_screen(page(image, font, 0, 0), "first window")
    viewer.focus()
    # (keys typed, window position after them); a refused move stays put.
    steps = [
        ("d", (639, 0)),      # right
        ("D", (639, 0)),      # 1278 is not below 1024: refused
        ("2", (639, 459)),    # down
        ("x", (639, 918)),    # down to the last, partly filled window
        ("X", (639, 918)),    # 1377 is beyond the image: refused
        ("q", (0, 918)),      # left
        ("4", (0, 918)),      # refused at the left edge
        ("z", (0, 459)),      # up
        ("8", (0, 0)),        # up
        ("Z", (0, 0)),        # refused at the top
        ("6", (639, 0)),      # right by the digit key
    ]
    for keys, (x, y) in steps:
        viewer.type(keys)
        viewer.wait_for_screen(page(image, font, x, y), "window at %d,%d after %s" % (x, y, keys))
    viewer.key("Up", "Next", "F1")   # extended keys redraw without moving
    viewer.wait_for_screen(page(image, font, 639, 0), "window after extended keys")
    viewer.type("-")
    status = viewer.wait_exit()
    check(status == 0, "exit status %d" % status)
    want = exit_report("intel.raw", WIDTH, HEIGHT, 639, 0, HEADER + WINDOW_ROWS * WIDTH * 2)
    check(viewer.output() == want, "exit report %r, want %r" % (viewer.output(), want))


run_test(body)
