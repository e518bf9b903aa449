"""A morvik-fits window that opens under a pointer that does not move: the
title names the pixel under the pointer at once. Another client holds the
pointer while the window opens (as a desktop's menu or a drag from another
program does), so that the window hears of no crossing and no motion; the
title must still read the pixel, and keep reading it once the pointer is let
go."""

import ctypes
import ctypes.util
import os
import re

from fits_frames import write_fits
from morvik_session import Failure, Skip, check, run_test
from title_values import wait_title

TOP = 20  # the first image row on the screen
WIDTH, HEIGHT = 1300, 1000
POINTER = (512, 384)  # the middle of a 1024 x 768 screen, where the window opens


def textured(x, y):
    return (x * 7 + y * 13) % 4096


class PointerHeld:
    """An active grab of the pointer on the root window, by a connection of
    the test's own, until release()."""

    GRAB_SUCCESS = 0
    GRAB_MODE_ASYNC = 1

    def __init__(self, display):
        name = ctypes.util.find_library("X11")
        if name is None:
            raise Skip("libX11 not found (package libx11-6)")
        x11 = ctypes.CDLL(name)
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_int, ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong,
                                     ctypes.c_ulong]
        x11.XUngrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11 = x11
        self.dpy = x11.XOpenDisplay(display.encode())
        check(self.dpy, "cannot open display %s" % display)
        root = x11.XDefaultRootWindow(self.dpy)
        status = x11.XGrabPointer(self.dpy, root, 0, 0, self.GRAB_MODE_ASYNC, self.GRAB_MODE_ASYNC,
                                  0, 0, 0)
        x11.XSync(self.dpy, 0)
        check(status == self.GRAB_SUCCESS, "the pointer grab failed: %d" % status)

    def release(self):
        if self.dpy:
            self.x11.XUngrabPointer(self.dpy, 0)
            self.x11.XSync(self.dpy, 0)
            self.x11.XCloseDisplay(self.dpy)
            self.dpy = None


def window_position(s, viewer):
    geometry = s.x_tool(["xdotool", "getwindowgeometry", viewer.window]).stdout.decode()
    m = re.search(r"Position: (-?\d+),(-?\d+)", geometry)
    check(m, "no position in %r" % geometry)
    return int(m.group(1)), int(m.group(2))


def title_under(viewer, s, name):
    """The title for the pointer over the frame shown as it is: screen
    column sx is frame column sx, screen row sy is frame row sy - 20 from
    the top."""
    wx, wy = window_position(s, viewer)
    sx, sy = POINTER[0] - wx, POINTER[1] - wy
    check(0 <= sx < 639 and TOP <= sy < TOP + 459,
          "the pointer is not over the image: window at (%d, %d)" % (wx, wy))
    column, row_from_bottom = sx, HEIGHT - 1 - (sy - TOP)
    return "Morvik - %s - (%d, %d) = %d" % (name, column + 1, row_from_bottom + 1,
                                             textured(column, row_from_bottom))


def body(args, s):
    s.start_x()
    write_fits(os.path.join(s.tmp, "f.fits"), WIDTH, HEIGHT, 16, textured)
    s.x_tool(["xdotool", "mousemove", str(POINTER[0]), str(POINTER[1])])
    held = PointerHeld(s.env["DISPLAY"])
    try:
        viewer = s.viewer(["--minmax", "f.fits"])
        viewer.find_window()
        want = title_under(viewer, s, "f.fits")
        wait_title(viewer, want, "the window opened under the pointer")
        held.release()
        wait_title(viewer, want, "the pointer let go")
    finally:
        held.release()
    viewer.focus()
    viewer.type("-")
    check(viewer.wait_exit() == 0, "exit status: %r" % viewer.output())


run_test(body)
