#include "viewer/display/platform/window_geometry.h"

#include <gtest/gtest.h>

namespace display {
namespace {

TEST(WindowGeometry, EveryDacValueAgainstTheFormula) {
  for (int v = 0; v < 64; ++v) {
    EXPECT_EQ(dac6_to_rgb8(static_cast<std::uint8_t>(v)), (v << 2) | (v >> 4)) << v;
  }
  // The grey ramp's level 4n of 63 shows as 16n + n/4 of 255.
  for (int n = 0; n < 16; ++n) {
    EXPECT_EQ(dac6_to_rgb8(static_cast<std::uint8_t>(4 * n)), 16 * n + n / 4) << n;
  }
  EXPECT_EQ(dac6_to_rgb8(60), 243);
  EXPECT_EQ(dac6_to_rgb8(63), 255);
}

TEST(WindowGeometry, ShownColourGoesThroughAttributeMapAndDac) {
  VgaScreen screen;
  screen.dac[20] = Rgb6{42, 21, 0};  // brown, where colour 6 points
  screen.dac[6] = Rgb6{63, 63, 63};
  screen.dac[63] = Rgb6{60, 60, 60};
  EXPECT_EQ(shown_argb(screen, 6), 0xFFAA5500u);
  EXPECT_EQ(shown_argb(screen, 15), 0xFFF3F3F3u);
}

TEST(WindowGeometry, WindowScaleIsLargestWholeFit) {
  struct Case {
    int w, h, scale;
  };
  const Case cases[] = {{1024, 768, 1},  {640, 480, 1},   {639, 479, 1},   {1280, 960, 2},
                        {1920, 1040, 2}, {2560, 1400, 2}, {3840, 2100, 4}, {1300, 700, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(window_scale_for_desktop(c.w, c.h), c.scale) << c.w << "x" << c.h;
  }
}

TEST(WindowGeometry, LetterboxCentresWholeMultiples) {
  struct Case {
    int w, h;
    PixelRect rect;
  };
  const Case cases[] = {
      {640, 480, {0, 0, 640, 480}},
      {1280, 960, {0, 0, 1280, 960}},
      {1000, 500, {180, 10, 640, 480}},  // one copy, black bars all round
      {1920, 1080, {320, 60, 1280, 960}},
      {320, 480, {0, 120, 320, 240}},  // too small: same aspect, bars above and below
      {640, 240, {160, 0, 320, 240}},  // too small: bars at the sides
      {0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(letterbox(c.w, c.h), c.rect) << c.w << "x" << c.h;
  }
}

TEST(WindowGeometry, PointsOfTheWindowMapBackToScreenPixels) {
  struct Case {
    int x, y, w, h;
    std::optional<ScreenPoint> want;
  };
  const Case cases[] = {
      {0, 0, 640, 480, ScreenPoint{0, 0}},
      {639, 479, 640, 480, ScreenPoint{639, 479}},
      {640, 10, 640, 480, std::nullopt},  // past the right edge
      {-1, 10, 640, 480, std::nullopt},
      {0, 0, 1280, 960, ScreenPoint{0, 0}},  // scale 2: each pixel a 2 x 2 block
      {1, 1, 1280, 960, ScreenPoint{0, 0}},
      {2, 41, 1280, 960, ScreenPoint{1, 20}},
      {1279, 959, 1280, 960, ScreenPoint{639, 479}},
      {179, 100, 1000, 500, std::nullopt},  // the left bar of a 1000 x 500 window
      {180, 10, 1000, 500, ScreenPoint{0, 0}},
      {819, 489, 1000, 500, ScreenPoint{639, 479}},
      {820, 100, 1000, 500, std::nullopt},  // the right bar
      {100, 9, 1000, 500, std::nullopt},    // the top bar
      {10, 19, 1300, 1000, std::nullopt},   // scale 2 at (10, 20) with bars
      {11, 21, 1300, 1000, ScreenPoint{0, 0}},
      {15, 61, 1300, 1000, ScreenPoint{2, 20}},
      {0, 0, 320, 240, ScreenPoint{0, 0}},  // under one whole copy: half size
      {319, 239, 320, 240, ScreenPoint{638, 478}},
      {5, 5, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(screen_point_at(c.x, c.y, c.w, c.h), c.want)
        << c.x << "," << c.y << " in " << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace display
