// The graphics screen in a window on the desktop (X11 or Wayland, through
// SDL2). The window system's own headers stay in sdl_window.cpp. SDL is
// called here and, for the window's X connection, in x11_watch.cpp.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "viewer/display/display.h"

namespace display {

// A window titled `title`. `stop_requested` is asked while the window waits
// for a key, so that an interrupt ends the wait.
std::unique_ptr<GraphicsWindow> make_sdl_window(std::string title,
                                                std::function<bool()> stop_requested);

}  // namespace display
