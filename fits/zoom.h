// Zooming a frame's window: the factors a frame is shown at, from its
// whole frame in blocks through one sample a pixel to each pixel repeated
// kMostRepeat times, and where the window goes so that the point of the
// frame under a given place of the screen stays under it.
// Pure arithmetic on shapes and positions.
#pragma once

#include "fits/view.h"

namespace fits {

inline constexpr int kMostRepeat = 16;

// The next factor in (blocks of b - 1, ..., one sample a pixel, each pixel
// 2, 3, ... times, up to kMostRepeat) and out (down to the fit's blocks,
// or one sample a pixel for a frame the screen holds): the same shape at
// either end.
ViewShape zoomed_in(const ViewShape& shape);
ViewShape zoomed_out(const ViewShape& shape);

// The shape at one sample a pixel, and the one that shows the whole frame
// (fit_shape).
ViewShape pixel_for_pixel(const ViewShape& shape);
ViewShape whole_frame(const ViewShape& shape);

// A place of the window, in samples from its top-left corner.
struct WindowPlace {
  int column = 0;
  int row = 0;
};

// The window's top-left sample (x, y) on `to` that keeps the point of the
// frame under `place`, in the window at (x, y) on `from`, under it; clamped
// to the view's samples.
std::pair<int, int> zoomed_window(const ViewShape& from, int x, int y, WindowPlace place,
                                  const ViewShape& to);

}  // namespace fits
