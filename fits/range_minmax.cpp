// The least and greatest sample of a frame's view, over every block row.
#include <mutex>
#include <optional>
#include <vector>

#include "fits/block_rows.h"
#include "fits/frame_range.h"

namespace fits {

common::Result<Range> minmax_range(FitsImage& image, const ViewShape& shape, bool stored,
                                   unsigned threads) {
  MinMax extremes;
  std::mutex mutex;
  PassOptions options;
  options.threads = threads;
  // Each call of the lambda converts its piece of a block row into a vector of its own, so that
  // the lock is held only while the piece is merged into the shared extremes. Least and greatest
  // do not depend on the order in which pieces arrive.
  const std::optional<common::Error> failed = block_rows(
      image, shape.block, stored,
      [&](long, long, std::span<const double> means) {
        std::vector<double> samples(means.size());
        for (std::size_t c = 0; c < means.size(); ++c) {
          samples[c] = range_sample(means[c], stored);
        }
        const std::lock_guard<std::mutex> lock(mutex);
        extremes.add(samples.data(), static_cast<long>(samples.size()));
      },
      options);
  // After a failed pass the extremes may cover only some of the rows, so they are dropped.
  if (failed) {
    return *failed;
  }
  return extremes.range();
}

}  // namespace fits
