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

// The view sample (i, j) of `shape` that holds the point: the pixel whose
// column and row (counted from the top) hold it, a point on an edge taking
// the pixel right of or below it.
std::pair<long, long> sample_at(const ViewShape& shape, FramePlace place) {
  const long column =
      std::clamp(static_cast<long>(std::floor(place.from_left)), 0L, std::max(0L, shape.width - 1));
  const long row =
      std::clamp(static_cast<long>(std::floor(place.from_top)), 0L, std::max(0L, shape.height - 1));
  if (shape.repeat > 1) {
    return {static_cast<long>(std::floor(place.from_left * shape.repeat)),
            static_cast<long>(std::floor(place.from_top * shape.repeat))};
  }
  // Block rows are counted from the frame's first row, at the bottom.
  const long from_bottom = shape.height - 1 - row;
  return {column / shape.block, shape.view_height() - 1 - from_bottom / shape.block};
}

int clamped_sample(long at, long samples) {
  return static_cast<int>(std::clamp(at, 0L, std::max(0L, samples - 1)));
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
  // A place beyond the frame's last sample zooms about that sample.
  const FramePlace point =
      place_of(from, clamped_sample(static_cast<long>(x) + place.column, from.view_width()),
               clamped_sample(static_cast<long>(y) + place.row, from.view_height()));
  const auto [i, j] = sample_at(to, point);
  return {clamped_sample(i - place.column, to.view_width()),
          clamped_sample(j - place.row, to.view_height())};
}

}  // namespace fits
