// Morvik: shows a raw image of 16-bit signed samples on the 16-colour
// graphics screen through a grey ramp, pages through it a screen at a time,
// and lays a crosshair over it to read coordinates.
// Opens the image file and draws through the display it is given.
#pragma once

#include <optional>

#include "viewer/command_line.h"
#include "viewer/display/display.h"
#include "viewer/grey_map.h"
#include "viewer/image_file.h"
#include "viewer/image_source.h"

namespace viewer {

// Runs the viewer with the command line `argv` on `screen`; returns the
// program's exit status. `reads` is how the image's rows are read.
int morvik_main(int argc, char** argv, display::Display& screen, RowReads reads = RowReads::kAuto);

// The viewer's start for settings that check_settings let through: the
// graphics screen, the palette, the frame of the window and the ramp. The
// exit status when it cannot start (the reason printed, the screen back in
// text mode), otherwise nothing and the ramp in *ramp.
std::optional<int> start_screen(display::Display& screen, const Settings& settings, Ramp* ramp);

// Pages through the rows of `source` from the settings' (x, y) until `-` or
// a quit request, then prints the exit report; after start_screen.
void view_image(display::Display& screen, ImageSource& source, const Settings& settings,
                const Ramp& ramp);

}  // namespace viewer
