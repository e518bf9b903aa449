// Morvik: a viewer for raw images of 16-bit samples.
#include "viewer/command_line.h"
#include "viewer/display/display.h"
#include "viewer/display/platform/platform.h"
#include "viewer/morvik.h"
#include "viewer/window_title.h"

int main(int argc, char** argv) {
  display::Platform platform =
      display::make_platform(viewer::plain_title(viewer::file_argument(argc, argv)));
  display::Display screen(*platform.console, *platform.window);
  return viewer::morvik_main(argc, argv, screen);
}
