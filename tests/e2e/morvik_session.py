"""Helpers for the viewer's end-to-end tests in a real X server.

Each test gets its own Xvfb (on a display it picks itself through -displayfd)
and its own temporary directory, so tests can run side by side. Every process
started here is a child of the test, is found again by its PID and is stopped
and waited for on the way out. Every wait has a deadline.
"""

import argparse
import ctypes
import errno
import fcntl
import gzip
import os
import random
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import scratch_folder  # noqa: E402  (found through the path above)


def _end_with_parent(parent):
    """A child's first step: it is sent SIGTERM when the test that started it
    ends, however the test ends (killed at its timeout, crashed), so that no
    server outlives it."""
    libc = ctypes.CDLL(None, use_errno=True)
    pr_set_pdeathsig = 1

    def arrange():
        if libc.prctl(pr_set_pdeathsig, signal.SIGTERM) != 0 or os.getppid() != parent:
            os._exit(127)
    return arrange


SCREEN_W = 640
SCREEN_H = 480
MAXX = SCREEN_W - 1
MAXY = SCREEN_H - 1
WINDOW_ROWS = MAXY - 20          # rows of the image shown at once
WINDOW_COLS = MAXX               # columns of the image shown at once
FONT_PATH = "/usr/share/consolefonts/Lat15-VGA16.psf.gz"


class Failure(Exception):
    pass


class Skip(Exception):
    """The test cannot run here (a program it needs is missing); ctest lists
    it as skipped with this reason."""


# ctest counts a test that ends with this status as skipped (SKIP_RETURN_CODE).
SKIP_STATUS = 77

# The X programs the tests drive windows with, and the packages they are in.
X_PACKAGES = {"Xvfb": "xvfb", "xdpyinfo": "x11-utils", "xdotool": "xdotool",
              "import": "imagemagick"}


def require_programs(*programs):
    """Skips the test unless every one of the programs is installed."""
    missing = [p for p in programs if shutil.which(p) is None]
    if missing:
        raise Skip("not installed: %s (make deps installs them)" % ", ".join(
            "%s from package %s" % (p, X_PACKAGES.get(p, p)) for p in missing))


def check(condition, message):
    if not condition:
        raise Failure(message)


def grey8(colour):
    """The 8-bit channel that colour n shows: DAC grey 4n of 63 as (v << 2) | (v >> 4)."""
    v = 4 * colour
    return (v << 2) | (v >> 4)


RGB = [bytes((grey8(c),) * 3) for c in range(16)]


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morvik", required=True)
    parser.add_argument("--make-sample", required=True)
    parser.add_argument("--close-request", required=False)
    parser.add_argument("--watch-frames", required=False)
    parser.add_argument("--lose-display", required=False,
                        help="preloaded library that breaks the X connection")
    parser.add_argument("--slow-reads", required=False,
                        help="preloaded library that slows morvik-fits's frame reads")
    parser.add_argument("--screenshot", required=False,
                        help="also save the first window as this PNG")
    return parser.parse_args()


def run_test(body):
    """Runs body(args, session) and turns the outcome into an exit status."""
    args = parse_args()
    session = Session(args)
    try:
        body(args, session)
    except Skip as reason:
        print("SKIP:", reason)
        session.close()
        sys.exit(SKIP_STATUS)
    except Failure as failure:
        print("FAIL:", failure)
        session.keep = True
        session.close()
        print("kept for inspection:", session.tmp)
        sys.exit(1)
    except BaseException:
        session.keep = True
        session.close()
        print("kept for inspection:", session.tmp)
        raise
    session.close()
    print("PASS")


# --- the console font, for the status row ----------------------------------

