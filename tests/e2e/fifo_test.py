"""A FIFO as the image: while the viewer waits for a writer its window
answers; closing it, or an interrupt or termination signal, ends the run
with the exit report and status 0, never with "doesn't exist"; a writer
that comes later is drawn, and the title shows the values drawn."""

import fcntl
import os
import signal
import time

from morvik_session import RawImage, check, exit_report, open_fifo_writer, page, run_test


def title(viewer):
    return viewer.session.x_tool(["xdotool", "getwindowname", viewer.window]).stdout.decode(
        "latin-1").strip()


def body(args, s):
    s.start_x()
    fifo = os.path.join(s.tmp, "camera.fifo")
    os.mkfifo(fifo)
    want = exit_report("camera.fifo", 1024, 1024, 0, 0, -1)

    waiting = s.viewer(["M", 1024, 1024, "camera.fifo", 0, 12])
    waiting.find_window()
    waiting.request_close()
    check(waiting.wait_exit() == 0, "closed while waiting: exit status")
    check(waiting.output() == want, "closed while waiting: %r, want %r" % (waiting.output(), want))

    for sig in (signal.SIGINT, signal.SIGTERM):
        stopped = s.viewer(["M", 1024, 1024, "camera.fifo", 0, 12])
        stopped.find_window()
        stopped.proc.send_signal(sig)
        check(stopped.wait_exit() == 0, "signal %d while waiting: exit status" % sig)
        check(stopped.output() == want,
              "signal %d while waiting: %r, want %r" % (sig, stopped.output(), want))

    # 400 rows, fewer than the window shows, sent once the window is up.
    path = s.make_sample("stars.raw", 1024, 400, "M")
    image = RawImage(path, 1024, 400, motorola=True)
    with open(path, "rb") as f:
        data = f.read()
    fed = s.viewer(["M", 1024, 1024, "camera.fifo", 0, 12])
    fed.find_window()
    fd = open_fifo_writer(fed, fifo, "the FIFO")
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) & ~os.O_NONBLOCK)
    with os.fdopen(fd, "wb") as writer:
        writer.write(data)
    fed.wait_for_screen(page(image, s.font(), 0, 0), "the rows the writer sent")
    s.x_tool(["xdotool", "mousemove", "--window", fed.window, "30", "50"])
    row = image.samples[30]
    value = int.from_bytes(row[60:62], "big", signed=True)
    want_title = "Morvik - camera.fifo - (30, 30) = %d" % value
    deadline = time.monotonic() + 20
    while title(fed) != want_title:
        check(time.monotonic() < deadline, "title %r, want %r" % (title(fed), want_title))
        time.sleep(0.05)
    fed.request_close()
    check(fed.wait_exit() == 0, "fed: exit status")
    check(fed.output() == want, "fed: %r, want %r" % (fed.output(), want))


run_test(body)
