"""A window on X11 maps no OpenGL or DRI library: the picture goes to the X
server through the window's own framebuffer. A user who sets SDL's
SDL_FRAMEBUFFER_ACCELERATION keeps that choice (SDL then goes through
OpenGL where the system has it), and the picture is the same either way."""

import glob
import os

from morvik_session import RawImage, check, page, run_test

GL_LIBRARIES = ("libGL", "libEGL", "swrast", "llvmpipe", "libLLVM")


def is_graphics_library(path):
    # Only the library's own name and a dri/ folder count: the test's
    # scratch folder has a random name that may hold the same letters.
    name = os.path.basename(path)
    return any(lib in name for lib in GL_LIBRARIES) or "/dri/" in path


def mapped_graphics_libraries(viewer):
    with open("/proc/%d/maps" % viewer.proc.pid) as maps:
        paths = {line.split()[-1] for line in maps if "/" in line}
    return sorted(p for p in paths if is_graphics_library(p))


def body(args, s):
    s.start_x()
    path = s.make_sample("stars.raw", 1024, 1024, "M")
    expected = page(RawImage(path, 1024, 1024, motorola=True), s.font(), 0, 0)

    viewer = s.viewer(["M", 1024, 1024, "stars.raw", 0, 12])
    viewer.find_window()
    viewer.wait_for_screen(expected, "first window")
    found = mapped_graphics_libraries(viewer)
    check(not found, "the viewer maps %s" % found)
    viewer.request_close()
    check(viewer.wait_exit() == 0, "exit status after closing")

    chosen = s.viewer(["M", 1024, 1024, "stars.raw", 0, 12],
                      env=dict(s.env, SDL_FRAMEBUFFER_ACCELERATION="1"))
    chosen.find_window()
    chosen.wait_for_screen(expected, "first window, accelerated framebuffer")
    # Where OpenGL can draw in Xvfb at all (its library and Mesa's software
    # driver are installed), SDL then goes through it.
    if glob.glob("/usr/lib/*/libGL.so.1") and glob.glob("/usr/lib/*/dri/swrast_dri.so"):
        check(mapped_graphics_libraries(chosen),
              "SDL_FRAMEBUFFER_ACCELERATION=1 was overridden: no OpenGL library mapped")
    chosen.request_close()
    check(chosen.wait_exit() == 0, "exit status after closing")


run_test(body)