class Font:
    """The 8 x 16 console font the viewer draws its text with (PSF1 or PSF2)."""

    def __init__(self, path=FONT_PATH):
        data = gzip.open(path, "rb").read()
        self.glyph_of = {}
        if data[:2] == b"\x36\x04":
            mode, height = data[2], data[3]
            count = 512 if mode & 1 else 256
            self.height = height
            self.glyphs = [data[4 + i * height:4 + (i + 1) * height] for i in range(count)]
            table = data[4 + count * height:]
            glyph, pos = 0, 0
            in_sequence = False
            while pos + 1 < len(table) and glyph < count:
                value = table[pos] | (table[pos + 1] << 8)
                pos += 2
                if value == 0xFFFF:
                    glyph += 1
                    in_sequence = False
                elif value == 0xFFFE:
                    in_sequence = True
                elif not in_sequence:
                    self.glyph_of.setdefault(value, glyph)
        elif data[:4] == b"\x72\xb5\x4a\x86":
            header_size = int.from_bytes(data[8:12], "little")
            flags = int.from_bytes(data[12:16], "little")
            count = int.from_bytes(data[16:20], "little")
            size = int.from_bytes(data[20:24], "little")
            self.height = int.from_bytes(data[24:28], "little")
            self.glyphs = [data[header_size + i * size:header_size + (i + 1) * size]
                           for i in range(count)]
            if flags & 1:
                table = data[header_size + count * size:]
                glyph = 0
                for entry in table.split(b"\xff")[:count]:
                    for cp in entry.split(b"\xfe")[0].decode("utf-8", "replace"):
                        self.glyph_of.setdefault(ord(cp), glyph)
                    glyph += 1
        else:
            raise Failure("unknown font format in " + path)
        check(self.height == 16, "the console font is not 16 pixels high")

    def rows(self, char):
        """The glyph of char as 16 bytes, leftmost pixel in the top bit."""
        return self.glyphs[self.glyph_of.get(ord(char), self.glyph_of.get(ord("?"), 0))]


# --- what the screen should show -------------------------------------------

class ExpectedScreen:
    """Colour numbers for the whole 640 x 480 screen and the parts to compare.

    Text cells whose content the test does not know are left out of the
    comparison; everything else is compared pixel by pixel."""

    def __init__(self):
        self.colours = [bytearray(SCREEN_W) for _ in range(SCREEN_H)]
        self.skip = [[] for _ in range(SCREEN_H)]   # (x0, x1) ranges not compared

    def text(self, font, col, row, string):
        for k, ch in enumerate(string):
            glyph = font.rows(ch)
            x0 = (col - 1 + k) * 8
            for gy in range(16):
                bits = glyph[gy]
                line = self.colours[(row - 1) * 16 + gy]
                for gx in range(8):
                    line[x0 + gx] = 15 if bits & (0x80 >> gx) else 0

    def skip_cells(self, row, first_col, last_col):
        for gy in range(16):
            self.skip[(row - 1) * 16 + gy].append(((first_col - 1) * 8, last_col * 8))

    def invert(self, x, y):
        if 0 < x < MAXX and 0 < y < MAXY:
            self.colours[y][x] = 15 - self.colours[y][x]

    def crosshair(self, sx, sy):
        """The cursor's two inverting lines through screen point (sx, sy)."""
        for x in range(0, MAXX):
            self.invert(x, sy)
        for y in range(20, MAXY):
            self.invert(sx, y)

    def rgb_rows(self):
        return [b"".join(RGB[c] for c in row) for row in self.colours]


def ramp_colour(sample, minimum=0, exp=12):
    """The grey colour of a sample for a positive exp."""
    if sample < minimum:
        return 0
    if sample >= minimum + (1 << exp):
        return 15
    return (sample - minimum) >> (exp - 4)


class RawImage:
    """The rows of a raw image file, as bytes, behind its header."""

    def __init__(self, path, width, height, motorola, header=0):
        self.width, self.height, self.motorola = width, height, motorola
        with open(path, "rb") as f:
            f.seek(header)
            data = f.read(width * height * 2)
        check(len(data) == width * height * 2, "sample image is short: " + path)
        self.samples = [data[j * width * 2:(j + 1) * width * 2] for j in range(height)]


def page(image, font, x, y, minimum=0, exp=12):
    """The paging screen with the window at image column x, row y."""
    screen = ExpectedScreen()
    screen.text(font, 1, 1, "Top line=%04d" % y + " " * 43)
    screen.skip_cells(1, 57, 80)
    for X in range(SCREEN_W):
        screen.colours[19][X] = 15
    lut = [ramp_colour(s - 32768, minimum, exp) for s in range(65536)]
    for Y in range(20, MAXY):
        j = y + Y - 20
        if j >= image.height:
            break
        line = screen.colours[Y]
        row = image.samples[j]
        motorola = image.motorola
        for X in range(0, min(MAXX, image.width - x)):
            i = x + X
            b0, b1 = row[2 * i], row[2 * i + 1]
            v = (b0 << 8 | b1) if motorola else (b1 << 8 | b0)
            line[X] = lut[v ^ 0x8000]
    return screen


