// The title's text, with the sample under the pointer or the crosshair.
#include "viewer/window_title.h"

#include "viewer/screen_layout.h"

namespace viewer {

std::string plain_title(const char* file) {
  return std::string("Morvik - ") + file;
}

std::string window_title(const Pager& p, std::optional<display::ScreenPoint> pointer) {
  std::string title = plain_title(p.settings.file);
  const auto with_value = [&](int i, int j) {
    const std::optional<int> value = drawn_sample(p, i, j);
    if (value) {
      title += " - " + p.source.describe(i, j, *value);
    }
    return value.has_value();
  };
  // The image part of the window: the maxx columns of the image rows under
  // the status rows.
  if (pointer) {
    const int row = pointer->y - kImageTop_px;
    if (pointer->x >= 0 && pointer->x < p.maxx && row >= 0 && row < image_rows(p.maxy) &&
        with_value(p.drawn.x + pointer->x, p.drawn.y + row)) {
      return title;
    }
  }
  if (p.crosshair) {
    with_value(p.crosshair->xc, p.crosshair->yc);
  }
  return title;
}

}  // namespace viewer
