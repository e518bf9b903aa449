"""morvik-fits on a frame that takes seconds to read (its reads slowed by a
preloaded library): the window shows its status row at once, then a first
picture from the middle row of each second block row, then the exact view
in its place band by band from the top, never a black row once a picture
was there, the status row saying how far it has got; and `-`, the window's
close and an interrupt at 10, 50 and 90 % of the reading end the run with
Morvik's exit report, the reading stopped there."""

import array
import os
import signal
import subprocess
import sys
import time

from fits_frames import card
from morvik_session import (MAXY, SCREEN_W, Failure, RawImage, Skip, check, exit_report, page,
                            run_test)

WIDTH, HEIGHT = 4096, 1024  # blocks of 2: a view of 2048 x 512
VIEW_W, VIEW_H = 2048, 512
NS_PER_PIXEL = 1500  # about 1.5 s for the first picture, 6 s for the view
# The pace from 10 % before the mark on: the captures see the mark before
# the reading passes it, and the rest of the reading outlasts the time the
# way out takes to arrive, however busy the machine.
NS_PER_PIXEL_AT_THE_END = 5000


def value(x, y):
    # Block means 100 c + 60 (c = block column % 4); the odd rows, the
    # middle ones of their blocks, 100 c + 120.
    return 100.0 * ((x // 2) % 4) + (120.0 if y % 2 else 0.0)


def write_frame(path):
    cards = [card("SIMPLE", True), card("BITPIX", -32), card("NAXIS", 2),
             card("NAXIS1", WIDTH), card("NAXIS2", HEIGHT), "END".ljust(80)]
    header = "".join(cards)
    header += " " * (-len(header) % 2880)
    rows = []
    for parity in (0, 1):
        row = array.array("f", (value(x, parity) for x in range(WIDTH)))
        if sys.byteorder == "little":
            row.byteswap()
        rows.append(row.tobytes())
    with open(path, "wb") as f:
        f.write(header.encode("ascii"))
        for y in range(HEIGHT):
            f.write(rows[y % 2])
        f.write(b"\0" * (-(WIDTH * HEIGHT * 4) % 2880))


def physical_range(summary):
    """z1, z2 from the summary's "span physical z1 .. z2"."""
    words = summary.split("span physical ")[1].split(";")[0].split(" .. ")
    return float(words[0]), float(words[1])


def mapped(v, z1, z2):
    s = (v - z1) * (4095 / (z2 - z1))
    return int(s + (0.5 if s >= 0 else -0.5))


def picture_file(path, z1, z2):
    """The first picture as a raw view: each row the odd rows' means."""
    row = bytearray()
    for i in range(VIEW_W):
        s = mapped(100.0 * (i % 4) + 120.0, z1, z2)
        row += (s & 0xFFFF).to_bytes(2, "big")
    with open(path, "wb") as f:
        f.write(bytes(row) * VIEW_H)


class StatusReader:
    """Reads the status row's text back from a capture, cell by cell."""

    def __init__(self, font):
        self.cells = {}
        for ch in " 0123456789%=+-TM" + "abcdefghijklmnopqrstuvwxyz":
            bits = font.rows(ch)
            self.cells[tuple(tuple(bool(bits[gy] & (0x80 >> gx)) for gx in range(8))
                             for gy in range(16))] = ch

    def text(self, shot):
        out = []
        for col in range(56):
            key = tuple(tuple(shot.pixel(col * 8 + gx, gy)[0] > 128 for gx in range(8))
                        for gy in range(16))
            out.append(self.cells.get(key, "?"))
        return "".join(out).rstrip()


def percent_of(status):
    """N of "reading N %", or None."""
    if "reading " not in status:
        return None
    return int(status.split("reading ")[1].split(" ")[0])


def image_rows(screen):
    rows = screen.rgb_rows()
    return [rows[y] for y in range(20, MAXY)]


def classify(shot, exact, picture):
    """("black", 0), or ("picture", n): the first n window rows exact, the
    rest the first picture; None for anything else."""
    black = bytes(3 * SCREEN_W)
    got = [shot.row(y) for y in range(20, MAXY)]
    if all(r == black for r in got):
        return "black", 0
    n = 0
    while n < len(got) and got[n] == exact[n]:
        n += 1
    if all(got[r] == picture[r] for r in range(n, len(got))):
        return "picture", n
    return None


def check_report(viewer, what):
    """Morvik's exit report for the view at (0, 0): the seek that of the
    window's rows drawn last (a key may stop a drawing before a row)."""
    out = viewer.output()
    before, after = exit_report("frame.fits", VIEW_W, VIEW_H, 0, 0, "SEEK").split("SEEK")
    at = out.rfind(before)
    check(at >= 0 and out.endswith(after), "%s: report %r" % (what, out))
    seek = out[at + len(before):len(out) - len(after)]
    check(seek.isdigit() and int(seek) % (2 * VIEW_W) == 0
          and int(seek) <= (MAXY - 20) * VIEW_W * 2, "%s: seek %r" % (what, seek))


def set_pace(path, ns):
    with open(path + ".new", "w") as f:
        f.write("%d\n" % ns)
    os.replace(path + ".new", path)


def slow_env(s, log, pace):
    env = dict(s.env)
    env["LD_PRELOAD"] = s.args.slow_reads
    env["SLOW_READS_PACE_FILE"] = pace
    env["SLOW_READS_LOG"] = log
    # The preloaded library comes ahead of the sanitizer's runtime.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"),
                                                 "verify_asan_link_order=0"]))
    set_pace(pace, NS_PER_PIXEL)
    return env