def cursor_screen(image, font, x, y, xc, yc, step, minimum=0, exp=12):
    """Cursor mode: the window at (x, y) with the crosshair at image (xc, yc)."""
    screen = page(image, font, x, y, minimum, exp)
    screen.skip = [[] for _ in range(SCREEN_H)]
    screen.text(font, 1, 1, "Cursor X=%04d, Y=%04d, Step=%03d" % (xc, yc, step) + " " * 25)
    screen.skip_cells(1, 57, 80)
    screen.crosshair(xc - x, yc - y + 20)
    return screen


# --- captured windows ------------------------------------------------------

class Capture:
    def __init__(self, ppm):
        tokens, pos = [], 0
        while len(tokens) < 4:
            while ppm[pos:pos + 1].isspace():
                pos += 1
            if ppm[pos:pos + 1] == b"#":
                pos = ppm.index(b"\n", pos) + 1
                continue
            end = pos
            while not ppm[end:end + 1].isspace():
                end += 1
            tokens.append(ppm[pos:end])
            pos = end
        check(tokens[0] == b"P6" and tokens[3] == b"255", "capture is not an 8-bit PPM")
        self.width, self.height = int(tokens[1]), int(tokens[2])
        self.data = ppm[pos + 1:pos + 1 + self.width * self.height * 3]
        self.ppm = ppm

    def pixel(self, x, y):
        k = (y * self.width + x) * 3
        return tuple(self.data[k:k + 3])

    def row(self, y):
        return self.data[y * self.width * 3:(y + 1) * self.width * 3]

    def mismatches(self, expected, limit=8):
        """(count, examples) of compared pixels that differ from the expectation."""
        if (self.width, self.height) != (SCREEN_W, SCREEN_H):
            return 1, ["window is %dx%d" % (self.width, self.height)]
        count, examples = 0, []
        rows = expected.rgb_rows()
        for y in range(SCREEN_H):
            got, want = self.row(y), rows[y]
            if got == want:
                continue
            skipped = expected.skip[y]
            for x in range(SCREEN_W):
                if any(a <= x < b for a, b in skipped):
                    continue
                if got[3 * x:3 * x + 3] != want[3 * x:3 * x + 3]:
                    count += 1
                    if len(examples) < limit:
                        examples.append("(%d,%d) got %s want grey %d" % (
                            x, y, tuple(got[3 * x:3 * x + 3]), want[3 * x]))
        return count, examples


def scaled_mismatches(shot, expected, left, top, scale, limit=8):
    """Compares a window showing the screen at (left, top), `scale` window
    pixels per screen pixel, with black bars around it."""
    count, examples = 0, []
    rows = expected.rgb_rows()
    black = b"\0\0\0"
    for wy in range(shot.height):
        got = shot.row(wy)
        y = (wy - top) // scale
        inside_rows = top <= wy < top + SCREEN_H * scale
        if inside_rows:
            want = (black * left + b"".join(rows[y][3 * x:3 * x + 3] * scale
                                            for x in range(SCREEN_W)))
            want += black * (shot.width - len(want) // 3)
        else:
            want = black * shot.width
        if got == want:
            continue
        for wx in range(shot.width):
            x = (wx - left) // scale
            if inside_rows and 0 <= x < SCREEN_W and any(a <= x < b for a, b in expected.skip[y]):
                continue
            if got[3 * wx:3 * wx + 3] != want[3 * wx:3 * wx + 3]:
                count += 1
                if len(examples) < limit:
                    examples.append("window (%d,%d) got %s want %s" % (
                        wx, wy, tuple(got[3 * wx:3 * wx + 3]), tuple(want[3 * wx:3 * wx + 3])))
    return count, examples


def write_pgm(path, expected):
    with open(path, "wb") as f:
        f.write(b"P6\n640 480\n255\n" + b"".join(expected.rgb_rows()))


# --- processes -------------------------------------------------------------

def stop_process(proc, grace=3.0):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout=10)


