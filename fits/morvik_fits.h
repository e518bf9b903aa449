// morvik-fits: shows a FITS image in the Morvik viewer, in this process,
// working out the viewer's settings from the header and its display range
// from the samples shown.
// Runs the viewer on the display it is given; the file it reads is the only
// one it touches.
#pragma once

namespace fits {

// The whole program: the viewer's status after showing the image, 0 after
// --print, 1 for a file it refuses, 2 for a usage error, 255 when its
// standard output could not be written.
int morvik_fits_main(int argc, char** argv);

}  // namespace fits
