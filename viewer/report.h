// The report printed on leaving the viewer.
// Prints through the display's console only.
#pragma once

#include "viewer/command_line.h"
#include "viewer/display/display.h"
#include "viewer/grey_map.h"

namespace viewer {

// The colour steps per sample value: highest colour / (max - min), in
// single precision, where max is the ramp's upper sample bound.
float ramp_coef(const Ramp& ramp);

// Prints the settings, the window position at quitting and the file
// position `seek`, in text mode.
void print_exit_report(display::Display& screen, const Settings& settings, const Ramp& ramp,
                       int maxx, int maxy, long seek);

}  // namespace viewer
