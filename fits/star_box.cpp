/*
 * Cuts the box around a point out of a frame, row by row through the caller's reader into an owned
 * buffer, then measures the star there.
 */
#include "fits/star_box.h"

#include <cstddef>
#include <utility>

namespace fits {

common::Result<StarSamples> read_star_box(const FrameBox& box, const ReadFrameRow& read_row) {
  StarSamples samples;
  samples.box = box;
  samples.values.resize(static_cast<std::size_t>(box.width * box.height));
  for (long row = 0; row < box.height; ++row) {
    double* out = samples.values.data() + row * box.width;
    // The box counts pixels from 1, the reader from 0: with first_y 5, row 2 reads y = 6.
    if (auto error = read_row(box.first_x - 1, box.first_y - 1 + row, box.width, out)) {
      return std::move(*error);
    }
  }
  return samples;
}

common::Result<std::optional<Star>> measure_star_at(double x, double y, long frame_width,
                                                    long frame_height, const StarFrame& frame,
                                                    const ReadFrameRow& read_row) {
  const FrameBox box = star_box(x, y, frame_width, frame_height);
  // An empty box is a success without a star, and nothing is read.
  if (box.width == 0) {
    return std::optional<Star>();
  }
  auto samples = read_star_box(box, read_row);
  if (!samples) {
    return samples.error();
  }
  return measure_star(samples->view(), x, y, frame);
}

}  // namespace fits
