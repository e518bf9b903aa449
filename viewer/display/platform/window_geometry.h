// How the 640 x 480 screen is laid out in a window, and how its 6-bit DAC
// values become the 8-bit channels a window shows. Pure arithmetic, kept
// apart from the window system so that it can be checked in memory.
#pragma once

#include <cstdint>
#include <optional>

#include "viewer/display/display.h"

#include "viewer/display/vga_screen.h"

namespace display {

// The DAC's 6-bit value v as an 8-bit channel: v << 2 with the top bits
// repeated below, so 0 stays 0, 63 becomes 255 and every 4n of 63 is exact.
constexpr std::uint8_t dac6_to_rgb8(std::uint8_t v6) {
  const unsigned v = v6 & 0x3Fu;
  return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

// 0xAARRGGBB, opaque, of what colour number `colour` shows on `screen`
// (through the attribute map and the DAC).
std::uint32_t shown_argb(const VgaScreen& screen, int colour);

// The window's first size: the largest whole multiple of the screen that
// fits the usable desktop, at least 1.
int window_scale_for_desktop(int usable_width_px, int usable_height_px);

struct PixelRect {
  int x_px = 0;
  int y_px = 0;
  int width_px = 0;
  int height_px = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Where the screen goes in a drawable area of the given size: the largest
// whole multiple that fits, centred with black bars (letterboxed); when not
// even one whole copy fits, the largest size of the same 4:3 aspect.
PixelRect letterbox(int output_width_px, int output_height_px);

// The screen pixel that a point of a drawable area of the given size
// shows, with the screen letterboxed there as above; nothing over the black
// bars or outside the area.
std::optional<ScreenPoint> screen_point_at(int x_px, int y_px, int output_width_px,
                                           int output_height_px);

}  // namespace display
