// Morvik: shows a raw image of 16-bit signed samples on the 16-colour
// graphics screen through a grey ramp, pages through it a screen at a time,
// and lays a crosshair over it to read coordinates.
#pragma once

#include "viewer/display/display.h"
#include "viewer/image_file.h"

namespace viewer {

// Runs the viewer with the command line `argv` on `screen`; returns the
// program's exit status. `reads` is how the image's rows are read.
int morvik_main(int argc, char** argv, display::Display& screen, RowReads reads = RowReads::kAuto);

}  // namespace viewer
