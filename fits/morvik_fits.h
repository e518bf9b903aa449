// morvik-fits: shows a FITS image in the Morvik viewer, in this process,
// working out the viewer's settings from the header and its display range
// from the samples shown.
// Reads the frame, writes a view file only when --view names one, prints to
// standard output and opens the viewer's terminal and window.
#pragma once

namespace fits {

// The whole program: the viewer's status after showing the image, 0 after
// --print, 1 for a file it refuses, 2 for a usage error, 255 when its
// standard output could not be written.
int morvik_fits_main(int argc, char** argv);

}  // namespace fits
