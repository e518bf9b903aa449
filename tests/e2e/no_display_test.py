"""Without a display: the graphics error, the halt prompt answered by closed
input at once, status 1 and nothing on standard error -- also when the user
picked SDL's invisible drivers, and whatever XDG_RUNTIME_DIR holds. And the
help screens on piped output: exact text, no escape codes, the key prompt
answered by the end of input."""

import os
import subprocess

from help_text import FIRST_SCREEN, SECOND_SCREEN
from morvik_session import check, run_test

GRAPHICS_ERROR = "Graphics error: Graphics hardware not detected\nPress any key to halt:"


def run(s, args, env, close_stdin=False):
    try:
        done = subprocess.run(
            [s.args.morvik] + [str(a) for a in args], env=env, cwd=s.tmp,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            preexec_fn=(lambda: os.close(0)) if close_stdin else None, timeout=30)
    except subprocess.TimeoutExpired:
        raise AssertionError("viewer hung: %s" % args)
    return done.returncode, done.stdout.decode("latin-1"), done.stderr.decode("latin-1")


def body(args, s):
    s.make_sample("stars.raw", 1024, 512, "M")
    viewer_args = ["M", 1024, 512, "stars.raw", 0, 12]
    os.mkdir(os.path.join(s.tmp, "run"))
    cases = [
        ("no display", {}, False),
        ("no display, standard input closed", {}, True),
        ("offscreen driver chosen", {"SDL_VIDEODRIVER": "offscreen"}, False),
        ("dummy driver chosen", {"SDL_VIDEODRIVER": "dummy"}, False),
        ("evdev driver chosen", {"SDL_VIDEODRIVER": "evdev"}, False),
        ("kmsdrm driver chosen", {"SDL_VIDEODRIVER": "kmsdrm"}, False),
        ("wayland chosen, runtime folder missing",
         {"SDL_VIDEODRIVER": "wayland", "XDG_RUNTIME_DIR": "/no/such/folder"}, False),
        ("wayland chosen, no compositor", {"SDL_VIDEODRIVER": "wayland"}, False),
        # Wayland is offered only for a runtime folder given as an absolute
        # path to a folder that exists; otherwise its library complains.
        ("runtime folder empty", {"XDG_RUNTIME_DIR": ""}, False),
        ("runtime folder relative", {"XDG_RUNTIME_DIR": "run"}, False),
        ("runtime folder missing", {"XDG_RUNTIME_DIR": "/no/such/folder"}, False),
        ("runtime folder a file", {"XDG_RUNTIME_DIR": os.path.join(s.tmp, "stars.raw")}, False),
    ]
    for name, extra, close_stdin in cases:
        env = dict(s.env, **extra)
        status, out, err = run(s, viewer_args, env, close_stdin)
        check(status == 1, "%s: exit status %d" % (name, status))
        check(out == GRAPHICS_ERROR, "%s: output %r" % (name, out))
        check(err == "", "%s: standard error %r" % (name, err))

    for count in (5, 10):
        status, out, err = run(s, list(range(1, count + 1)), s.env)
        check(status == 0, "help with %d arguments: exit status %d" % (count, status))
        want = FIRST_SCREEN % (count + 1) + SECOND_SCREEN
        check(out == want, "help with %d arguments: output %r" % (count, out))
        check("\x1b" not in out and err == "", "escape codes or errors in piped help")


run_test(body)
