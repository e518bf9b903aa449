// Morvik: a viewer for raw images of 16-bit samples.
#include <cstdio>
#include <string>

#include "common/output_status.h"

#include "viewer/display/display.h"
#include "viewer/display/platform/platform.h"
#include "viewer/morvik.h"

int main(int argc, char** argv) {
  const std::string title = std::string("Morvik - ") + (argc > 4 ? argv[4] : "");
  display::Platform platform = display::make_platform(title);
  display::Display screen(*platform.console, *platform.window);
  const int status = viewer::morvik_main(argc, argv, screen);
  // The status stays the program's own; a report that could not be
  // written is said on standard error.
  common::report_lost_output(stdout, "Morvik", stderr);
  return status;
}
