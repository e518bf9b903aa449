// morvik-fits: shows a FITS image in Morvik, working out Morvik's arguments
// from the header and its display range from the pixels.
#pragma once

namespace fits {

// The whole program: 0 after --print, Morvik's status after running it,
// 1 for a file it refuses, 2 for a usage error.
int morvik_fits_main(int argc, char** argv);

}  // namespace fits
