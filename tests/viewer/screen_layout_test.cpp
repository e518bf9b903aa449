#include "viewer/screen_layout.h"

#include <gtest/gtest.h>

namespace {

TEST(ScreenLayout, TheImageWindowIsTheRowsBelowTheSeparatorAndAboveTheLastRow) {
  // 480 pixel rows: 0 to 18 the status area, 19 the separating line, 479
  // the bottom row left free; 20 to 478 show the image.
  EXPECT_EQ(viewer::kImageRows, 459);
  EXPECT_EQ(viewer::kImageColumns, 639);
  const struct {
    int maxy;
    int rows;
  } cases[] = {{479, 459}, {21, 1}, {20, 0}, {19, 0}, {0, 0}, {-5, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(viewer::image_rows(c.maxy), c.rows) << "maxy " << c.maxy;
  }
}

}  // namespace
