// The view's samples on a grid, read from the block rows it falls on; and
// zscale over those of its usual grid.
#include <algorithm>
#include <optional>
#include <vector>

#include "fits/block_rows.h"
#include "fits/frame_range.h"

namespace fits {

common::Result<std::vector<double>> grid_samples(FitsImage& image, const ViewShape& shape,
                                                 bool stored, int target, unsigned threads) {
  const ImageFacts& f = image.facts();
  const long down = blocked(f.height, shape.block);
  const SampleGrid grid = sample_grid(blocked(f.width, shape.block), down, target);
  // The grid over the view as it is shown: its row v is block row
  // down - 1 - v. Each sample has its place, so the threads' order of work
  // leaves the samples as they would be on one.
  std::vector<long> rows;
  std::vector<long> row_place(static_cast<std::size_t>(down), -1);
  for (std::size_t i = 0; i < grid.rows.size(); ++i) {
    const long k = down - 1 - grid.rows[i];
    rows.push_back(k);
    row_place[static_cast<std::size_t>(k)] = static_cast<long>(i);
  }
  const std::size_t columns = grid.columns.size();
  std::vector<double> samples(columns * grid.rows.size(), 0.0);
  PassOptions options;
  options.threads = threads;
  options.only = &rows;
  const std::optional<common::Error> failed = block_rows(
      image, shape.block, stored,
      [&](long k, long first, std::span<const double> means) {
        const long place = row_place[static_cast<std::size_t>(k)];
        const long last = first + static_cast<long>(means.size());
        const auto from = std::lower_bound(grid.columns.begin(), grid.columns.end(), first);
        for (auto c = from; c != grid.columns.end() && *c < last; ++c) {
          const auto i = static_cast<std::size_t>(c - grid.columns.begin());
          samples[static_cast<std::size_t>(place) * columns + i] =
              range_sample(means[static_cast<std::size_t>(*c - first)], stored);
        }
      },
      options);
  if (failed) {
    return *failed;
  }
  return samples;
}

common::Result<Range> zscale_range(FitsImage& image, const ViewShape& shape, bool stored,
                                   unsigned threads) {
  common::Result<std::vector<double>> samples =
      grid_samples(image, shape, stored, kZscaleSamples, threads);
  if (!samples) {
    return samples.error();
  }
  return zscale(std::move(*samples));
}

}  // namespace fits
