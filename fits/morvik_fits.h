// morvik-fits: shows a FITS image in the Morvik viewer, in this process,
// working out the viewer's settings from the header and its display range
// from the samples shown.
// Reads the frame, writes a view file only when --view names one, prints to
// the streams it is given and draws on the display it is handed.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "viewer/display/display.h"

namespace fits {

// The display the viewer draws on, its window titled `window_title`. Asked
// for once the Morvik line is out, only when the frame is to be shown (never
// for --print or a refused file), and let go of when the viewer ends, so
// that the terminal and the window are taken for that time alone.
using OpenScreen =
    std::function<std::shared_ptr<display::Display>(const std::string& window_title)>;

// The whole program, for the arguments after its name: the viewer's status
// after showing the image, 0 after --print, 1 for a file it refuses, 2 for
// a usage error, 255 when `out` could not be written. The Morvik line and
// the view's summary go to `out`, refusals to `err`.
int morvik_fits_main(const std::vector<std::string>& args, const OpenScreen& open_screen,
                     std::FILE* out, std::FILE* err);

}  // namespace fits
