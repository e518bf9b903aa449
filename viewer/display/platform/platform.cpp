// The drivers a user's run of the viewer stands on: the terminal for text
// mode and an SDL window for the graphics screen.
#include "viewer/display/platform/platform.h"

#include <unistd.h>

#include <cstdio>

#include "viewer/display/platform/sdl_window.h"
#include "viewer/display/platform/terminal_console.h"

namespace display {

Platform make_platform(const std::string& window_title) {
  auto console = std::make_unique<TerminalConsole>(STDIN_FILENO, stdout);
  Console* console_ptr = console.get();
  auto window = make_sdl_window(window_title, [console_ptr] { return console_ptr->interrupted(); });
  return Platform{std::move(console), std::move(window)};
}

}  // namespace display
