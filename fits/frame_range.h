// A frame's display range, found over the samples of its view: zscale on a
// grid of them, or the least and greatest of them all. The arithmetic is
// display_range's; this reads the frame for it.
// Reads the frame through fits_image.
#pragma once

#include "common/error.h"
#include "fits/display_range.h"
#include "fits/fits_image.h"
#include "fits/scale.h"
#include "fits/view.h"

namespace fits {

// A block mean as a range sample: the rounded stored value the view keeps
// when `stored`, or the physical mean itself.
inline double range_sample(double mean, bool stored) {
  return stored && mean == mean ? static_cast<double>(stored_view_sample(mean)) : mean;
}

// The least and greatest of the view's samples in that shape (the frame's
// pixels for blocks of 1, repeated or not), read in one pass over every row
// on `threads` threads (0: one a core).
common::Result<Range> minmax_range(FitsImage& image, const ViewShape& shape, bool stored,
                                   unsigned threads = 0);

// The view's samples on a grid of about `target` of them (sample_grid;
// all of them when the view has no more), reading only the block rows the
// grid falls on; in the grid's order whatever the number of threads.
common::Result<std::vector<double>> grid_samples(FitsImage& image, const ViewShape& shape,
                                                 bool stored, int target, unsigned threads = 0);

// How many of the view's samples a percentage or an equalisation is taken
// over at most: a frame of a million pixels is taken whole.
inline constexpr int kSpreadSamples = 1 << 20;

// zscale over the view's samples on its sample grid, reading only the
// block rows the grid falls on.
common::Result<Range> zscale_range(FitsImage& image, const ViewShape& shape, bool stored,
                                   unsigned threads = 0);

// The display range over the view's own samples in that shape: the least
// and greatest with `minmax`, else zscale. The samples are the stored
// values' block means rounded as the view keeps them when `stored`, else
// the physical values' means; blanks left out. Reads what the image's
// reads return: its values are to be set to match `stored`. The range is
// the same whatever the number of threads.
inline common::Result<Range> find_range(FitsImage& image, const ViewShape& shape, bool minmax,
                                        bool stored, unsigned threads = 0) {
  return minmax ? minmax_range(image, shape, stored, threads)
                : zscale_range(image, shape, stored, threads);
}

// The display range under `limits`: zscale or the extremes as find_range
// finds them, the central percentage of the view's samples on a grid of
// kSpreadSamples, or the values given (physical ones, turned into stored
// units when `stored`).
common::Result<Range> limits_range(FitsImage& image, const ViewShape& shape, const Limits& limits,
                                   bool stored, unsigned threads = 0);

// The equalisation over the view's samples on a grid of kSpreadSamples,
// within `range`.
common::Result<Equalisation> equalisation_over(FitsImage& image, const ViewShape& shape,
                                               const Range& range, bool stored,
                                               unsigned threads = 0);

}  // namespace fits
