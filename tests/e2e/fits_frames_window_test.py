"""Several frames in one morvik-fits window: n and p show each frame's own
pixels at the same place in the same grey levels, r finds the levels anew
on the frame shown, b blinks (the frames shown counted from screenshots),
a cube's planes are frames, and a refused file among good ones is said and
left out of [k/n]."""

import os
import time

from fits_frames import write_fits
from morvik_session import Failure, check, grey8, ramp_colour, run_test
from title_values import point, wait_title

# Frame a: 0 .. 4095 (--minmax: min 0, exp 12); frame b: 0 .. 1023 (its own
# range: exp 10). Both 20 x 10, FITS row 10 at screen row 20.


def value_a(x, y):
    return min(4095, (x + 20 * y) * 21)


def value_b(x, y):
    return 1023 if (x, y) == (19, 9) else (x + 20 * y) * 5


# Screen points inside the picture, and the frame pixel each shows.
POINTS = [(i, 20 + j) for i in (0, 7, 19) for j in (0, 4, 9)]


def frame_pixel(sx, sy):
    return sx, 9 - (sy - 20)


def levels(value, exp):
    return {p: ramp_colour(value(*frame_pixel(*p)), 0, exp) for p in POINTS}


def shown(shot):
    return {p: shot.pixel(*p)[0] for p in POINTS}


def wait_levels(viewer, want, what, timeout=20):
    deadline = time.monotonic() + timeout
    got = None
    want8 = {p: grey8(c) for p, c in want.items()}
    while time.monotonic() < deadline:
        check(viewer.alive(), "viewer exited while waiting for %s: %r" % (what, viewer.output()))
        got = shown(viewer.capture())
        if got == want8:
            return
        time.sleep(0.05)
    raise Failure("%s: pixels %r, want %r" % (what, got, want8))


def step_and_levels(s):
    write_fits(os.path.join(s.tmp, "a.fits"), 20, 10, 16, value_a)
    write_fits(os.path.join(s.tmp, "b.fits"), 20, 10, 16, value_b)
    s.x_tool(["xdotool", "mousemove", "0", "0"])
    viewer = s.viewer(["--minmax", "--blink", "150", "a.fits", "b.fits"])
    viewer.find_window()
    wait_title(viewer, "Morvik - a.fits [1/2]", "first frame")
    wait_levels(viewer, levels(value_a, 12), "a in its levels")
    viewer.focus()
    viewer.type("n")
    wait_title(viewer, "Morvik - b.fits [2/2]", "after n")
    wait_levels(viewer, levels(value_b, 12), "b in a's levels")
    # The same place: the pointer on screen (3, 21) is FITS (4, 9) of b.
    point(viewer, 3, 21)
    wait_title(viewer, "Morvik - b.fits [2/2] - (4, 9) = %d" % value_b(3, 8), "b's value")
    s.x_tool(["xdotool", "mousemove", "0", "0"])
    viewer.type("r")
    wait_levels(viewer, levels(value_b, 10), "b in its own levels after r")
    viewer.type("p")
    wait_title(viewer, "Morvik - a.fits [1/2]", "after p")
    wait_levels(viewer, levels(value_a, 10), "a in b's levels")

    # Blink: over 2 s of screenshots both frames are seen, alternating.
    sentinel = (7, 24)  # a: 1869 (15 at exp 10), b: 445 (6)
    kinds = {grey8(ramp_colour(value_a(*frame_pixel(*sentinel)), 0, 10)): "a",
             grey8(ramp_colour(value_b(*frame_pixel(*sentinel)), 0, 10)): "b"}
    check(len(kinds) == 2, "the sentinel pixel tells the frames apart")
    viewer.type("b")
    seen = []
    end = time.monotonic() + 2.0
    while time.monotonic() < end:
        kind = kinds.get(viewer.capture().pixel(*sentinel)[0], "?")
        if not seen or seen[-1] != kind:
            seen.append(kind)
    changes = len(seen) - 1
    check("?" not in seen, "blink showed something else: %r" % seen)
    check(changes >= 3, "blink: frames seen in turn %r" % seen)
    viewer.type("b")
    viewer.type("-")
    check(viewer.wait_exit() == 0, "two frames: exit status %r" % viewer.output())
    out = viewer.output()
    check("Morvik M 20 10 a.fits 0 12 2880" in out, "the first frame's line: %r" % out)


def cube_and_refused(s):
    write_fits(os.path.join(s.tmp, "cube.fits"), 20, 10, 16,
               lambda x, y, p: 1000 * p + x + 20 * y, planes=3)
    with open(os.path.join(s.tmp, "notes.fits"), "w") as f:
        f.write("not a FITS file\n")
    viewer = s.viewer(["--minmax", "notes.fits", "cube.fits"])
    viewer.find_window()
    wait_title(viewer, "Morvik - cube.fits plane 1 [1/3]", "cube's first plane")
    viewer.focus()
    viewer.key("Next")  # Page Down
    wait_title(viewer, "Morvik - cube.fits plane 2 [2/3]", "Page Down")
    point(viewer, 0, 20)
    wait_title(viewer, "Morvik - cube.fits plane 2 [2/3] - (1, 10) = 1180", "plane 2's value")
    viewer.type("nn")
    wait_title(viewer, "Morvik - cube.fits plane 3 [3/3] - (1, 10) = 2180", "at the last plane")
    viewer.key("Prior")  # Page Up
    wait_title(viewer, "Morvik - cube.fits plane 2 [2/3] - (1, 10) = 1180", "Page Up")
    viewer.type("-")
    status = viewer.wait_exit()
    out = viewer.output()
    check(status == 1, "a refused file: exit status %r, %r" % (status, out))
    check("morvik-fits: notes.fits: not a FITS file" in out, "the refusal said: %r" % out)


def body(args, s):
    s.start_x()
    step_and_levels(s)
    cube_and_refused(s)


run_test(body)
