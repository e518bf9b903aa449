// Which window systems the viewer offers SDL, and how the pixels reach the
// screen. Plain decisions on the environment's values, kept apart from SDL so
// that they can be checked in memory.
#pragma once

#include <string>
#include <string_view>

namespace display {

// The video drivers to try, in order, as SDL's comma-separated list. Only
// drivers that put a window on a display are offered: X11 and Wayland.
// `chosen` is the user's list (the value of SDL_VIDEODRIVER, or null): its
// other drivers are left out, and when nothing is left the result is empty
// (no window could be seen). Unset or empty, the list is X11, then Wayland.
// Wayland only ever when `xdg_runtime_dir` (the value of XDG_RUNTIME_DIR,
// or null) names a folder where a compositor's socket could be: an absolute
// path to an existing directory. Otherwise the Wayland client library would
// only complain on standard error that it has nowhere to look.
std::string video_drivers_to_offer(const char* chosen, const char* xdg_runtime_dir);

// Whether to turn SDL's framebuffer acceleration off for a window on
// `driver`. On X11 the window's framebuffer goes to the server as it is
// (shared memory), while the accelerated path copies it through OpenGL, which
// without a GPU means loading a whole software rasteriser. Wayland has no
// such framebuffer, so there SDL's own choice stands, and so does a choice
// the user made through the hint's variable (`user_setting`, null if unset).
bool framebuffer_acceleration_off(std::string_view driver, const char* user_setting);

}  // namespace display
