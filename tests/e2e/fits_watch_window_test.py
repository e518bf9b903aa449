"""morvik-fits --watch DIR through a real window: the last frame of the
folder shown at the start, a frame written in place and one renamed into
the folder each shown once closed, a frame that is not FITS said and
skipped with the last good frame kept, an empty folder's plain title until
its first frame, and the folder removed said in one line, its frames passed
by the steps after it."""

import os
import shutil
import time

from fits_frames import write_fits
from morvik_session import check, run_test
from title_values import point, wait_title


def ramp(base):
    return lambda x, y: base + x + 20 * y


def wait_output(viewer, text, what, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if text in viewer.output():
            return
        check(viewer.alive(), "viewer exited while waiting for %s: %r" % (what, viewer.output()))
        time.sleep(0.05)
    check(False, "%s: output %r" % (what, viewer.output()))


def follow_a_folder(s):
    night = os.path.join(s.tmp, "night")
    os.mkdir(night)
    write_fits(os.path.join(night, "a.fits"), 20, 10, 16, ramp(100))
    write_fits(os.path.join(night, "b.fits"), 20, 10, 16, ramp(200))
    s.x_tool(["xdotool", "mousemove", "0", "0"])
    viewer = s.viewer(["--watch", "night"])
    viewer.find_window()
    wait_title(viewer, "Morvik - night/b.fits [2/2]", "the last frame at the start")
    # Written in place: shown once its writer closes it.
    write_fits(os.path.join(night, "c.fits"), 20, 10, 16, ramp(300))
    wait_title(viewer, "Morvik - night/c.fits [3/3]", "a frame written in place")
    # Written beside the folder and renamed into it.
    write_fits(os.path.join(s.tmp, "d.part"), 20, 10, 16, ramp(400))
    os.rename(os.path.join(s.tmp, "d.part"), os.path.join(night, "d.fits"))
    wait_title(viewer, "Morvik - night/d.fits [4/4]", "a frame renamed in")
    point(viewer, 0, 20)
    wait_title(viewer, "Morvik - night/d.fits [4/4] - (1, 10) = 580", "the new frame's pixels")
    # Not a FITS file: said, and the last good frame stays.
    with open(os.path.join(night, "e.fits"), "w") as f:
        f.write("not a FITS file\n")
    wait_output(viewer, "morvik-fits: night/e.fits: skipped: ", "the skipped frame said")
    wait_title(viewer, "Morvik - night/d.fits [4/4] - (1, 10) = 580", "the last good frame kept")
    # The folder removed: one line, and the window stays.
    shutil.rmtree(night)
    wait_output(viewer, "morvik-fits: night: no longer watched", "the folder gone said")
    check(viewer.alive(), "the window stays after the folder went")
    # Steps pass the folder's frames, whose files went with it: p stays on
    # d, unsaid. The pointer moved after the key reads d's next pixel.
    viewer.focus()
    viewer.type("p")
    point(viewer, 1, 20)
    wait_title(viewer, "Morvik - night/d.fits [4/4] - (2, 10) = 581", "p past frames gone")
    viewer.type("-")
    status = viewer.wait_exit()
    check(status == 0, "watch: exit status %r, %r" % (status, viewer.output()))
    out = viewer.output()
    check(out.count("no longer watched") == 1, "one line for the folder gone: %r" % out)
    check("night/c.fits" not in out, "no refusal for a frame passed: %r" % out)


def empty_folder(s):
    empty = os.path.join(s.tmp, "empty")
    os.mkdir(empty)
    s.x_tool(["xdotool", "mousemove", "0", "0"])
    viewer = s.viewer(["--watch", "empty"])
    viewer.find_window()
    wait_title(viewer, "Morvik - empty", "an empty folder's plain title")
    write_fits(os.path.join(empty, "first.fits"), 20, 10, 16, ramp(700))
    wait_title(viewer, "Morvik - empty/first.fits", "the first frame")
    point(viewer, 0, 20)
    wait_title(viewer, "Morvik - empty/first.fits - (1, 10) = 880", "the first frame's pixels")
    viewer.focus()
    viewer.type("-")
    check(viewer.wait_exit() == 0, "empty folder: exit status %r" % viewer.output())


def body(args, s):
    s.start_x()
    follow_a_folder(s)
    empty_folder(s)


run_test(body)
