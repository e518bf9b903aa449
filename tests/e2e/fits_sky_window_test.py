"""morvik-fits in a real window on a plate-solved frame with one known star:
the sky under the pointer (against the gnomonic projection written here),
in a view of blocks of 4 (the block's centre), under cursor mode's
crosshair, and the star under the pointer with --star, turned off and on
again by s and S."""

import math
import os
import re
import subprocess
import time

from fits_frames import write_fits
from morvik_session import check, run_test
from title_values import point, title, wait_title

WIDTH, HEIGHT = 200, 150
STAR_X, STAR_Y = 120, 60  # FITS pixel the star is centred on

# TAN: reference pixel, its RA and Dec, and a CD matrix of about
# 1.2 arcsec a pixel turned by 10 degrees, RA growing to the left.
CRPIX = (100.5, 75.5)
CRVAL = (83.82, -5.39)
CD = ((-3.2830e-4, 5.789e-5), (5.789e-5, 3.2830e-4))


def wcs_cards():
    return [("CTYPE1", "RA---TAN"), ("CTYPE2", "DEC--TAN"),
            ("CRPIX1", CRPIX[0]), ("CRPIX2", CRPIX[1]),
            ("CRVAL1", CRVAL[0]), ("CRVAL2", CRVAL[1]),
            ("CD1_1", CD[0][0]), ("CD1_2", CD[0][1]), ("CD2_1", CD[1][0]), ("CD2_2", CD[1][1])]


