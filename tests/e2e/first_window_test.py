"""The first window of a Motorola star field, pixel for pixel, then `-` and
the exit report on standard output."""

import subprocess

from morvik_session import (RawImage, WINDOW_ROWS, check, exit_report, page, run_test)


def body(args, s):
    s.start_x()
    path = s.make_sample("stars.raw", 1024, 4096, "M")
    image = RawImage(path, 1024, 4096, motorola=True)
    viewer = s.viewer(["M", 1024, 4096, "stars.raw", 0, 12])
    viewer.find_window()
    shot = viewer.wait_for_screen(page(image, s.font(), 0, 0), "first window")
    if args.screenshot:
        subprocess.run(["convert", "ppm:-", "png:" + args.screenshot], input=shot.ppm,
                       check=True, timeout=30)
    viewer.focus()
    viewer.type("-")
    status = viewer.wait_exit()
    check(status == 0, "exit status %d" % status)
    want = exit_report("stars.raw", 1024, 4096, 0, 0, WINDOW_ROWS * 2048)
    check(viewer.output() == want, "exit report %r, want %r" % (viewer.output(), want))


run_test(body)
