// The drivers that a user's run of the viewer stands on.
// Chooses and makes them; the terminal and the window system are touched
// through them.
#pragma once

#include <memory>
#include <string>

#include "viewer/display/display.h"

namespace display {

struct Platform {
  std::unique_ptr<Console> console;
  std::unique_ptr<GraphicsWindow> window;
};

// The terminal for text mode and the window titled `window_title` for the
// graphics screen.
Platform make_platform(const std::string& window_title);

}  // namespace display
