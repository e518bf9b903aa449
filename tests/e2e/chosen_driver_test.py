"""Video drivers the user chooses, with an X server up: a driver that shows
no window on a display (offscreen, dummy, evdev, kmsdrm, a misspelt one)
gives the graphics error, status 1 and nothing on standard error, as
without a display; Wayland chosen with no usable runtime folder likewise,
without libwayland's complaint; x11 however spelt opens the window."""

import os
import subprocess

from morvik_session import check, run_test

GRAPHICS_ERROR = "Graphics error: Graphics hardware not detected\nPress any key to halt:"


def body(args, s):
    s.start_x()
    s.make_sample("stars.raw", 1024, 512, "M")
    viewer_args = [s.args.morvik, "M", "1024", "512", "stars.raw", "0", "12"]
    cases = [
        ("offscreen", {"SDL_VIDEODRIVER": "offscreen"}),
        ("dummy", {"SDL_VIDEODRIVER": "dummy"}),
        ("evdev", {"SDL_VIDEODRIVER": "evdev"}),
        ("kmsdrm", {"SDL_VIDEODRIVER": "kmsdrm"}),
        ("misspelt", {"SDL_VIDEODRIVER": "x11x"}),
        ("wayland, runtime folder missing",
         {"SDL_VIDEODRIVER": "wayland", "XDG_RUNTIME_DIR": "/no/such/folder"}),
        ("wayland, runtime folder unset", {"SDL_VIDEODRIVER": "wayland", "XDG_RUNTIME_DIR": None}),
    ]
    for name, extra in cases:
        env = dict(s.env)
        for key, value in extra.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        try:
            done = subprocess.run(viewer_args, env=env, cwd=s.tmp, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        except subprocess.TimeoutExpired:
            raise AssertionError("%s: the viewer did not end" % name)
        out = done.stdout.decode("latin-1")
        err = done.stderr.decode("latin-1")
        check(done.returncode == 1, "%s: exit status %d" % (name, done.returncode))
        check(out == GRAPHICS_ERROR, "%s: output %r" % (name, out))
        check(err == "", "%s: standard error %r" % (name, err))

    # A chosen list keeps its drivers that show a window.
    for chosen in ("x11", "X11", "offscreen,x11"):
        viewer = s.viewer(viewer_args[1:], env=dict(s.env, SDL_VIDEODRIVER=chosen))
        viewer.find_window()
        viewer.request_close()
        check(viewer.wait_exit() == 0, "%s: exit status" % chosen)
        check(viewer.output().startswith("file=stars.raw\nwidth=1024, height=512\n"),
              "%s: %r" % (chosen, viewer.output()))


run_test(body)
