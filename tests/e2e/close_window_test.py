"""Closing the window (WM_DELETE_WINDOW, as a window manager sends it) ends
the run the way `-` does, with the exit report, in paging and in cursor
mode; so does an interrupt (Ctrl-C in the terminal the viewer runs from)."""

import signal

from morvik_session import (RawImage, WINDOW_ROWS, check, cursor_screen, exit_report, page,
                            run_test)


def body(args, s):
    s.start_x()
    path = s.make_sample("stars.raw", 1024, 1024, "M")
    image = RawImage(path, 1024, 1024, motorola=True)
    font = s.font()
    want = exit_report("stars.raw", 1024, 1024, 0, 0, WINDOW_ROWS * 2048)

    paging = s.viewer(["M", 1024, 1024, "stars.raw", 0, 12])
    paging.find_window()
    paging.wait_for_screen(page(image, font, 0, 0), "first window")
    paging.request_close()
    status = paging.wait_exit()
    check(status == 0, "paging: exit status %d" % status)
    check(paging.output() == want, "paging: exit report %r, want %r" % (paging.output(), want))

    cursor = s.viewer(["M", 1024, 1024, "stars.raw", 0, 12])
    cursor.find_window()
    cursor.wait_for_screen(page(image, font, 0, 0), "first window")
    cursor.focus()
    cursor.type("+2")
    cursor.wait_for_screen(cursor_screen(image, font, 0, 0, 0, 10, 10), "cursor mode")
    cursor.request_close()
    status = cursor.wait_exit()
    check(status == 0, "cursor: exit status %d" % status)
    check(cursor.output() == want, "cursor: exit report %r, want %r" % (cursor.output(), want))

    interrupted = s.viewer(["M", 1024, 1024, "stars.raw", 0, 12])
    interrupted.find_window()
    interrupted.wait_for_screen(page(image, font, 0, 0), "first window")
    interrupted.proc.send_signal(signal.SIGINT)
    status = interrupted.wait_exit()
    check(status == 0, "interrupt: exit status %d" % status)
    check(interrupted.output() == want,
          "interrupt: exit report %r, want %r" % (interrupted.output(), want))


run_test(body)
