"""The title's pixel values through the window's scale and letterbox: on a
1600 x 1200 desktop the screen opens at twice its size; resized to
1300 x 1000 it shows twice again between black bars, over which the title
has no value."""

import os
import time

from morvik_session import check, run_test
from title_values import HEIGHT, WIDTH, expected, point, wait_title, write_image


def body(args, s):
    s.start_x(screen="1600x1200x24")
    name = "m.raw"
    write_image(os.path.join(s.tmp, name), True)
    viewer = s.viewer(["M", WIDTH, HEIGHT, name, 0, 12])
    viewer.find_window()
    # (window x, window y) -> screen pixel, at scale 2 from (left, top).
    for left, top, points in (
            (0, 0, ((201, 81), (200, 80), (1277, 957), (700, 39), (1001, 41), (1279, 500))),
            (10, 20, ((5, 500), (1295, 500), (650, 1015), (650, 15), (110, 80), (1286, 976),
                      (1288, 500), (24, 978), (24, 977)))):
        if left:
            s.x_tool(["xdotool", "windowmove", viewer.window, "0", "0"])
            s.x_tool(["xdotool", "windowsize", viewer.window, "1300", "1000"])
            deadline = time.monotonic() + 20
            while "1300x1000" not in s.x_tool(["xdotool", "getwindowgeometry",
                                               viewer.window]).stdout.decode():
                check(time.monotonic() < deadline, "the window did not take 1300x1000")
                time.sleep(0.05)
        for wx, wy in points:
            inside = left <= wx < left + 1280 and top <= wy < top + 960
            sx, sy = ((wx - left) // 2, (wy - top) // 2) if inside else (-1, -1)
            point(viewer, wx, wy)
            wait_title(viewer, expected(name, 0, 0, sx, sy),
                       "scale 2 from (%d, %d), pointer at (%d, %d)" % (left, top, wx, wy))
    viewer.request_close()
    check(viewer.wait_exit() == 0, "exit status")


run_test(body)
