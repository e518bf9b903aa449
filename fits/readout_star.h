// The star readout: the star around a point of a frame, measured on the
// frame's own pixels at full resolution (whatever a view shows), in the
// title's words.
// Reads the frame through fits_image; prints nothing.
#pragma once

#include <optional>
#include <string>

#include "fits/fits_image.h"
#include "fits/star.h"

namespace fits {

struct StarReadout {
  std::optional<Star> star;  // nothing for no star
  // " - star (...) HFD ..." or " - no star"; "" when the frame could not be
  // read there.
  std::string text;
};

// The star nearest FITS pixel coordinates (x, y), with the frame's
// saturation and gain; the image's reads are of physical values after it.
StarReadout star_readout(FitsImage& image, double x, double y);

// A star log's line for a frame: "<name> <cx> <cy> <HFD> <FWHM> <peak>
// <bg> <SNR>" in the title's figures (FWHM "-" when there is none), or
// "<name> - - - - - - -" for no star, so that every line has eight fields;
// the name is one shell word (quoted when it needs it), the line ends in a
// newline.
std::string star_log_line(const std::string& name, const std::optional<Star>& star);

// The key that turns a window's star readout on and off: s or S flips
// *star_on. True when `key` was that key.
bool star_switch_key(int key, bool* star_on);

}  // namespace fits
