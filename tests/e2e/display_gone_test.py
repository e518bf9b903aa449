"""A display that goes away ends the run as a closed window does: the exit
report on standard output, status 0, nothing on standard error, and the
terminal the viewer was started from put back as it was. Both ways: another
client destroys the window, and the X server stops."""

import os
import subprocess
import termios
import time

from morvik_session import (RGB, SCREEN_W, WINDOW_ROWS, Capture, check, exit_report, run_test,
                            stop_process)


def run_until_gone(s, name, make_it_go):
    master, slave = os.openpty()
    before = termios.tcgetattr(slave)
    out_path = os.path.join(s.tmp, name + ".out")
    err_path = os.path.join(s.tmp, name + ".err")
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        proc = subprocess.Popen([s.args.morvik, "M", "1024", "1024", "stars.raw", "0", "12"],
                                stdin=slave, stdout=out, stderr=err, env=s.env, cwd=s.tmp)
    s.procs.append(proc)
    try:
        deadline = time.monotonic() + 30
        window = b""
        while not window:
            check(proc.poll() is None, "%s: viewer exited early" % name)
            check(time.monotonic() < deadline, "%s: no window" % name)
            found = s.x_tool(["xdotool", "search", "--onlyvisible", "--name", "^Morvik - "],
                             check_status=False)
            window = found.stdout.split()[0] if found.returncode == 0 and found.stdout else b""
            time.sleep(0.05)
        # The window shows before the viewer has finished starting; the
        # display goes once the first drawing is shown (its separator row).
        separator = RGB[15] * SCREEN_W
        while True:
            check(proc.poll() is None, "%s: viewer exited early" % name)
            check(time.monotonic() < deadline, "%s: the first drawing never showed" % name)
            shot = s.x_tool(["import", "-window", window.decode(), "-depth", "8", "ppm:-"],
                            check_status=False)
            if shot.returncode == 0 and Capture(shot.stdout).row(19) == separator:
                break
        check(termios.tcgetattr(slave)[3] & (termios.ICANON | termios.ECHO) == 0,
              "%s: terminal not in key mode" % name)
        make_it_go(window.decode())
        try:
            status = proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            raise AssertionError("%s: viewer did not end" % name)
        after = termios.tcgetattr(slave)
    finally:
        os.close(master)
        os.close(slave)
    with open(out_path, "rb") as f:
        output = f.read().decode("latin-1")
    with open(err_path, "rb") as f:
        errors = f.read().decode("latin-1")
    want = exit_report("stars.raw", 1024, 1024, 0, 0, WINDOW_ROWS * 2048)
    check(status == 0, "%s: exit status %d" % (name, status))
    check(output == want, "%s: output %r, want %r" % (name, output, want))
    check(errors == "", "%s: standard error %r" % (name, errors))
    check(after == before, "%s: terminal mode not restored" % name)


def run_lost_at_start(s, call):
    """The connection breaks right after `call` while the window is set up:
    the window exists, so this is a display gone, not graphics that cannot
    start."""
    name = "lost after " + call
    env = dict(s.env)
    env["LD_PRELOAD"] = s.args.lose_display
    env["LOSE_DISPLAY_AFTER"] = call
    # The preloaded library comes ahead of the sanitizer's runtime.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"),
                                                 "verify_asan_link_order=0"]))
    master, slave = os.openpty()
    before = termios.tcgetattr(slave)
    try:
        proc = subprocess.Popen([s.args.morvik, "M", "1024", "1024", "stars.raw", "0", "12"],
                                stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=env, cwd=s.tmp)
        s.procs.append(proc)
        try:
            output, errors = proc.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            raise AssertionError("%s: viewer did not end" % name)
        after = termios.tcgetattr(slave)
    finally:
        os.close(master)
        os.close(slave)
    # Gone before the first drawing began: no row of the image was read.
    want = exit_report("stars.raw", 1024, 1024, 0, 0, 0)
    check(proc.returncode == 0, "%s: exit status %d, output %r, standard error %r"
          % (name, proc.returncode, output, errors))
    check(output.decode("latin-1") == want, "%s: output %r, want %r" % (name, output, want))
    check(errors == b"", "%s: standard error %r" % (name, errors))
    check(after == before, "%s: terminal mode not restored" % name)


def body(args, s):
    s.start_x()
    s.make_sample("stars.raw", 1024, 1024, "M")
    if args.lose_display:
        for call in ("XMapRaised", "XShmAttach"):
            run_lost_at_start(s, call)
    # xdotool's windowclose destroys the window, as a rogue client could.
    run_until_gone(s, "window destroyed",
                   lambda window: s.x_tool(["xdotool", "windowclose", window]))

    def stop_server(window):
        stop_process(s.xvfb)
        s.xvfb = None

    run_until_gone(s, "server stopped", stop_server)


run_test(body)
