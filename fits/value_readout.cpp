// The value under a point, for --at.
#include "fits/value_readout.h"

#include <algorithm>
#include <cmath>

#include "fits/frame_source.h"

namespace fits {

long pixel_holding(double coordinate) {
  // Far beyond any frame's side, a point is only off the frame: clamped so
  // that the conversion to a whole number stays defined.
  constexpr double kFar = 1e12;
  return static_cast<long>(std::clamp(std::floor(coordinate + 0.5), -kFar, kFar));
}

std::optional<std::string> value_readout(FitsImage& image, double x, double y, Scale scale) {
  const long px = pixel_holding(x);
  const long py = pixel_holding(y);
  if (px < 1 || py < 1 || px > image.facts().width || py > image.facts().height) {
    return std::nullopt;
  }
  image.use_values(Values::kPhysical);
  const PixelSpan span{px, px, py, py};
  return pixel_words(span, false, span_mean(image, span)) + scale_words(scale);
}

std::string outside_words(double x, double y) {
  return "(" + std::to_string(pixel_holding(x)) + ", " + std::to_string(pixel_holding(y)) +
         ") outside";
}

}  // namespace fits
