"""morvik-fits in a real window: the title in the frame's terms (FITS pixel
numbers from 1, y up, physical values, blocks as ranges, blanks), the
frame's first row at the bottom of the picture, --fit's factors, and the
blanks of a RICE-compressed float frame written by fpack."""

import os
import shutil
import subprocess

from fits_frames import NAN, view_samples, write_fits
from morvik_session import check, run_test
from title_values import point, wait_title


def title_points(s, args, name, cases, what):
    """Runs morvik-fits and checks the title with the pointer at each
    (screen x, screen y, words after the name)."""
    s.x_tool(["xdotool", "mousemove", "0", "0"])  # off the window, which is centred
    viewer = s.viewer(args + [name])
    viewer.find_window()
    wait_title(viewer, "Morvik - " + name, what + ": before the pointer comes")
    for sx, sy, words in cases:
        point(viewer, sx, sy)
        want = "Morvik - " + name + (" - " + words if words else "")
        wait_title(viewer, want, "%s: pointer at (%d, %d)" % (what, sx, sy))
    return viewer


def unsigned16(s):
    # Physical 1000 + x + 50 y (0-based), stored less 32768: shown as it is.
    name = "u16.fits"
    write_fits(os.path.join(s.tmp, name), 50, 40, 16, lambda x, y: 1000 + x + 50 * y - 32768,
               [("BZERO", 32768), ("BSCALE", 1)])
    # Screen row 20 is the top of the picture: FITS row 40.
    viewer = title_points(s, ["--minmax"], name, (
        (0, 20, "(1, 40) = 2950"), (49, 20, "(50, 40) = 2999"), (0, 59, "(1, 1) = 1000"),
        (7, 30, "(8, 30) = 2457"), (50, 30, ""), (5, 60, ""), (5, 10, "")), "BZERO 32768")
    # The picture itself: the top row (FITS row 40, the greatest values) is
    # brighter than the bottom one (row 1).
    shot = viewer.capture()
    top, bottom = shot.pixel(20, 20), shot.pixel(20, 59)
    check(top > bottom, "orientation: top %r, bottom %r" % (top, bottom))
    viewer.type("-")
    check(viewer.wait_exit() == 0, "BZERO 32768: exit status")


def float_view(s):
    name = "float.fits"
    write_fits(os.path.join(s.tmp, name), 20, 10, -32,
               lambda x, y: NAN if (x, y) == (3, 9) else 812.5 + 1.25 * x + 8 * y)
    viewer = title_points(s, [], name, (
        (0, 20, "(1, 10) = 884.5"), (3, 20, "(4, 10) = blank"), (19, 29, "(20, 1) = 836.25"),
        (1, 21, "(2, 9) = 877.75")), "float view")
    viewer.type("-")
    check(viewer.wait_exit() == 0, "float view: exit status")


def magnified(s):
    # 62 x 44 with --fit: each pixel 10 times (620 x 440).
    name = "small.fits"
    write_fits(os.path.join(s.tmp, name), 62, 44, 16, lambda x, y: x + 100 * y)
    viewer = title_points(s, ["--fit"], name, (
        (0, 20, "(1, 44) = 4300"), (9, 29, "(1, 44) = 4300"), (10, 30, "(2, 43) = 4201"),
        (619, 459, "(62, 1) = 61"), (620, 100, ""), (100, 460, "")), "--fit 10 times")
    viewer.type("-")
    check(viewer.wait_exit() == 0, "magnified: exit status")


def blocks(s):
    # 6248 x 4176 with --fit: blocks of 10; the top row of blocks is the
    # frame's rows 4171..4176, clipped.
    name = "big.fits"
    write_fits(os.path.join(s.tmp, name), 6248, 4176, 8, lambda x, y: x % 10 + (y % 2) * 100)
    viewer = title_points(s, ["--fit"], name, (
        (0, 20, "(1..10, 4171..4176) = 54.5"), (624, 21, "(6241..6248, 4161..4170) = 53.5"),
        (0, 437, "(1..10, 1..10) = 54.5")), "--fit blocks of 10")
    viewer.type("-")
    check(viewer.wait_exit() == 0, "blocks: exit status")
    out = viewer.output()
    check("shown in blocks of 10 as 625 x 418" in out, "blocks: summary %r" % out)


def rice_float_blanks(s):
    # fpack comes with libcfitsio-bin, which tools/install-deps.sh installs.
    check(shutil.which("fpack") is not None, "fpack not found (Debian's libcfitsio-bin)")
    plain = os.path.join(s.tmp, "sky.fits")
    write_fits(plain, 30, 20, -32, lambda x, y: NAN if x == 7 else 1000.0 + x * 3.5 + y * 11.25)
    subprocess.run(["fpack", "-r", plain], check=True, timeout=60)
    packed = plain + ".fz"
    check(os.path.exists(packed), "fpack made no .fz")
    for name in ("sky.fits", "sky.fits.fz"):
        view = os.path.join(s.tmp, name + ".view")
        done = subprocess.run([s.args.morvik, "--print", "--view", view, name], cwd=s.tmp,
                              capture_output=True, timeout=60)
        check(done.returncode == 0, "%s: %r" % (name, done.stderr))
        samples = view_samples(view)
        check(len(samples) == 30 * 20, "%s: %d samples" % (name, len(samples)))
        blank = [i for i, v in enumerate(samples) if v == -32768]
        check(blank == [y * 30 + 7 for y in range(20)], "%s: blanks at %r" % (name, blank[:40]))
    # fpack quantises the other pixels: their values are near, not equal.
    viewer = title_points(s, [], "sky.fits.fz", ((7, 25, "(8, 15) = blank"),), "RICE float")
    viewer.type("-")
    check(viewer.wait_exit() == 0, "RICE float: exit status")


def body(args, s):
    s.start_x()
    unsigned16(s)
    float_view(s)
    magnified(s)
    blocks(s)
    rice_float_blanks(s)


run_test(body)
