// Morvik: a viewer for raw images of 16-bit samples.
#include <string>

#include "viewer/display/display.h"
#include "viewer/display/platform/platform.h"
#include "viewer/morvik.h"

int main(int argc, char** argv) {
  const std::string title = std::string("Morvik - ") + (argc > 4 ? argv[4] : "");
  display::Platform platform = display::make_platform(title);
  display::Display screen(*platform.console, *platform.window);
  return viewer::morvik_main(argc, argv, screen);
}
