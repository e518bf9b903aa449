// zscale over a frame's view, on the block rows its sample grid falls on.
#include <algorithm>
#include <string>
#include <vector>

#include "fits/block_rows.h"
#include "fits/frame_range.h"

namespace fits {

namespace {

// The block rows, counted from the frame's first row, that the grid over
// the view as it is shown falls on: its row v is block row down - 1 - v.
std::vector<long> sampled_block_rows(const SampleGrid& grid, long down) {
  std::vector<long> rows;
  rows.reserve(grid.rows.size());
  for (long v : grid.rows) {
    rows.push_back(down - 1 - v);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Block row k's means, its rows read in one call into `rows`, which holds
// a block row of pixels.
template <typename Pixel>
bool block_row_means(FitsImage& image, int block, long k, std::vector<Pixel>& rows,
                     BlockMeans& means, std::string* why) {
  const ImageFacts& f = image.facts();
  const long first = k * block;
  const long count = std::min(f.height, first + block) - first;
  if (!image.read(0, first, count * f.width, true, rows.data(), why)) {
    return false;
  }
  bool complete = false;
  for (long r = 0; r < count;) {
    long taken = 0;
    complete = means.add_rows(rows.data() + r * f.width, count - r, &taken);
    r += taken;
  }
  if (!complete) {
    means.finish();
  }
  return true;
}

}  // namespace

common::Result<Range> zscale_range(FitsImage& image, const ViewShape& shape, bool stored) {
  const ImageFacts& f = image.facts();
  const int block = shape.block;
  const long down = blocked(f.height, block);
  const SampleGrid grid = sample_grid(blocked(f.width, block), down);
  const std::size_t block_pixels = static_cast<std::size_t>(block) * f.width;
  const bool single = single_precision(f, stored);
  std::vector<double> rows(single ? 0 : block_pixels);
  std::vector<float> float_rows(single ? block_pixels : 0);
  std::vector<double> samples;
  samples.reserve(grid.columns.size() * grid.rows.size());
  std::string why;
  for (long k : sampled_block_rows(grid, down)) {
    BlockMeans means(f.width, block);
    const bool read = single ? block_row_means(image, block, k, float_rows, means, &why)
                             : block_row_means(image, block, k, rows, means, &why);
    if (!read) {
      return common::Error{why};
    }
    for (long c : grid.columns) {
      samples.push_back(range_sample(means.means()[static_cast<std::size_t>(c)], stored));
    }
  }
  return zscale(std::move(samples));
}

}  // namespace fits
