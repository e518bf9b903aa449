// The box of a frame that a star measurement needs, read a row at a time
// through whatever holds the frame (an open FITS image, a frame in memory),
// and the measurement on it: what the window's title, `--at` and the
// benchmark share.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "common/error.h"
#include "fits/star.h"

namespace fits {

// Reads `count` physical values of row y from column x (both 0-based) into
// out, NaN for blanks; an Error when it cannot.
using ReadFrameRow =
    std::function<std::optional<common::Error>(long x, long y, long count, double* out)>;

// A box's samples, held.
struct StarSamples {
  FrameBox box;
  std::vector<double> values;  // box.width a row, box.height rows

  [[nodiscard]] SampleBox<double> view() const {
    return {values.data(), box.width, box.height, box.width, box.first_x, box.first_y};
  }
};

common::Result<StarSamples> read_star_box(const FrameBox& box, const ReadFrameRow& read_row);

// The star around FITS pixel (x, y) of a frame of that size: its box read
// and measured. Nothing (no star) when the point is off the frame.
common::Result<std::optional<Star>> measure_star_at(double x, double y, long frame_width,
                                                    long frame_height, const StarFrame& frame,
                                                    const ReadFrameRow& read_row);

}  // namespace fits
