// The least and greatest sample of a frame's view, over every block row.
#include <optional>
#include <vector>

#include "fits/block_rows.h"
#include "fits/frame_range.h"

namespace fits {

common::Result<Range> minmax_range(FitsImage& image, const ViewShape& shape, bool stored) {
  const long across = blocked(image.facts().width, shape.block);
  MinMax extremes;
  std::vector<double> samples(static_cast<std::size_t>(across));
  const std::optional<common::Error> failed =
      block_rows(image, shape.block, stored, [&](long, const std::vector<double>& means) {
        for (long c = 0; c < across; ++c) {
          samples[static_cast<std::size_t>(c)] = range_sample(means[c], stored);
        }
        extremes.add(samples.data(), across);
      });
  if (failed) {
    return *failed;
  }
  return extremes.range();
}

}  // namespace fits
