// The value readout: a frame's physical value at a point given in FITS
// pixel coordinates, in the title's words.
// Reads the frame through fits_image; prints nothing.
#pragma once

#include <optional>
#include <string>

#include "fits/fits_image.h"
#include "fits/scale.h"

namespace fits {

// The FITS pixel holding a point: pixel n covers n - 0.5 up to n + 0.5.
long pixel_holding(double coordinate);

// "(<x>, <y>) = <value>" for the pixel holding (x, y) (`blank` for a
// blank pixel), the scale named after it unless linear ("... = 12 - log"),
// or nothing when the point is off the frame.
std::optional<std::string> value_readout(FitsImage& image, double x, double y,
                                         Scale scale = Scale::kLinear);

// The words for a point off the frame: "(<x>, <y>) outside".
std::string outside_words(double x, double y);

}  // namespace fits
