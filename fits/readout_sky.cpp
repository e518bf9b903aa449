// The sky under a point, from the frame's world coordinates.
#include "fits/readout_sky.h"

#include "fits/sky_text.h"

namespace fits {

common::Result<std::optional<Sky>> frame_sky(const FitsImage& image) {
  const common::Result<std::string> header = image.header();
  if (!header) {
    return common::Error{"no sky coordinates: " + header.error().why};
  }
  // A successful result may still hold no sky; only a header that cannot be used becomes an error.
  common::Result<std::optional<Sky>> sky = Sky::from_header(*header);
  if (!sky) {
    return common::Error{"no sky coordinates: " + sky.error().why};
  }
  return sky;
}

std::string sky_readout(const Sky* sky, double x, double y) {
  if (sky == nullptr) {
    return "";
  }
  // A point without a position gives the same empty text as a frame without a sky, so callers can
  // append the result unconditionally.
  const std::optional<SkyPosition> position = sky->at(x, y);
  return position ? sky_text(sky->system(), *position) : "";
}

}  // namespace fits