def pixels_logged(log):
    """The pixels read so far, as the preloaded library last wrote them."""
    try:
        with open(log) as f:
            return int(f.read().split()[0])
    except (OSError, IndexError, ValueError):
        return 0


def first_picture_then_view(s, font, reader):
    name = "frame.fits"
    view = os.path.join(s.tmp, "frame.view")
    done = subprocess.run([s.args.morvik, "--print", "--view", view, name], cwd=s.tmp,
                          capture_output=True, timeout=60)
    check(done.returncode == 0, "--view: %r" % done.stderr)
    summary = done.stdout.decode().splitlines()[0]
    z1, z2 = physical_range(summary)
    picture = os.path.join(s.tmp, "picture.view")
    picture_file(picture, z1, z2)
    exact_rows = image_rows(page(RawImage(view, VIEW_W, VIEW_H, True), font, 0, 0))
    picture_rows = image_rows(page(RawImage(picture, VIEW_W, VIEW_H, True), font, 0, 0))
    check(exact_rows != picture_rows, "the first picture is the view itself")

    log = os.path.join(s.tmp, "whole.log")
    viewer = s.viewer([name], env=slow_env(s, log, os.path.join(s.tmp, "whole.pace")))
    viewer.find_window()
    seen, percents, states = [], [], []
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        shot = viewer.capture()
        status = reader.text(shot)
        state = classify(shot, exact_rows, picture_rows)
        if state is None:
            name_shot = os.path.join(s.tmp, "unexpected-ACTUAL.ppm")
            with open(name_shot, "wb") as f:
                f.write(shot.ppm)
            raise Failure("a window neither black, the first picture nor the view over it "
                          "(status %r, earlier %r)" % (status, states[-5:]))
        states.append(state)
        check(status.startswith("Top line=0000"), "status row %r" % status)
        percent = percent_of(status)
        if percent is not None:
            percents.append(percent)
        if state == ("picture", MAXY - 20) and percent is None:
            break
    else:
        raise Failure("the view never came whole: %r" % states[-5:])
    # Black only before any picture; the exact rows only grow.
    first_shown = next(k for k, st in enumerate(states) if st[0] != "black")
    check(all(st[0] != "black" for st in states[first_shown:]),
          "a black window after a picture: %r" % states)
    refined = [st[1] for st in states[first_shown:]]
    check(refined == sorted(refined), "the exact rows went back: %r" % refined)
    check(any(st[0] == "picture" and st[1] < MAXY - 20 for st in states),
          "the first picture was never seen: %r" % states)
    check(percents == sorted(percents) and percents and percents[-1] < 100,
          "percents %r" % percents)
    viewer.type("-")
    check(viewer.wait_exit() == 0, "whole: exit status")
    check_report(viewer, "whole")
    return pixels_logged(log)


def ended_at(s, reader, whole_pixels, way, target):
    name = "frame.fits"
    what = "%s at %d %%" % (way, target)
    log = os.path.join(s.tmp, "%s-%d.log" % (way, target))
    pace = os.path.join(s.tmp, "%s-%d.pace" % (way, target))
    viewer = s.viewer([name], env=slow_env(s, log, pace))
    viewer.find_window()
    deadline = time.monotonic() + 120
    slowed = False
    seen = []
    while True:
        check(time.monotonic() < deadline, what + ": the reading never got there")
        status = reader.text(viewer.capture())
        percent = percent_of(status)
        seen.append((round(time.monotonic() - deadline + 120, 2), pixels_logged(log), status[14:]))
        check(pixels_logged(log) < whole_pixels,
              what + ": the reading ended before the window said it got there: %r" % seen[-8:])
        if percent is None:
            continue
        if not slowed and percent >= target - 10:
            # The last 10 % before the mark at the slower pace: the window's
            # captures keep up with it however busy the machine.
            set_pace(pace, NS_PER_PIXEL_AT_THE_END)
            slowed = True
        if percent >= target:
            break
    at_action = pixels_logged(log)
    if way == "key":
        viewer.type("-")
    elif way == "close":
        viewer.request_close()
    else:
        viewer.proc.send_signal(signal.SIGINT)
    check(viewer.wait_exit() == 0, what + ": exit status")
    check_report(viewer, what)
    # The reading stopped there: fewer pixels read than a whole run's, and
    # not many more than when the way out was taken.
    read = pixels_logged(log)
    check(read < whole_pixels and read - at_action < WIDTH * HEIGHT // 10,
          "%s: %d pixels read, %d when it was asked to end, a whole run %d"
          % (what, read, at_action, whole_pixels))


def body(args, s):
    if not args.slow_reads or not args.close_request:
        raise Skip("no --slow-reads or --close-request library given")
    s.start_x()
    # The pointer off the window, which is centred: the title then reads no
    # block of the frame, whose reads here are slowed as the view's are.
    s.x_tool(["xdotool", "mousemove", "0", "0"])
    font = s.font()
    reader = StatusReader(font)
    write_frame(os.path.join(s.tmp, "frame.fits"))
    whole = first_picture_then_view(s, font, reader)
    for target in (10, 50, 90):
        for way in ("key", "close", "interrupt"):
            ended_at(s, reader, whole, way, target)


run_test(body)
