// The limits a frame is shown between, and its equalisation: both from how
// the view's samples spread.
#include <algorithm>
#include <utility>
#include <vector>

#include "fits/frame_range.h"

namespace fits {

// The first three kinds are worked out from samples already in the units `stored` asks for; only
// limits given as values need converting here.
common::Result<Range> limits_range(FitsImage& image, const ViewShape& shape, const Limits& limits,
                                   bool stored, unsigned threads) {
  switch (limits.kind) {
    case Limits::Kind::kZscale:
      return zscale_range(image, shape, stored, threads);
    case Limits::Kind::kMinMax:
      return minmax_range(image, shape, stored, threads);
    case Limits::Kind::kPercent: {
      common::Result<std::vector<double>> samples =
          grid_samples(image, shape, stored, kSpreadSamples, threads);
      if (!samples) {
        return samples.error();
      }
      return percent_range(std::move(*samples), limits.percent);
    }
    case Limits::Kind::kValues:
      break;
  }
  // Given limits are physical values, used as they stand when the samples are physical too.
  if (!stored) {
    return Range{limits.low, limits.high};
  }
  const ImageFacts& f = image.facts();
  // A scale of zero counts as 1, which keeps the division below defined.
  const double bscale = f.bscale != 0.0 ? f.bscale : 1.0;
  const double a = (limits.low - f.bzero) / bscale;
  const double b = (limits.high - f.bzero) / bscale;
  // A negative scale reverses the order: with bzero 100 and bscale -2, limits 0 and 100 become 50
  // and 0, returned as 0 to 50.
  return Range{std::min(a, b), std::max(a, b)};
}

// Takes its samples with the same target count as the percent limits, then equalises them within
// `range`.
common::Result<Equalisation> equalisation_over(FitsImage& image, const ViewShape& shape,
                                               const Range& range, bool stored, unsigned threads) {
  common::Result<std::vector<double>> samples =
      grid_samples(image, shape, stored, kSpreadSamples, threads);
  if (!samples) {
    return samples.error();
  }
  return equalisation(std::move(*samples), range);
}

}  // namespace fits
