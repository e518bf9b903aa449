"""A file changed while the viewer waits for a key: the next page is drawn
from what the file holds now, not from the page drawn ahead of the key, and
the exit report's position is that of the last page shown."""

import os
import time

from morvik_session import (Failure, RawImage, WINDOW_ROWS, check, exit_report, page,
                            run_test)

HEADER = 512
WIDTH, HEIGHT = 1024, 1000
SETTLED_S = 0.2  # long enough that no rule of times takes the file for one changing


def wait_until_settled(path, timeout=30):
    """Until the file's last change is SETTLED_S old by its times."""
    deadline = time.monotonic() + timeout
    while time.time() - os.stat(path).st_ctime < SETTLED_S:
        if time.monotonic() > deadline:
            raise Failure("the file's change time never got old: " + path)
        time.sleep(0.02)


def window_offset(pid, path):
    """The file offset of the viewer's mapped window of `path`, or None."""
    real = os.path.realpath(path)
    with open("/proc/%d/maps" % pid) as maps:
        for line in maps:
            fields = line.split(None, 5)
            if len(fields) == 6 and fields[5].strip() == real:
                return int(fields[2], 16)
    return None


def wait_for_drawing_ahead(viewer, path, timeout=30):
    """Until the mapped window has moved off the first page: the page below
    it was drawn ahead while the viewer waits."""
    deadline = time.monotonic() + timeout
    while not window_offset(viewer.proc.pid, path):
        if not viewer.alive() or time.monotonic() > deadline:
            raise Failure("the viewer drew no page ahead")
        time.sleep(0.02)


def body(args, s):
    s.start_x()
    path = s.make_sample("intel.raw", WIDTH, HEIGHT, "I", ["--header", str(HEADER)])
    image = RawImage(path, WIDTH, HEIGHT, motorola=False, header=HEADER)
    font = s.font()
    wait_until_settled(path)
    viewer = s.viewer(["I", WIDTH, HEIGHT, "intel.raw", 0, 12, HEADER])
    viewer.find_window()
    viewer.wait_for_screen(page(image, font, 0, 0), "first window")
    wait_for_drawing_ahead(viewer, path)

    # The second page's samples change in place, by 2048 (8 greys), and the
    # change settles, so that only the file's bytes tell it apart.
    with open(path, "r+b") as f:
        for j in range(WINDOW_ROWS, 2 * WINDOW_ROWS):
            at = HEADER + j * WIDTH * 2
            f.seek(at)
            row = bytearray(f.read(WIDTH * 2))
            for i in range(1, len(row), 2):
                row[i] ^= 0x08
            f.seek(at)
            f.write(row)
    wait_until_settled(path)
    changed = RawImage(path, WIDTH, HEIGHT, motorola=False, header=HEADER)
    check(changed.samples[WINDOW_ROWS] != image.samples[WINDOW_ROWS], "the file did not change")

    viewer.focus()
    viewer.type("x")
    viewer.wait_for_screen(page(changed, font, 0, WINDOW_ROWS), "the changed second page")
    viewer.type("-")
    status = viewer.wait_exit()
    check(status == 0, "exit status %d" % status)
    want = exit_report("intel.raw", WIDTH, HEIGHT, 0, WINDOW_ROWS,
                       HEADER + 2 * WINDOW_ROWS * WIDTH * 2)
    check(viewer.output() == want, "exit report %r, want %r" % (viewer.output(), want))


run_test(body)
