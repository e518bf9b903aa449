// Keys as the viewer's loops read them.
// Reads keys through the display only.
#pragma once

#include "viewer/display/display.h"

namespace viewer {

// One key from the console: an extended key (first code 0) comes back as
// 256 plus its second code.
int read_key(display::Display& screen);

}  // namespace viewer
