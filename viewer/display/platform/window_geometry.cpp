// Integer scale, letterbox and DAC-to-8-bit arithmetic.
#include "viewer/display/platform/window_geometry.h"

#include <algorithm>

namespace display {

// Each channel is widened before it is shifted into place. Red 63, green 32 and blue 0 give 255,
// 130 and 0, so 0xFFFF8200.
std::uint32_t shown_argb(const VgaScreen& screen, int colour) {
  const Rgb6 rgb = shown_colour(screen, colour);
  return 0xFF000000u | (static_cast<std::uint32_t>(dac6_to_rgb8(rgb.red)) << 16) |
         (static_cast<std::uint32_t>(dac6_to_rgb8(rgb.green)) << 8) | dac6_to_rgb8(rgb.blue);
}

int window_scale_for_desktop(int usable_width_px, int usable_height_px) {
  const int scale =
      std::min(usable_width_px / kScreenWidth_px, usable_height_px / kScreenHeight_px);
  // A 1920 x 1050 desktop gives min(3, 2) = 2. One smaller than the screen gives 0, raised to 1,
  // so the window may then exceed the desktop.
  return std::max(scale, 1);
}

PixelRect letterbox(int output_width_px, int output_height_px) {
  const int w = std::max(output_width_px, 0);
  const int h = std::max(output_height_px, 0);
  const int scale = std::min(w / kScreenWidth_px, h / kScreenHeight_px);
  int width_px = 0;
  int height_px = 0;
  if (scale >= 1) {
    width_px = kScreenWidth_px * scale;
    // Unreachable
    height_px = kScreenHeight_px * scale;
  } else if (static_cast<long long>(w) * kScreenHeight_px <=
             static_cast<long long>(h) * kScreenWidth_px) {
    // Narrower than 4:3: the width decides.
    width_px = w;
    // Multiplied before dividing, in 64 bits, to keep precision without overflow: 500 x 400 gives
    // a height of 375, with 12 rows above it.
    height_px = static_cast<int>(static_cast<long long>(w) * kScreenHeight_px / kScreenWidth_px);
  } else {
    height_px = h;
    width_px = static_cast<int>(static_cast<long long>(h) * kScreenWidth_px / kScreenHeight_px);
  }
  return PixelRect{(w - width_px) / 2, (h - height_px) / 2, width_px, height_px};
}

std::optional<ScreenPoint> screen_point_at(int x_px, int y_px, int output_width_px,
                                           int output_height_px) {
  const PixelRect where = letterbox(output_width_px, output_height_px);
  // Widened first, so a far-off point cannot overflow the subtraction.
  const long long dx = static_cast<long long>(x_px) - where.x_px;
  const long long dy = static_cast<long long>(y_px) - where.y_px;
  // Negative offsets are refused before the division, which would round -1 up to pixel 0; the size
  // test also prevents dividing by zero.
  if (where.width_px <= 0 || where.height_px <= 0 || dx < 0 || dy < 0 || dx >= where.width_px ||
      dy >= where.height_px) {
    return std::nullopt;
  }
  // In a 1280-wide picture the last offset, 1279, gives 639, so the result stays on the screen.
  return ScreenPoint{static_cast<int>(dx * kScreenWidth_px / where.width_px),
                     static_cast<int>(dy * kScreenHeight_px / where.height_px)};
}

}  // namespace display
