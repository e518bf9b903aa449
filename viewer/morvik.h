// Morvik: shows a raw image of 16-bit signed samples on the 16-colour
// graphics screen through a grey ramp, pages through it a screen at a time,
// and lays a crosshair over it to read coordinates.
#pragma once

#include "viewer/display/display.h"

namespace viewer {

// Runs the viewer with the command line `argv` on `screen`; returns the
// program's exit status.
int morvik_main(int argc, char** argv, display::Display& screen);

}  // namespace viewer
