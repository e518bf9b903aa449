"""Cursor mode: the inverting crosshair with its one-pixel gap, the status
row, moves, step changes, and leaving with `/` to the plain window."""

from morvik_session import (RawImage, WINDOW_ROWS, check, cursor_screen, exit_report, page,
                            run_test)


def body(args, s):
    s.start_x()
    path = s.make_sample("stars.raw", 1024, 2048, "M")
    image = RawImage(path, 1024, 2048, motorola=True)
    font = s.font()
    viewer = s.viewer(["M", 1024, 2048, "stars.raw", 0, 12])
    viewer.find_window()
    viewer.wait_for_screen(page(image, font, 0, 0), "first window")
    viewer.focus()
    # (keys, cursor column, cursor row, step) in image coordinates.
    steps = [
        ("+", 0, 0, 10),      # entry: the vertical line at column 0 is not drawn
        ("6", 10, 0, 10),
        ("2", 10, 10, 10),
        ("+", 10, 10, 20),
        ("2", 10, 30, 20),
        ("-", 10, 30, 10),
        ("-", 10, 30, 1),
        ("4", 9, 30, 1),
        ("8", 9, 29, 1),
        ("x", 9, 29, 1),      # not a cursor key
    ]
    for keys, xc, yc, step in steps:
        viewer.type(keys)
        viewer.wait_for_screen(cursor_screen(image, font, 0, 0, xc, yc, step),
                               "cursor at %d,%d step %d" % (xc, yc, step))
    viewer.type("/")
    viewer.wait_for_screen(page(image, font, 0, 0), "window after cursor mode")
    viewer.type("-")
    status = viewer.wait_exit()
    check(status == 0, "exit status %d" % status)
    want = exit_report("stars.raw", 1024, 2048, 0, 0, WINDOW_ROWS * 2048)
    check(viewer.output() == want, "exit report %r, want %r" % (viewer.output(), want))


run_test(body)
