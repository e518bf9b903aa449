// morvik-fits: a FITS image in Morvik in one command.
#include <malloc.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/output_status.h"
#include "fits/command_line.h"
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
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Through a night at the camera, frames' views of megabytes are made and
  // let go of one after another. They are taken from the heap from the
  // first on, and what is let go of stays there for the next: left to
  // itself the C library maps the first views apart, then, once one is let
  // go of, moves to the heap and keeps a view's worth more there than the
  // frames it holds. Views of more than 32 MiB are still mapped apart.
  if (const fits::ParsedOptions parsed = fits::parse_options(args);
      parsed.options && !parsed.options->watch_dir.empty()) {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
  }
  const fits::OpenScreen open_screen = [](const std::string& title) {
    auto user = std::make_shared<UserScreen>(title);
    return std::shared_ptr<display::Display>(user, &user->screen);
  };
  return fits::morvik_fits_main(args, open_screen, stdout, stderr);
}
