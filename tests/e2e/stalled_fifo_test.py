"""A FIFO whose writer stalls in the middle of a row: while the viewer waits
for the rest of the row, closing the window or typing `-` ends the run at
once with the exit report (status 0); another key is handled as during a
drawing: `x` pages down at once, and the rows the writer sends later are
drawn in the new window, whole, from the row that was cut."""

import os
import time

from morvik_session import RawImage, check, exit_report, open_fifo_writer, page, run_test

ROWS_BEFORE_STALL = 10
ROW_BYTES = 2048


class Shifted:
    """The rows a stream gives a window at row `top`: image rows from `first`
    on, `count` of them."""

    def __init__(self, image, top, first, count):
        self.width, self.motorola = image.width, image.motorola
        self.height = top + count
        self.samples = [None] * top + image.samples[first:first + count]


def write_all(fd, data):
    deadline = time.monotonic() + 20
    while data:
        check(time.monotonic() < deadline, "viewer stopped reading rows")
        try:
            data = data[os.write(fd, data):]
        except BlockingIOError:
            time.sleep(0.01)


def body(args, s):
    s.start_x()
    path = s.make_sample("stars.raw", 1024, 512, "M")
    image = RawImage(path, 1024, 512, motorola=True)
    data = b"".join(image.samples)
    fifo = os.path.join(s.tmp, "stalled.fifo")
    os.mkfifo(fifo)
    stall_at = ROWS_BEFORE_STALL * ROW_BYTES + ROW_BYTES // 2
    drawn_before_stall = Shifted(image, 0, 0, ROWS_BEFORE_STALL)

    for how in ("close", "-", "x"):
        viewer = s.viewer(["M", 1024, 4096, "stalled.fifo", 0, 12])
        viewer.find_window()
        fd = open_fifo_writer(viewer, fifo, "the image")
        try:
            write_all(fd, data[:stall_at])
            viewer.wait_for_screen(page(drawn_before_stall, s.font(), 0, 0),
                                   "%s: the rows before the stall" % how)
            if how == "close":
                viewer.request_close()
            else:
                viewer.focus()
                viewer.type(how)
            if how == "x":
                # Paged down while the row is still held back...
                viewer.wait_for_screen(page(Shifted(image, 459, 0, 0), s.font(), 0, 459),
                                       "x: the new window before the writer goes on")
                # ...and the writer's rows go on from the one it cut.
                more = 30
                write_all(fd, data[stall_at:(ROWS_BEFORE_STALL + more) * ROW_BYTES])
                viewer.wait_for_screen(
                    page(Shifted(image, 459, ROWS_BEFORE_STALL, more), s.font(), 0, 459),
                    "x: the rows sent after the stall")
                viewer.type("-")
            status = viewer.wait_exit()
        finally:
            os.close(fd)
        check(status == 0, "%s: exit status %d" % (how, status))
        want = exit_report("stalled.fifo", 1024, 4096, 0, 459 if how == "x" else 0, -1)
        check(viewer.output() == want, "%s: %r, want %r" % (how, viewer.output(), want))


run_test(body)
