// Reading an image for its display range and writing its view.
#pragma once

#include <cstdio>
#include <string>

#include "fits/display_range.h"
#include "fits/fits_image.h"

namespace fits {

// The display range over the values the image's reads return: zscale on
// the sample grid, or the minimum and maximum of every pixel.
bool find_range(FitsImage& image, bool minmax, bool blank_as_nan, Range* range, std::string* why);

// Writes the view of the image in blocks of `block` to a stream with
// nothing yet written to it: 16-bit samples in
// Motorola order, the stored values' means when `stored`, else the physical
// values' means mapped from `range`. Stops early, saying why, when a read or
// a write fails or one of the signals a SignalGuard catches comes in.
bool write_view(FitsImage& image, int block, bool stored, const Range& range, std::FILE* out,
                std::string* why);

// write_view into `path`, whole or not at all: into a new file beside it,
// renamed over it once complete.
bool write_view_file(FitsImage& image, int block, bool stored, const Range& range,
                     const std::string& path, std::string* why);

}  // namespace fits