def sky_words(x, y):
    """' - RA hh:mm:ss.sss Dec +dd:mm:ss.ss' at FITS pixel coordinates (x, y)."""
    dx, dy = x - CRPIX[0], y - CRPIX[1]
    xi = math.radians(CD[0][0] * dx + CD[0][1] * dy)
    eta = math.radians(CD[1][0] * dx + CD[1][1] * dy)
    d0 = math.radians(CRVAL[1])
    denominator = math.cos(d0) - eta * math.sin(d0)
    ra = (CRVAL[0] + math.degrees(math.atan2(xi, denominator))) % 360.0
    dec = math.degrees(math.atan2(eta * math.cos(d0) + math.sin(d0),
                                  math.hypot(xi, denominator)))
    ms = round(ra / 15.0 * 3600.0 * 1000.0) % (24 * 3600 * 1000)
    cs = round(abs(dec) * 3600.0 * 100.0)
    return " - RA %02d:%02d:%02d.%03d Dec %s%02d:%02d:%02d.%02d" % (
        ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000, "-" if dec < 0 else "+",
        cs // 360000, cs // 6000 % 60, cs // 100 % 60, cs % 100)


def physical(x, y):
    """A sky of 1000 and the star, peak 20000 above it, sigma 2 px (0-based x, y)."""
    r2 = (x + 1 - STAR_X) ** 2 + (y + 1 - STAR_Y) ** 2
    return 1000 + round(20000 * math.exp(-r2 / 8.0))


def value_words(x, y):
    return "(%d, %d) = %.7g" % (x, y, physical(x - 1, y - 1))


# Screen row 20 is the top of the picture; shown as it is, FITS pixel (x, y)
# is at screen (x - 1, 20 + HEIGHT - y).
def screen_of(x, y):
    return x - 1, 20 + HEIGHT - y


STAR_PART = re.compile(r" - star \(([0-9.]+), ([0-9.]+)\) HFD [0-9.]+ FWHM [0-9.]+ "
                       r"peak ([0-9.e+]+) bg ([0-9.e+]+) SNR [0-9]+$")


def wait_star_title(viewer, want_start, what, timeout=20):
    """Waits for a title that is want_start and then the star's part, the
    star centred on its pixel; returns it."""
    deadline = time.monotonic() + timeout
    got = None
    while time.monotonic() < deadline:
        check(viewer.alive(), "viewer exited while waiting for %s" % what)
        got = title(viewer)
        if got.startswith(want_start):
            m = STAR_PART.match(got[len(want_start):])
            if m:
                check(m.group(1, 2) == ("%.1f" % STAR_X, "%.1f" % STAR_Y),
                      "%s: centroid %r" % (what, m.group(1, 2)))
                check(m.group(3) == "21000" and m.group(4) == "1000",
                      "%s: peak and background %r" % (what, m.group(3, 4)))
                return got
        time.sleep(0.05)
    check(False, "%s: title %r, want %r and the star" % (what, got, want_start))
    return got


def start(s, args, name):
    s.x_tool(["xdotool", "mousemove", "0", "0"])  # off the window, which is centred
    viewer = s.viewer(args + [name])
    viewer.find_window()
    wait_title(viewer, "Morvik - " + name, "%s: before the pointer comes" % " ".join(args))
    return viewer


def as_it_is(s, name):
    viewer = start(s, [], name)
    for x, y in ((1, HEIGHT), (WIDTH, 1), (37, 101), (STAR_X, STAR_Y)):
        point(viewer, *screen_of(x, y))
        wait_title(viewer, "Morvik - %s - %s%s" % (name, value_words(x, y), sky_words(x, y)),
                   "pointer on pixel (%d, %d)" % (x, y))
    # Cursor mode with the pointer off the window: the crosshair's pixel,
    # from the top-left one, 10 pixels a key.
    s.x_tool(["xdotool", "mousemove", "0", "0"])
    viewer.type("+")
    wait_title(viewer, "Morvik - %s - %s%s" % (name, value_words(1, HEIGHT),
                                              sky_words(1, HEIGHT)), "cursor mode")
    viewer.type("6")
    viewer.type("2")
    wait_title(viewer, "Morvik - %s - %s%s" % (name, value_words(11, HEIGHT - 10),
                                              sky_words(11, HEIGHT - 10)), "crosshair moved")
    viewer.type("/")
    viewer.type("-")
    check(viewer.wait_exit() == 0, "as it is: exit status")


def blocks(s, name):
    viewer = start(s, ["--block", "4"], name)
    rows = (HEIGHT + 3) // 4
    for i, j in ((0, 0), (12, 20), (49, rows - 1)):
        k = rows - 1 - j  # block row from the first stored row
        x1, x2 = 4 * i + 1, min(WIDTH, 4 * i + 4)
        y1, y2 = 4 * k + 1, min(HEIGHT, 4 * k + 4)
        values = [physical(x - 1, y - 1) for y in range(y1, y2 + 1) for x in range(x1, x2 + 1)]
        words = "(%d..%d, %d..%d) = %.7g" % (x1, x2, y1, y2, sum(values) / len(values))
        point(viewer, i, 20 + j)
        wait_title(viewer, "Morvik - %s - %s%s" % (name, words, sky_words((x1 + x2) / 2.0,
                                                                         (y1 + y2) / 2.0)),
                   "block (%d, %d)" % (i, j))
    viewer.type("-")
    check(viewer.wait_exit() == 0, "blocks: exit status")


def star(s, name):
    viewer = start(s, ["--star"], name)
    # Three pixels left of the star and two above: the star is read, the sky
    # at its centroid.
    x, y = STAR_X - 3, STAR_Y + 2
    point(viewer, *screen_of(x, y))
    value = "Morvik - %s - %s" % (name, value_words(x, y))
    on = wait_star_title(viewer, value + sky_words(STAR_X, STAR_Y), "--star")
    print("title with --star:", on)
    if s.args.screenshot:
        subprocess.run(["convert", "ppm:-", "png:" + s.args.screenshot],
                       input=viewer.capture().ppm, check=True, timeout=60)
    viewer.type("s")
    wait_title(viewer, value + sky_words(x, y), "s: the star off")
    viewer.type("S")
    wait_star_title(viewer, value + sky_words(STAR_X, STAR_Y), "S: the star on again")
    # Cursor mode, the pointer off the window: the star nearest the
    # crosshair, moved 10 pixels a key from the top-left pixel to (121, 60).
    s.x_tool(["xdotool", "mousemove", "0", "0"])
    viewer.type("+" + "6" * ((STAR_X + 1 - 1) // 10) + "2" * ((HEIGHT - STAR_Y) // 10))
    cx, cy = STAR_X + 1, STAR_Y
    wait_star_title(viewer, "Morvik - %s - %s%s" % (name, value_words(cx, cy),
                                                     sky_words(STAR_X, STAR_Y)),
                    "cursor mode on the star")
    viewer.type("/")
    viewer.type("-")
    check(viewer.wait_exit() == 0, "--star: exit status")


def body(args, s):
    s.start_x()
    name = "solved.fits"
    write_fits(os.path.join(s.tmp, name), WIDTH, HEIGHT, 16,
               lambda x, y: physical(x, y) - 32768, [("BZERO", 32768)] + wcs_cards())
    as_it_is(s, name)
    blocks(s, name)
    star(s, name)


run_test(body)
