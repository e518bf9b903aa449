// The zoom's factors and the window kept about a point.
#include "fits/zoom.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace fits {

namespace {

ViewShape with_factor(const ViewShape& shape, int block, int repeat) {
  return ViewShape{shape.width, shape.height, block, repeat};
}

// Where the frame's point is, in pixels from the frame's left edge and
// from its top edge, for the centre of view sample (i, j).
struct FramePlace {
  double from_left = 0.0;
  double from_top = 0.0;
};

FramePlace place_of(const ViewShape& shape, int i, int j) {
  if (shape.repeat > 1) {
    return {(i + 0.5) / shape.repeat, (j + 0.5) / shape.repeat};
  }
  // The centre of the block's pixels; block rows are counted from the
  // frame's first row, at the bottom, so the top one may be short.
  const long b = shape.block;
  const long k = shape.view_height() - 1 - j;
  const double from_left =
      (static_cast<double>(i * b) + static_cast<double>(std::min(shape.width, (i + 1) * b))) / 2.0;
  const double from_bottom =
      (static_cast<double>(k * b) + static_cast<double>(std::min(shape.height, (k + 1) * b))) / 2.0;
  return {from_left, static_cast<double>(shape.height) - from_bottom};
}

// The view sample (i, j) of `shape` that holds the point.
std::pair<long, long> sample_at(const ViewShape& shape, FramePlace place) {
  if (shape.repeat > 1) {
    return {static_cast<long>(std::floor(place.from_left * shape.repeat)),
            static_cast<long>(std::floor(place.from_top * shape.repeat))};
  }
  const double from_bottom = static_cast<double>(shape.height) - place.from_top;
  const long k = static_cast<long>(std::floor(from_bottom / shape.block));
  return {static_cast<long>(std::floor(place.from_left / shape.block)),
          shape.view_height() - 1 - k};
}

}  // namespace

ViewShape zoomed_in(const ViewShape& shape) {
  if (shape.block > 1) {
    return with_factor(shape, shape.block - 1, 1);
  }
  return with_factor(shape, 1, std::min(shape.repeat + 1, kMostRepeat));
}

ViewShape zoomed_out(const ViewShape& shape) {
  if (shape.repeat > 1) {
    return with_factor(shape, 1, shape.repeat - 1);
  }
  const ViewShape fit = fit_shape(shape.width, shape.height);
  const int coarsest = std::max(fit.block, 1);
  return with_factor(shape, std::max(shape.block, std::min(shape.block + 1, coarsest)), 1);
}

ViewShape pixel_for_pixel(const ViewShape& shape) {
  return with_factor(shape, 1, 1);
}

ViewShape whole_frame(const ViewShape& shape) {
  return fit_shape(shape.width, shape.height);
}

std::pair<int, int> zoomed_window(const ViewShape& from, int x, int y, WindowPlace place,
                                  const ViewShape& to) {
  const FramePlace point = place_of(from, x + place.column, y + place.row);
  const auto [i, j] = sample_at(to, point);
  const long new_x = std::clamp(i - place.column, 0L, std::max(0L, to.view_width() - 1));
  const long new_y = std::clamp(j - place.row, 0L, std::max(0L, to.view_height() - 1));
  return {static_cast<int>(new_x), static_cast<int>(new_y)};
}

}  // namespace fits
