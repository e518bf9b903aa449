"""A key pressed while the window is being drawn cuts the drawing short.

The image is a FIFO that the test feeds one row at a time, so the drawing is
as long as the test wants: the viewer draws what it was given and waits in
the read. Once the top of the window shows, `-` is typed; the test then
feeds further rows one by one and the viewer must quit after the row it is
reading, long before the window's 459 rows are all given."""

import os
import re
import subprocess
import time

from morvik_session import (MAXX, RGB, RawImage, WINDOW_ROWS, check, open_fifo_writer, page,
                            run_test)


def body(args, s):
    s.start_x()
    path = s.make_sample("stars.raw", 1024, 512, "M")
    image = RawImage(path, 1024, 512, motorola=True)
    fifo = os.path.join(s.tmp, "rows.fifo")
    os.mkfifo(fifo)
    viewer = s.viewer(["M", 1024, 4096, "rows.fifo", 0, 12])
    viewer.find_window()

    fd = open_fifo_writer(viewer, fifo, "the image")

    given = 0

    def give_row():
        nonlocal given
        row = image.samples[given]
        written = 0
        row_deadline = time.monotonic() + 20
        while written < len(row):
            check(time.monotonic() < row_deadline, "viewer stopped reading rows")
            try:
                written += os.write(fd, row[written:])
            except BlockingIOError:
                time.sleep(0.01)
        given += 1

    try:
        # Feed rows until the top of the window shows: the separator line and
        # the first image row.
        expected = page(image, s.font(), 0, 0)
        want_top = [b"".join(RGB[c] for c in expected.colours[y]) for y in (19, 20)]
        # A drawing is shown at a key test, one before each row, so a row
        # more may be needed before the first one shows.
        def top_shows_within(seconds):
            deadline = time.monotonic() + seconds
            while time.monotonic() < deadline:
                shot = viewer.capture()
                if (shot.row(19) == want_top[0]
                        and shot.row(20)[:3 * MAXX] == want_top[1][:3 * MAXX]):
                    return True
            return False

        while True:
            check(given < 100, "the top of the window never showed")
            give_row()
            if top_shows_within(1):
                break
        viewer.focus()
        viewer.type("-")
        # A row at a time, each followed by a wait for the run to end: the
        # key may reach the viewer late on a busy machine, and then costs a
        # few rows more, never the whole window.
        while viewer.alive() and given < WINDOW_ROWS:
            try:
                give_row()
            except BrokenPipeError:
                break
            try:
                viewer.proc.wait(timeout=1)
            except subprocess.TimeoutExpired:
                pass
        status = viewer.wait_exit()
    finally:
        os.close(fd)
    check(status == 0, "exit status %d" % status)
    check(given < WINDOW_ROWS, "the drawing was not cut short (%d rows read)" % given)
    report = viewer.output()
    check(re.fullmatch(r"file=rows\.fifo\nwidth=1024, height=4096\n"
                       r"min=0, max=4096, Min=0, Max=4096, MinColor=0, MaxColor=15\n"
                       r"coef=0\.003662\nx=0, y=0\nmaxx=639, maxy=479\nactual seek: -?\d+\n"
                       r"\n\nVersion of 1992/04/29\.\n\n", report) is not None,
          "exit report %r" % report)
    print("drawing stopped after %d of %d rows" % (given, WINDOW_ROWS))


run_test(body)
