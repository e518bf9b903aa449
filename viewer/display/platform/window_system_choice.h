// Which window systems the viewer offers SDL, and how the pixels reach the
// screen. Plain decisions on the environment's values, kept apart from SDL so
// that they can be checked in memory.
#pragma once

#include <string_view>

namespace display {

// The video drivers to try, in order: X11, then Wayland only when
// `xdg_runtime_dir` (the value of XDG_RUNTIME_DIR, or null) names a folder
// where a compositor's socket could be: an absolute path to an existing
// directory. Otherwise the Wayland client library would only complain on
// standard error that it has nowhere to look.
const char* video_drivers_to_offer(const char* xdg_runtime_dir);

// Whether to turn SDL's framebuffer acceleration off for a window on
// `driver`. On X11 the window's framebuffer goes to the server as it is
// (shared memory), while the accelerated path copies it through OpenGL, which
// without a GPU means loading a whole software rasteriser. Wayland has no
// such framebuffer, so there SDL's own choice stands, and so does a choice
// the user made through the hint's variable (`user_setting`, null if unset).
bool framebuffer_acceleration_off(std::string_view driver, const char* user_setting);

}  // namespace display