class Viewer:
    def __init__(self, session, args, env, stdin):
        self.session = session
        self.out_path = os.path.join(session.tmp, "viewer-%d.out" % len(session.procs))
        self.out = open(self.out_path, "wb")
        self.proc = subprocess.Popen([session.args.morvik] + [str(a) for a in args],
                                     stdin=stdin, stdout=self.out, stderr=subprocess.STDOUT,
                                     env=env, cwd=session.tmp)
        session.procs.append(self.proc)
        self.window = None

    def output(self):
        self.out.flush()
        with open(self.out_path, "rb") as f:
            return f.read().decode("latin-1")

    def alive(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout=20):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("viewer did not exit; output so far: %r" % self.output())

    def find_window(self, timeout=30):
        """Polls for the viewer's visible window while checking that it lives."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.alive():
                raise Failure("viewer exited (status %s) before its window showed: %r"
                              % (self.proc.returncode, self.output()))
            found = self.session.x_tool(["xdotool", "search", "--onlyvisible", "--name",
                                         "^Morvik - "], check_status=False)
            ids = found.stdout.split()
            if found.returncode == 0 and ids:
                self.window = ids[0].decode()
                return self.window
            time.sleep(0.05)
        raise Failure("the viewer's window did not show")

    def capture(self):
        check(self.window, "no window to capture")
        shot = self.session.x_tool(["import", "-window", self.window, "-depth", "8", "ppm:-"])
        return Capture(shot.stdout)

    def wait_for_screen(self, expected, what, timeout=30):
        """Captures until the window shows `expected`; on failure keeps both pictures."""
        deadline = time.monotonic() + timeout
        count, examples = 0, []
        while time.monotonic() < deadline:
            if not self.alive():
                raise Failure("viewer exited while waiting for %s: %r" % (what, self.output()))
            shot = self.capture()
            count, examples = shot.mismatches(expected)
            if count == 0:
                return shot
            time.sleep(0.1)
        name = re.sub(r"[^a-z0-9]+", "-", what.lower())
        with open(os.path.join(self.session.tmp, name + "-ACTUAL.ppm"), "wb") as f:
            f.write(shot.ppm)
        write_pgm(os.path.join(self.session.tmp, name + "-EXPECTED.ppm"), expected)
        raise Failure("%s: %d pixels differ, e.g. %s" % (what, count, "; ".join(examples)))

    def wait_for_scaled(self, expected, size, left, top, scale, what, timeout=30):
        """Resizes the window to `size` (unless None) and captures until it
        shows `expected` scaled and letterboxed as given."""
        if size is not None:
            self.session.x_tool(["xdotool", "windowmove", self.window, "0", "0"])
            self.session.x_tool(["xdotool", "windowsize", self.window, str(size[0]),
                                 str(size[1])])
        deadline = time.monotonic() + timeout
        count, examples = 0, []
        while time.monotonic() < deadline:
            if not self.alive():
                raise Failure("viewer exited while waiting for %s: %r" % (what, self.output()))
            shot = self.capture()
            if size is None or (shot.width, shot.height) == tuple(size):
                count, examples = scaled_mismatches(shot, expected, left, top, scale)
                if count == 0:
                    return shot
            else:
                count, examples = 1, ["window is %dx%d" % (shot.width, shot.height)]
            time.sleep(0.1)
        raise Failure("%s: %d pixels differ, e.g. %s" % (what, count, "; ".join(examples)))

    def focus(self):
        self.session.x_tool(["xdotool", "windowfocus", "--sync", self.window])

    def type(self, text):
        self.session.x_tool(["xdotool", "type", "--delay", "30", text])

    def key(self, *names):
        self.session.x_tool(["xdotool", "key", "--delay", "30"] + list(names))

    def request_close(self):
        self.session.x_tool([self.session.args.close_request, self.window])


def open_fifo_writer(viewer, path, what):
    """Opens the FIFO at `path` for writing, without blocking, once `viewer`
    holds it open for reading: a writer that opens it before any reader would
    wait for one, or, without blocking, be refused. The file descriptor,
    non-blocking; `what` names the FIFO in a failure."""
    deadline = time.monotonic() + 30
    while True:
        check(viewer.alive(), "the viewer left before opening %s: %r" % (what, viewer.output()))
        check(time.monotonic() < deadline, "the viewer never opened %s" % what)
        try:
            return os.open(path, os.O_WRONLY | os.O_NONBLOCK)
        except OSError as error:
            if error.errno != errno.ENXIO:  # no reader yet
                raise
            time.sleep(0.02)


def open_lock_file(path):
    """Opens a lock file for reading only: it may be another user's, whose
    tests share the displays, and a lock needs no right to write. O_CREAT
    only when it is missing, since an open with O_CREAT of another user's
    file in /tmp may be refused (fs.protected_regular)."""
    try:
        return os.open(path, os.O_RDONLY)
    except FileNotFoundError:
        return os.open(path, os.O_RDONLY | os.O_CREAT, 0o644)


class Session:
    def __init__(self, args):
        self.args = args
        self.tmp = scratch_folder.make("morvik-e2e-")
        self.procs = []
        self.xvfb = None
        self.keep = False
        self.env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
            self.env.pop(name, None)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "disabled:"
        self.env["XDG_RUNTIME_DIR"] = self.tmp
        self._font = None

    def font(self):
        if self._font is None:
            self._font = Font()
        return self._font

    def start_x(self, screen="1024x768x24", timeout=30, attempts=5):
        """Starts this test's own Xvfb and points DISPLAY at it.

        Left to pick a display itself (-displayfd alone), Xvfb takes the
        lowest free one, so a server starting while another test's server
        is shutting down can take that server's number and then lose its
        socket file when the old one removes it on exit. So each test picks
        a display number at random from a wide range, one nobody uses, the
        starts are taken one at a time under a lock, and a server counts as
        started only when it reports its display (-displayfd), is still
        running and the display answers; otherwise it is stopped and
        another number is tried. -noreset keeps the server from resetting
        each time its last client leaves: a client that connects during
        such a reset (the next viewer of a test) is hung up on at once.
        """
        # Every test with a server finds its window with xdotool.
        require_programs("Xvfb", "xdpyinfo", "xdotool")
        lock = open_lock_file(os.path.join(tempfile.gettempdir(), "morvik-e2e-xvfb.lock"))
        try:
            fcntl.flock(lock, fcntl.LOCK_EX)
            problem = None
            for _ in range(attempts):
                try:
                    number = self._launch_xvfb(screen, timeout)
                    self._check_xvfb(number, timeout)
                    self.env["DISPLAY"] = ":" + number
                    return
                except Failure as failure:
                    problem = failure
                    stop_process(self.xvfb)
                    self.xvfb = None
            raise problem
        finally:
            os.close(lock)

    def _launch_xvfb(self, screen, timeout):
        while True:
            wanted = random.SystemRandom().randrange(100, 30000)
            if not (os.path.exists("/tmp/.X11-unix/X%d" % wanted)
                    or os.path.exists("/tmp/.X%d-lock" % wanted)):
                break
        read_end, write_end = os.pipe()
        log = open(os.path.join(self.tmp, "xvfb.log"), "ab")
        self.xvfb = subprocess.Popen(
            ["Xvfb", ":%d" % wanted, "-displayfd", str(write_end), "-screen", "0", screen,
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
            preexec_fn=_end_with_parent(os.getpid()))
        log.close()
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + timeout
        try:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                ready, _, _ = select.select([read_end], [], [], max(left, 0))
                if not ready:
                    raise Failure("Xvfb did not report its display")
                chunk = os.read(read_end, 64)
                if not chunk:
                    raise Failure("Xvfb exited before reporting its display")
                number += chunk
        finally:
            os.close(read_end)
        return number.decode().strip()

    def _check_xvfb(self, number, timeout):
        if self.xvfb.poll() is not None:
            raise Failure("Xvfb for display :%s exited" % number)
        env = dict(self.env, DISPLAY=":" + number)
        try:
            done = subprocess.run(["xdpyinfo"], env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("display :%s does not answer" % number)
        if done.returncode != 0:
            raise Failure("display :%s does not answer" % number)

    def x_tool(self, command, timeout=20, check_status=True):
        if command[0] in X_PACKAGES:
            require_programs(command[0])
        try:
            done = subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("timed out: " + " ".join(command))
        if check_status and done.returncode != 0:
            raise Failure("%s failed: %s" % (" ".join(command), done.stderr.decode()))
        return done

    def make_sample(self, name, width, height, order="M", extra=()):
        path = os.path.join(self.tmp, name)
        self.x_tool([self.args.make_sample, "--out", path, "--width", str(width),
                     "--height", str(height), "--order", order] + list(extra))
        return path

    def viewer(self, args, env=None, stdin=subprocess.DEVNULL):
        return Viewer(self, args, env if env is not None else self.env, stdin)

    def close(self):
        for proc in reversed(self.procs):
            stop_process(proc)
        if self.xvfb is not None:
            stop_process(self.xvfb)
            self.xvfb = None
        if not self.keep:
            scratch_folder.remove(self.tmp)


def exit_report(file, width, height, x, y, seek, minimum=0, exp=12):
    """The viewer's exit report for a positive exp on the 640 x 480 screen."""
    top = minimum + (1 << exp)
    coef = "%f" % (15 / (top - minimum))  # exact for a power of two
    return ("file=%s\nwidth=%d, height=%d\n"
            "min=%d, max=%d, Min=%d, Max=%d, MinColor=0, MaxColor=15\n"
            "coef=%s\nx=%d, y=%d\nmaxx=%d, maxy=%d\nactual seek: %s\n\n\n"
            "Version of 1992/04/29.\n\n"
            % (file, width, height, minimum, top, minimum, top, coef, x, y, MAXX, MAXY, seek))
