"""One frame per drawing: a page move whose drawing ends quickly reaches the
window as one frame, the finished page, never first as the cleared window.

The image has two pages of different greys. The test presses page down and
page up in turn and records every frame the window gets until its last drawn
pixel shows the new page's grey. A frame before the last may only come once
the drawing has lasted 16 ms (on a machine under load): the times are counted
from the sending of the key, which is before the drawing starts, so a slow
machine never makes this fail."""

import os

from morvik_session import (MAXX, MAXY, RGB, RawImage, WINDOW_ROWS, check, page, run_test)

EARLIEST_PARTIAL_FRAME_MS = 16.0


def body(args, s):
    s.start_x()
    width, height = 1024, 2 * WINDOW_ROWS
    path = os.path.join(s.tmp, "pages.raw")
    with open(path, "wb") as f:
        # Motorola samples: 4095 shows as grey 15, 2048 as grey 8.
        f.write((4095).to_bytes(2, "big") * width * WINDOW_ROWS)
        f.write((2048).to_bytes(2, "big") * width * WINDOW_ROWS)
    image = RawImage(path, width, height, motorola=True)
    viewer = s.viewer(["M", width, height, "pages.raw", 0, 12])
    viewer.find_window()
    viewer.wait_for_screen(page(image, s.font(), 0, 0), "first page")

    grey = {"x": 8, "z": 15}  # page down shows the second page, page up the first
    keys = ["x", "z"] * 6
    command = [args.watch_frames, viewer.window, str(MAXX - 1), str(MAXY - 1)]
    command += ["%s:%s" % (key, RGB[grey[key]].hex()) for key in keys]
    done = s.x_tool(command, timeout=180, check_status=False)
    out = done.stdout.decode()
    check(done.returncode == 0, "watch_frames failed: %s" % out)
    lines = out.splitlines()
    check(len(lines) == len(keys), "frames for %d keys: %r" % (len(keys), out))
    print("frames after each key, in ms:", "; ".join(lines))
    for n, line in enumerate(lines):
        key, *times = line.split()
        frames = [float(t) for t in times]
        check(frames, "page move %d (%s): no frame" % (n, key))
        early = [t for t in frames[:-1] if t < EARLIEST_PARTIAL_FRAME_MS]
        check(not early, "page move %d (%s): frames at %s ms after the key; a frame before the "
              "finished page came before the drawing had lasted %.0f ms"
              % (n, key, times, EARLIEST_PARTIAL_FRAME_MS))
    viewer.wait_for_screen(page(image, s.font(), 0, 0), "first page again")
    viewer.request_close()
    check(viewer.wait_exit() == 0, "exit status after closing")


run_test(body)
