// Where the viewer's parts sit on the 640 x 480 screen: the status row in
// text row 1, a separating line under it, and the image in the pixel rows
// below. Constants only; what draws them is in pager, cursor and morvik.
#pragma once

#include "viewer/display/vga_screen.h"

namespace viewer {

// The status row's text position (1-based, as the console's cursor counts).
inline constexpr int kStatusColumn = 1;
inline constexpr int kStatusTextRow = 1;

// The line that separates the status area from the image.
inline constexpr int kSeparatorRow_px = 19;

// The first pixel row of the image: the rows from here to the screen's
// bottom row show the image's rows.
inline constexpr int kImageTop_px = kSeparatorRow_px + 1;
static_assert(kImageTop_px > kStatusTextRow * display::kGlyphHeight_px);

// The image window's rows on a screen whose last pixel row is `maxy`: those
// from kImageTop_px down to above `maxy` (none on a screen too short).
constexpr int image_rows(int maxy) {
  return maxy > kImageTop_px ? maxy - kImageTop_px : 0;
}

// The image window, in samples: the columns left of the screen's last one
// and the rows from kImageTop_px down to above its last one (639 x 459).
inline constexpr int kImageColumns = display::kScreenWidth_px - 1;
inline constexpr int kImageRows = image_rows(display::kScreenHeight_px - 1);

}  // namespace viewer
