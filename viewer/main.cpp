// Morvik: a viewer for raw images of 16-bit samples.
#include <cstdio>

#include "common/output_status.h"
#include "viewer/command_line.h"
#include "viewer/display/display.h"
#include "viewer/display/platform/platform.h"
#include "viewer/morvik.h"
#include "viewer/window_title.h"

int main(int argc, char** argv) {
  display::Platform platform =
      display::make_platform(viewer::plain_title(viewer::file_argument(argc, argv)));
  display::Display screen(*platform.console, *platform.window);
  const int status = viewer::morvik_main(argc, argv, screen);
  // The status stays the program's own; a report that could not be
  // written is said on standard error.
  common::report_lost_output(stdout, "Morvik", stderr);
  return status;
}
