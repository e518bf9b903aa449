// morvik-fits: a FITS image in Morvik in one command.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/output_status.h"
#include "fits/morvik_fits.h"
#include "viewer/display/display.h"
#include "viewer/display/platform/platform.h"

namespace {

// The user's terminal and window under the viewer's display.
struct UserScreen {
  explicit UserScreen(const std::string& title)
      : platform(display::make_platform(title)), screen(*platform.console, *platform.window) {}
  display::Platform platform;
  display::Display screen;
};

}  // namespace

int main(int argc, char** argv) {
  common::report_closed_pipes_as_errors();
  const fits::OpenScreen open_screen = [](const std::string& title) {
    auto user = std::make_shared<UserScreen>(title);
    return std::shared_ptr<display::Display>(user, &user->screen);
  };
  return fits::morvik_fits_main(std::vector<std::string>(argv + 1, argv + argc), open_screen,
                                stdout, stderr);
}
