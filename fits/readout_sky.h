// The sky readout: where on the sky a point of a frame is, in the title's
// words. The frame's sky is read from its header once, when it opens; each
// position after that is a pure function of that sky and the point.
#pragma once

#include <optional>
#include <string>

#include "common/error.h"
#include "fits/fits_image.h"
#include "fits/sky.h"

namespace fits {

// The frame's world coordinates, from its header: nothing when the header
// describes no celestial axes; "no sky coordinates: why" when it describes
// some that cannot be used (or the header cannot be read).
common::Result<std::optional<Sky>> frame_sky(const FitsImage& image);

// " - RA ... Dec ..." (or the galactic or other words) for FITS pixel
// coordinates (x, y), a pixel's centre at whole numbers; "" for a frame
// without a sky and for a point off its projection.
std::string sky_readout(const Sky* sky, double x, double y);

}  // namespace fits
