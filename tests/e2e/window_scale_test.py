"""The window's size: on a 1600 x 1200 desktop the screen opens at twice its
size, every pixel a 2 x 2 block; resized to 1000 x 500 it shows once,
centred between black bars; resized to 1300 x 1000, twice again with bars."""

from morvik_session import RawImage, check, page, run_test


def body(args, s):
    s.start_x(screen="1600x1200x24")
    path = s.make_sample("stars.raw", 1024, 1024, "M")
    image = RawImage(path, 1024, 1024, motorola=True)
    expected = page(image, s.font(), 0, 0)
    viewer = s.viewer(["M", 1024, 1024, "stars.raw", 0, 12])
    viewer.find_window()
    viewer.wait_for_scaled(expected, None, 0, 0, 2, "first window at scale 2")
    viewer.wait_for_scaled(expected, (1000, 500), 180, 10, 1, "resized to 1000x500")
    viewer.wait_for_scaled(expected, (1300, 1000), 10, 20, 2, "resized to 1300x1000")
    viewer.request_close()
    check(viewer.wait_exit() == 0, "exit status after closing")


run_test(body)
