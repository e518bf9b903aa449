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
  // The image part of the window: the maxx x (maxy - kImageTop_px) pixels under the
  // status rows.
  if (pointer && pointer->x >= 0 && pointer->x < p.maxx && pointer->y >= kImageTop_px &&
      pointer->y < p.maxy &&
      with_value(p.drawn.x + pointer->x, p.drawn.y + pointer->y - kImageTop_px)) {
    return title;
  }
  if (p.crosshair) {
    with_value(p.crosshair->xc, p.crosshair->yc);
  }
  return title;
}

}  // namespace viewer
